/*
 * Tests the guard that lets one copy of the application run per key, first inside the test process
 * and then with real child processes. The primary holds a lock file and listens on a local socket;
 * a later copy fails to get the lock, connects to that socket instead, and the primary turns the
 * connection into one activationRequested signal. The in-process tests point XDG_RUNTIME_DIR at a
 * private folder before they make a guard, while the process tests use the folder and environment
 * of ChildProcessTest.
 */
#include "ChildProcessTest.h"

#include "TestProgramPaths.h"
#include "platform/LMSingleInstanceGuard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

namespace {

// Sets an environment variable (or removes it, for nullopt) for one scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char *m_name;
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // what tells the destructor whether to restore or to remove.
    bool m_wasSet;
    QByteArray m_previous;
};

TEST(SingleInstanceKeyTest, NamesTheUserWithUnsafeCharactersReplaced)
{
    struct Case
    {
        const char *name;
        std::optional<QByteArray> user;
        QString key;
    };
    // Unset and empty names share the fallback "default". The letter in the non-ASCII case takes
    // two bytes in UTF-8 (C3 B6) but gives one underscore, so replacement has to work on decoded
    // characters, not on bytes.
    const Case cases[] = {
        { "blank", QByteArray("jane doe"), QStringLiteral("Lumora-prod-jane_doe") },
        { "unset", std::nullopt, QStringLiteral("Lumora-prod-default") },
        { "empty", QByteArray(""), QStringLiteral("Lumora-prod-default") },
        { "slashes", QByteArray("a/b\\c"), QStringLiteral("Lumora-prod-a_b_c") },
        { "non-ASCII letters, one mark each", QByteArray("j\xc3\xb6rg"), QStringLiteral("Lumora-prod-j_rg") },
        { "kept as they are", QByteArray("x.y-z_1"), QStringLiteral("Lumora-prod-x.y-z_1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed at the end of each round, so USER has its old value again before the next case
        // sets it.
        ScopedEnvironment user("USER", c.user);
        EXPECT_EQ(singleInstanceKey(), c.key);
    }
}

// The guard and its peers inside the test process, in a private runtime folder.
class LMSingleInstanceGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(QFile::setPermissions(
            m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_environment.emplace("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }

    QTemporaryDir m_runtime;
    // Filled in SetUp, once the folder is known to be valid. It is declared after m_runtime and so
    // destroyed before it: the variable is restored while the folder still exists.
    std::optional<ScopedEnvironment> m_environment;
    const QString m_key = QStringLiteral("Lumora-prod-test");
};

TEST_F(LMSingleInstanceGuardTest, KeepsLockAndSocketInTheRuntimeFolder)
{
    LMSingleInstanceGuard guard(m_key);
    EXPECT_EQ(guard.lockFilePath(), m_runtime.filePath(m_key + QLatin1String(".lock")));
    EXPECT_EQ(guard.serverName(), m_runtime.filePath(m_key));

    ASSERT_TRUE(guard.tryBecomePrimary());
    EXPECT_TRUE(QFileInfo(guard.lockFilePath()).isFile());
    const QFileInfo socket(guard.serverName());
    ASSERT_TRUE(socket.exists());
    // Masks out the owner's bits and expects nothing to be left, so neither the group nor others
    // can read from or write to the socket.
    EXPECT_EQ(socket.permissions()
            & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
        QFileDevice::Permissions());
}

TEST_F(LMSingleInstanceGuardTest, EveryConnectionIsOneActivationWhateverItSends)
{
    LMSingleInstanceGuard primary(m_key);
    ASSERT_TRUE(primary.tryBecomePrimary());
    QSignalSpy activations(&primary, &LMSingleInstanceGuard::activationRequested);

    struct Case
    {
        const char *name;
        QList<QByteArray> connections; // what each connection sends
    };
    const Case cases[] = {
        { "nothing", { QByteArray() } },
        { "any text", { QByteArray("hello") } },
        { "two together", { QByteArray("activate\n"), QByteArray("activate\n") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activations.clear();
        // Keeps the closed sockets of a case alive until its activations have been counted.
        std::vector<std::unique_ptr<QLocalSocket>> sockets;
        for (const QByteArray &message : c.connections) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(primary.serverName());
            ASSERT_TRUE(socket->waitForConnected(10000));
            if (!message.isEmpty()) {
                socket->write(message);
                ASSERT_TRUE(socket->waitForBytesWritten(10000));
            }
            socket->disconnectFromServer();
            sockets.push_back(std::move(socket));
        }
        // A single wait returns at the next signal, so "two together" may need two of them; the
        // loop runs until the count is reached or one wait times out.
        while (activations.size() < c.connections.size())
            ASSERT_TRUE(activations.wait(10000));
        // Gives a surplus activation the chance to arrive; without this turn of the event loop the
        // exact count below could pass too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(activations.size(), c.connections.size());
    }
}

TEST_F(LMSingleInstanceGuardTest, LaterCallsAnswerTheFirstDecision)
{
    auto primary = std::make_unique<LMSingleInstanceGuard>(m_key);
    QSignalSpy activations(primary.get(), &LMSingleInstanceGuard::activationRequested);
    ASSERT_TRUE(primary->tryBecomePrimary());
    EXPECT_TRUE(primary->tryBecomePrimary());

    LMSingleInstanceGuard second(m_key);
    EXPECT_FALSE(second.tryBecomePrimary());
    EXPECT_FALSE(second.tryBecomePrimary()); // does not ask the primary again
    // The primary lives in this thread and sees the connection only when the event loop runs, so
    // both calls of the second guard are over by now and a repeated request would show up in the
    // count.
    ASSERT_TRUE(activations.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(activations.size(), 1);

    // Destroying the primary releases the lock.
    const QString lockPath = primary->lockFilePath();
    primary.reset();
    EXPECT_FALSE(QFileInfo::exists(lockPath));
    LMSingleInstanceGuard third(m_key);
    EXPECT_TRUE(third.tryBecomePrimary());
}

using LMSingleInstanceGuardProcessTest = ChildProcessTest;

TEST_F(LMSingleInstanceGuardProcessTest, SecondCopyExitsAndThePrimaryIsActivatedOnce)
{
    QByteArray first;
    std::unique_ptr<QProcess> primary = startChild({ QStringLiteral("instance") }, &first);
    // The child prints "primary" only after tryBecomePrimary has succeeded, so from here on a
    // second copy finds a primary in place.
    ASSERT_EQ(first, "primary");

    const Finished second = runChild({ QStringLiteral("instance") });
    EXPECT_EQ(second.status, QProcess::NormalExit);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "secondary\n");

    EXPECT_EQ(readLine(*primary), "activated");
    // The end of its standard input makes the child's read return 0, upon which it quits its event
    // loop and exits with code 0.
    primary->closeWriteChannel();
    ASSERT_TRUE(primary->waitForFinished(60000));
    EXPECT_EQ(primary->exitCode(), 0);
    EXPECT_EQ(primary->readAllStandardOutput(), QByteArray()); // no second activation
}

TEST_F(LMSingleInstanceGuardProcessTest, SecondCopySendsExactlyTheActivateLine)
{
    // The test process plays the primary: it holds the lock and listens where the key says.
    environment().insert(QStringLiteral("USER"), QStringLiteral("jane doe"));
    const QString key = QStringLiteral("Lumora-prod-jane_doe");
    QLockFile lock(runtimeFolder() + QLatin1Char('/') + key + QLatin1String(".lock"));
    // A timeout of 0 means try once without waiting; nobody else should hold the lock in this
    // folder.
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer server;
    ASSERT_TRUE(server.listen(runtimeFolder() + QLatin1Char('/') + key));

    QProcess second;
    second.setProcessEnvironment(environment());
    // Started directly, because runChild hands back a process that has already finished, whereas
    // this test has to accept the connection while the child is still running.
    second.start(testpaths::inBuildFolder(PLATFORM_TEST_CHILD), { QStringLiteral("instance") });
    ASSERT_TRUE(server.waitForNewConnection(60000));
    QLocalSocket *connection = server.nextPendingConnection();
    ASSERT_NE(connection, nullptr);
    QByteArray received;
    // Ends when the child disconnects or stays silent for the whole timeout. The data may come in
    // several pieces, and the readAll after the loop collects what arrived together with the
    // disconnect.
    while (connection->state() == QLocalSocket::ConnectedState && connection->waitForReadyRead(60000))
        received += connection->readAll();
    received += connection->readAll();
    EXPECT_EQ(received, "activate\n");

    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), "secondary\n");
}

TEST_F(LMSingleInstanceGuardProcessTest, TheLockOfAKilledCopyIsTakenOver)
{
    environment().insert(QStringLiteral("USER"), QStringLiteral("sam"));
    QByteArray first;
    std::unique_ptr<QProcess> killed = startChild({ QStringLiteral("instance") }, &first);
    ASSERT_EQ(first, "primary");
    // On Unix this is SIGKILL, which a process cannot catch, so the guard's destructor does not
    // run and both the lock file and the socket file stay behind.
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(60000));
    // The killed copy could not clean up.
    ASSERT_TRUE(QFileInfo::exists(runtimeFolder() + QLatin1String("/Lumora-prod-sam.lock")));
    ASSERT_TRUE(QFileInfo::exists(runtimeFolder() + QLatin1String("/Lumora-prod-sam")));

    // The successor has to get past both leftovers: a lock whose owner is dead, and a socket file
    // whose name cannot be bound again while it exists.
    std::unique_ptr<QProcess> successor = startChild({ QStringLiteral("instance") }, &first);
    EXPECT_EQ(first, "primary");

    // The successor listens again on the socket name the killed copy left behind.
    const Finished second = runChild({ QStringLiteral("instance") });
    EXPECT_EQ(second.out, "secondary\n");
    EXPECT_EQ(readLine(*successor), "activated");
    successor->closeWriteChannel();
    ASSERT_TRUE(successor->waitForFinished(60000));
    EXPECT_EQ(successor->exitCode(), 0);
}

} // namespace
