// The program itself, started as a child process under the suite's X server, with its own user name,
// temporary folder and XDG folders.

#include "EventLoopWait.h"
#include "FileTestSupport.h"
#include "TestProgramPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The upper limit of each single wait for a child, not a delay: a wait returns as soon as its
// condition holds.
constexpr int childTimeoutMs = 60000;
const QString landmarkModelFile = QStringLiteral("shape_predictor_68_face_landmarks.dat");

// Gives each test a folder tree of its own and points the child's environment at it. A test
// prepares settings or files, calls start(), waits with waitUntilReady() and quit() or uses
// runToEnd(), and then judges the program by its log, settings and files. The environment is
// copied into the process in start(), so changes to m_environment must come before that call.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no child starts without
        // its own folders.
        ASSERT_TRUE(m_root.isValid());
        for (const char *folder : { "data", "config", "cache", "tmp" })
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(QDir(m_root.path()).mkdir(QStringLiteral("runtime")));
        // The XDG rules want a runtime folder that only its owner can use, which is mode 0700.
        ASSERT_TRUE(QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        // The child still needs the rest of the environment, such as the display of the X server,
        // so it starts from a copy and only what would disturb a test is replaced.
        m_environment = QProcessEnvironment::systemEnvironment();
        // Values from the shell that runs the suite would change the result: QML_MAIN_FILENAME
        // picks another main file, and logging rules could drop the lines the tests look for.
        for (const char *name : { "QML_MAIN_FILENAME", "LMX_TEST_CRASH", "QT_LOGGING_RULES" })
            m_environment.remove(QString::fromLatin1(name));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        m_environment.insert(QStringLiteral("TMPDIR"), m_root.filePath(QStringLiteral("tmp")));
        // The random number is written as 8 hex digits with leading zeros, so 0x2a gives
        // "lumora-test-0000002a". Suites running side by side thus hardly ever share a user name.
        m_environment.insert(QStringLiteral("USER"),
            QStringLiteral("lumora-test-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    }

    void TearDown() override
    {
        // This also runs after a failed ASSERT, when a child may still be alive. Waiting after the
        // kill makes sure it has stopped writing before its folder is removed.
        for (const std::unique_ptr<QProcess> &process : m_running) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(childTimeoutMs);
            }
        }
    }

    QString dataFolder() const { return m_root.filePath(QStringLiteral("data/Quillfield Ltd/Lumora")); }
    QString extensionData() const { return dataFolder() + QStringLiteral("/extension_data"); }
    QString cacheFolder() const { return m_root.filePath(QStringLiteral("cache/Quillfield Ltd/Lumora")); }
    QString logText() const
    {
        // The file is opened anew on each call, so polling sees what the child has added since.
        // Before the log exists the text is empty, which simply counts as no match.
        QFile log(dataFolder() + QStringLiteral("/Lumora/LumoraLog.txt"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    std::unique_ptr<QSettings> settings() const
    {
        // Each call makes a new object. Used as a temporary, it writes its changes when the
        // statement ends, so they are on disk before a later start(); a kept one must go out of
        // scope first.
        return std::make_unique<QSettings>(
            m_root.filePath(QStringLiteral("config/Quillfield Ltd/Lumora.conf")), QSettings::IniFormat);
    }

    QProcess *start()
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        // The child's error output appears among the suite's own, where it helps to explain a
        // failure.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(testpaths::inBuildFolder(LUMORA_PROGRAM), {});
        // ASSERT needs a function without a return value, so a failed start is only recorded here.
        // The waits that follow then find a process that is not running.
        EXPECT_TRUE(process->waitForStarted(childTimeoutMs)) << process->errorString().toStdString();
        // The fixture keeps ownership and callers get a plain pointer. It stays valid when the
        // vector grows, because only the unique_ptr moves, not the process.
        m_running.push_back(std::move(process));
        return m_running.back().get();
    }

    // The program has emitted applicationReady, or has ended.
    ::testing::AssertionResult waitUntilReady(QProcess *process, int readyCount = 1)
    {
        // The log is kept from run to run, so a second start in the same test must ask for a count
        // of 2; with 1 the first run's line would end the wait at once. The end of the process
        // also stops the wait, which saves the full timeout after a crash.
        const bool ready = lmtest::waitFor(
            [&] {
                return logText().count(QStringLiteral("Application ready")) >= readyCount
                    || process->state() == QProcess::NotRunning;
            },
            childTimeoutMs);
        // This check comes first because ready is also true when the process ended, and a program
        // that became ready and then ended is a failure too.
        if (process->state() == QProcess::NotRunning)
            return ::testing::AssertionFailure() << "the program ended with " << process->exitCode();
        if (!ready)
            return ::testing::AssertionFailure() << "the program did not become ready";
        return ::testing::AssertionSuccess();
    }

    // Asks the program to quit as the system does and waits for its end: true when it ended normally
    // with 0.
    ::testing::AssertionResult quit(QProcess *process)
    {
        // On Unix this sends SIGTERM, which is the signal 15 that the first test looks for in the
        // log.
        process->terminate();
        if (!process->waitForFinished(childTimeoutMs))
            return ::testing::AssertionFailure() << "the program did not end";
        // The exit code means something only after a normal exit, so a crash is told apart by the
        // status.
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            return ::testing::AssertionFailure()
                << "the program ended with " << process->exitCode() << " (status " << int(process->exitStatus()) << ")";
        return ::testing::AssertionSuccess();
    }

    // Runs the program to its end; its exit code.
    int runToEnd()
    {
        // For starts that are expected to end by themselves. Failures are recorded without leaving
        // the function, so the caller still gets a code to compare.
        QProcess *process = start();
        EXPECT_TRUE(process->waitForFinished(childTimeoutMs));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }

    void writeExtensionFile(const QString &name)
    {
        // A failed ASSERT leaves only this helper and the calling test goes on, though it is
        // already marked as failed.
        ASSERT_TRUE(QDir().mkpath(extensionData()));
        QFile file(extensionData() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("model");
    }
    bool hasExtensionFile(const QString &name) const
    {
        return QFile::exists(extensionData() + QLatin1Char('/') + name);
    }

    QProcessEnvironment m_environment;

private:
    QTemporaryDir m_root;
    // Declared after m_root, so the processes are destroyed before the folder they work in.
    std::vector<std::unique_ptr<QProcess>> m_running;
};

TEST_F(ProgramTest, StartsBecomesReadyAndQuitsInOrder)
{
    // The value is written before the first start, so that the last check of this test can show
    // the program removed it.
    settings()->setValue(QStringLiteral("Dropbox"), QStringLiteral("token"));
    m_environment.insert(QStringLiteral("QML_MAIN_FILENAME"), QString());

    QProcess *program = start();
    ASSERT_TRUE(waitUntilReady(program));
    // The shutdown lines and the stored settings are judged only after the process has ended, when
    // nothing is added any more.
    ASSERT_TRUE(quit(program));

    const QString log = logText();
    for (const char *line : { "****** Lumora Startup ******", "Application version: \"3.4.0\"",
             "Firebase Initialization completed successfully", "Quit requested by signal 15",
             "Application shutdown started", "Application shutdown finishing" }) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(log.contains(QString::fromLatin1(line)));
    }
    // A missing line has index -1 and could pass as the earlier one. The loop above has already
    // required both lines, so this compares real positions.
    EXPECT_LT(log.indexOf(QStringLiteral("Application shutdown started")),
        log.indexOf(QStringLiteral("Application shutdown finishing")));

    // The settings of a first run.
    const std::unique_ptr<QSettings> stored = settings();
    EXPECT_EQ(stored->value(QStringLiteral("lastRunClient")).toString(), QStringLiteral("33"));
    EXPECT_EQ(stored->value(QStringLiteral("lastRunVersion")).toString(), QStringLiteral("3.4.0"));
    EXPECT_EQ(stored->value(QStringLiteral("cacheVersion")).toInt(), 2);
    EXPECT_FALSE(stored->value(QStringLiteral("language")).toString().isEmpty());
    EXPECT_FALSE(stored->contains(QStringLiteral("Dropbox")));
}

TEST_F(ProgramTest, ItsFilesAreTheUsersAloneWhateverTheUmaskAndEarlierOnesAreNarrowedAtStart)
{
    // What an earlier version left readable by everybody: a gallery with a case and its photo, the log
    // and one moved aside, a tile of the cache.
    const QString gallery = dataFolder() + QStringLiteral("/gallery/user-1");
    const QString bundle = gallery + QStringLiteral("/{6f1c7d0e-8d2b-4e4c-9a55-2b9d1c3e7f10}");
    // Each level is listed, because mkpath() makes the folders in between but the permissions are
    // later set on the listed ones only.
    const QStringList oldFolders { dataFolder(), dataFolder() + QStringLiteral("/gallery"), gallery, bundle,
        bundle + QStringLiteral("/requiredImages"), dataFolder() + QStringLiteral("/Lumora"), cacheFolder(),
        cacheFolder() + QStringLiteral("/tiles") };
    const QStringList oldFiles { gallery + QStringLiteral("/caseGallery.json"),
        bundle + QStringLiteral("/requiredImages/RequiredFrontal.jpg"),
        dataFolder() + QStringLiteral("/Lumora/LumoraLog.txt"),
        dataFolder() + QStringLiteral("/Lumora/LumoraLog.txt.05-03-2026_14-07-09.pending"),
        cacheFolder() + QStringLiteral("/tiles/0_0_0.raw") };
    // Read and write for the owner and read for the rest is 0644. The next value adds the right to
    // enter and gives 0755 for folders.
    const QFileDevice::Permissions everybodyReads = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions everybodyEnters
        = everybodyReads | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const QString &folder : oldFolders)
        ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &file : oldFiles) {
        ASSERT_TRUE(testfiles::writeFile(file, "patient"));
        // The permissions are set explicitly, since those of a new file depend on the umask of the
        // suite.
        ASSERT_TRUE(QFile::setPermissions(file, everybodyReads));
    }
    for (const QString &folder : oldFolders)
        ASSERT_TRUE(QFile::setPermissions(folder, everybodyEnters));

    // Both rounds use the same folders and the same log, so the second must wait for the second
    // ready line.
    int runs = 0;
    // A file requested with 0666 becomes 0644 under 022 and 0664 under 002. Neither is 0600, so
    // the program has to narrow its files itself. The old entries are widened only once, before
    // the first round; the second shows that a further start leaves everything narrow.
    for (const mode_t umask : { mode_t(022), mode_t(002) }) {
        SCOPED_TRACE(umask);
        // A child takes over the umask at the moment it starts, so this must stand before start().
        const testfiles::ScopedUmask programUmask(umask); // the program inherits it
        QProcess *program = start();
        ASSERT_TRUE(waitUntilReady(program, ++runs));
        ASSERT_TRUE(quit(program));

        struct Entry
        {
            QString path;
            int mode;
        };
        // The modes are octal: folders keep the owner's right to enter, files do not have it. The
        // list mixes entries prepared above with ones the program makes, such as cloud_local.
        const std::vector<Entry> entries {
            { dataFolder(), 0700 },
            { dataFolder() + QStringLiteral("/Lumora/LumoraLog.txt"), 0600 },
            { dataFolder() + QStringLiteral("/cloud_local"), 0700 },
            { dataFolder() + QStringLiteral("/cloud_local/store.sqlite"), 0600 },
            { dataFolder() + QStringLiteral("/cloud_local/token.key"), 0600 },
            { bundle + QStringLiteral("/requiredImages/RequiredFrontal.jpg"), 0600 },
            { gallery + QStringLiteral("/caseGallery.json"), 0600 },
            { cacheFolder() + QStringLiteral("/tiles/0_0_0.raw"), 0600 },
        };
        for (const Entry &entry : entries) {
            SCOPED_TRACE(entry.path.toStdString());
            EXPECT_EQ(testfiles::modeOf(entry.path), entry.mode);
        }
        // Sweeps the whole data folder, so a file that is missing from the table above is caught
        // as well.
        EXPECT_EQ(testfiles::entriesWiderThanOwner(dataFolder()), QStringList());
        // Qt keeps its compiled QML there, the program nothing of its users.
        QStringList cached = testfiles::entriesWiderThanOwner(cacheFolder());
        // The entries are compared by how their path begins below the cache folder, so
        // "/tiles/0_0_0.raw" stays in the list and would fail the check.
        cached.removeIf([](const QString &entry) { return entry.startsWith(QLatin1String("/qmlcache")); });
        EXPECT_EQ(cached, QStringList());
    }
}

TEST_F(ProgramTest, ASecondInstanceOfTheSameUserExitsAndTheFirstComesForward)
{
    QProcess *first = start();
    // The first instance must be up before the second starts, or there would be nothing for the
    // second to find.
    ASSERT_TRUE(waitUntilReady(first));

    // The second start uses the same environment, hence the same user name and log file. Ending
    // with 0 means that a repeated launch is not treated as an error.
    EXPECT_EQ(runToEnd(), 0);
    // The two processes run independently, so the line may arrive after the second one has ended
    // and has to be waited for.
    ASSERT_TRUE(
        lmtest::waitFor([&] { return logText().contains(QStringLiteral("Second launch detected")); }, childTimeoutMs));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Lumora is already running for this user; exiting")));
    EXPECT_TRUE(log.contains(QStringLiteral("Single instance: activation requested")));
    // Both instances write to one log, so a second window would show up as a second ready line.
    EXPECT_EQ(log.count(QStringLiteral("Application ready")), 1) << "the second instance made no window";

    ASSERT_TRUE(quit(first));
}

TEST_F(ProgramTest, AnEarlierReleaseLeavesOnlyTheLandmarkModelAndALaterStartRemovesNothing)
{
    {
        // The block destroys the settings object, which writes the values to disk before the
        // program starts and reads them.
        const std::unique_ptr<QSettings> stored = settings();
        stored->setValue(QStringLiteral("lastRunVersion"), QStringLiteral("3.1.4"));
        stored->setValue(QStringLiteral("lastRunClient"), QStringLiteral("33"));
    }
    writeExtensionFile(landmarkModelFile);
    // The counterpart of the landmark model: a file of the earlier release that the upgrade has to
    // remove.
    writeExtensionFile(QStringLiteral("old_model.dat"));

    QProcess *upgraded = start();
    ASSERT_TRUE(waitUntilReady(upgraded));
    ASSERT_TRUE(quit(upgraded));
    EXPECT_TRUE(hasExtensionFile(landmarkModelFile));
    EXPECT_FALSE(hasExtensionFile(QStringLiteral("old_model.dat")));
    // The stored version has moved from 3.1.4 to 3.4.0, so the next start no longer looks like an
    // upgrade.
    EXPECT_EQ(settings()->value(QStringLiteral("lastRunVersion")).toString(), QStringLiteral("3.4.0"));

    // This release's own next start keeps everything.
    writeExtensionFile(QStringLiteral("new_model.dat"));
    QProcess *again = start();
    // The first run's ready line is still in the log, so this run is ready at the second one.
    ASSERT_TRUE(waitUntilReady(again, 2));
    ASSERT_TRUE(quit(again));
    EXPECT_TRUE(hasExtensionFile(landmarkModelFile));
    EXPECT_TRUE(hasExtensionFile(QStringLiteral("new_model.dat")));
}

TEST_F(ProgramTest, AMainQmlFileThatCannotBeUsedEndsTheProgramWithItsCode)
{
    struct Case
    {
        const char *file;
        // The system keeps only the low 8 bits of an exit code: -1 becomes 256 - 1 = 255 and -2
        // becomes 256 - 2 = 254.
        int exitCode; // -1 and -2 as the system reports them
        const char *logged;
    };
    // The first file does not exist; the second loads, but its root object is not a window. The
    // two codes keep the causes apart for whoever starts the program.
    const std::vector<Case> cases {
        { "NoSuchFile.qml", 255, "qrc:/qml/LumoraDesktop/NoSuchFile.qml" },
        { "MainWindow.qml", 254, "Failed to create the main application window" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Replaces the value of the round before. The rounds share one fixture and so one log,
        // which is why each case needs a message that the other does not write.
        m_environment.insert(QStringLiteral("QML_MAIN_FILENAME"), QString::fromLatin1(c.file));
        EXPECT_EQ(runToEnd(), c.exitCode);
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logged)));
        // Neither round may reach the ready state, so the line must be missing from the log of
        // both together.
        EXPECT_FALSE(logText().contains(QStringLiteral("Application ready")));
    }
}

} // namespace
