/*
 * Runs a child program against a cloud back-end kept in a temporary folder and kills it, to check
 * what outlives a process. In the first test the child dies during a photo upload; the outbox on
 * disk must still owe that upload, and a second child must send and record it exactly once. The
 * second test checks that a store is refused while another process has it open and opens again
 * once that process is dead. Children and Device therefore have to take turns on the back-end
 * folder.
 */
#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"

#include "TestProgramPaths.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "backend/LocalBackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace firebase_case_data_provider_kill_test {

using namespace cloudtest;

namespace {

// Both strings seed the account, sign Device in and reach the child through fromLatin1, so they
// have to stay plain ASCII to be the same everywhere.
const char *const email = "dentist@example.com";
const char *const password = "correct horse battery";
// Relative to the case folder; the same text ends the object path and stands in the outbox line
// and the change record. A character that JSON escapes would break the exact comparison of the
// outbox file.
const QString photoPath = QStringLiteral("thumbnails/RequiredFrontal.jpg");

// A device of the test itself, opened only while no child runs on the back-end.
struct Device
{
    // Opens the store and signs in; a failed sign-in doesn't throw but leaves ok false, so callers
    // check ok before they rely on an answer.
    explicit Device(const QString &root)
        : app(makeApp(root, CloudFixtureBase::uniqueName("verifier")))
    {
        const auto signedIn = firebase::auth::Auth::GetAuth(app.get())->SignInWithEmailAndPassword(email, password);
        ok = await(signedIn) && signedIn.error() == 0;
    }

    // Sorted by seq, so the first element is the oldest record. A failed query gives an empty
    // vector just as a case without changes does.
    std::vector<firebase::firestore::DocumentSnapshot> changes(const QString &caseId) const
    {
        const auto query = firebase::firestore::Firestore::GetInstance(app.get())
                               ->Collection("lmx_cases/" + caseId.toStdString() + "/changes")
                               .OrderBy("seq")
                               .Get();
        await(query);
        return query.result() ? query.result()->documents() : std::vector<firebase::firestore::DocumentSnapshot>();
    }

    // The object's bytes; empty when it cannot be read.
    QByteArray object(const std::string &path) const
    {
        // GetBytes fills this buffer while the request runs, so it must live until await returns;
        // the result is the byte count, which left() uses to cut off the unused rest.
        QByteArray buffer(1024 * 1024, 0);
        const auto read = firebase::storage::Storage::GetInstance(app.get())->GetReference(path).GetBytes(
            buffer.data(), size_t(buffer.size()));
        if (!await(read) || read.error())
            return {};
        return buffer.left(qsizetype(*read.result()));
    }

    // Holds the store open for this process; it must be destroyed before a child may open the same
    // folder.
    std::unique_ptr<firebase::App> app;
    bool ok = false;
};

// Returns the first line the child prints, without waiting for the child to end. A failure comes
// back as text too, so the caller's comparison shows the reason.
QString runChild(QProcess &child, const QStringList &arguments)
{
    child.start(testpaths::inBuildFolder(PROVIDER_KILL_CHILD), arguments);
    if (!child.waitForStarted())
        return QStringLiteral("not started");
    // Output may arrive in pieces, so it waits until a whole line is there. The minute applies to
    // each wait, not to the sum, and a child that exits ends the wait early.
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(60000))
            return QStringLiteral("silent, exit code %1: %2")
                .arg(child.exitCode())
                .arg(QString::fromUtf8(child.readAllStandardError().right(2000)));
    }
    return QString::fromUtf8(child.readLine()).trimmed();
}

} // namespace

TEST(ProviderKillTest, AnUploadCutShortByAKillIsSentAndRecordedOnceAfterARestart)
{
    QTemporaryDir backend;
    QTemporaryDir gallery;
    ASSERT_TRUE(backend.isValid() && gallery.isValid());
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    std::string uid;
    {
        // The App lives only in this block: were it still open, the child below would be refused
        // the store.
        std::unique_ptr<firebase::App> seeder = makeApp(backend.path(), CloudFixtureBase::uniqueName("seeder"));
        uid = lmcloud::TestApi::seedAccount(seeder.get(), email, password);
    }
    ASSERT_FALSE(uid.empty());
    const QStringList arguments { backend.path(), gallery.path(), caseId, QString::fromLatin1(email),
        QString::fromLatin1(password) };

    QProcess storing;
    ASSERT_EQ(runChild(storing, arguments + QStringList(QStringLiteral("store"))), QStringLiteral("held"));
    storing.kill(); // SIGKILL
    ASSERT_TRUE(storing.waitForFinished(60000));
    // CrashExit proves that the kill ended the child; a normal exit would have let it clean up
    // first.
    ASSERT_EQ(storing.exitStatus(), QProcess::CrashExit);

    const QString caseFolder = gallery.filePath(caseId);
    SyncOutbox owed(caseFolder);
    ASSERT_TRUE(owed.load());
    // An ASSERT, because the entry at index 0 is read below.
    ASSERT_EQ(owed.entries().size(), 1);
    QFile outboxFile(caseFolder + QStringLiteral("/outbox.jsonl"));
    ASSERT_TRUE(outboxFile.open(QIODevice::ReadOnly));
    // Compares the whole file, so key order and the final newline count. Only the id is taken from
    // the loaded entry, as the test can't know it beforehand.
    EXPECT_EQ(outboxFile.readAll(),
        QStringLiteral("{\"baseSequence\":0,\"id\":\"%1\",\"kind\":\"storage-put\",\"path\":\"%2\"}\n")
            .arg(owed.entries()[0].id, photoPath)
            .toUtf8());
    // Objects are stored under the user's uid, whereas the change records in Device::changes are
    // found by case id alone.
    const std::string objectPath = "lmx_cases/" + uid + "/" + caseId.toStdString() + "/" + photoPath.toStdString();
    {
        Device device(backend.path());
        // Without this check the two empty answers below could simply come from a failed sign-in.
        ASSERT_TRUE(device.ok);
        EXPECT_TRUE(device.changes(caseId).empty());
        EXPECT_TRUE(device.object(objectPath).isEmpty());
    }

    QProcess resuming;
    ASSERT_EQ(runChild(resuming, arguments + QStringList(QStringLiteral("resume"))), QStringLiteral("done"));
    // The answer comes before the process ends, and the store is free for the next Device only
    // after that.
    ASSERT_TRUE(resuming.waitForFinished(60000));
    EXPECT_EQ(resuming.exitCode(), 0);

    Device device(backend.path());
    ASSERT_TRUE(device.ok);
    QFile photo(caseFolder + QLatin1Char('/') + photoPath);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    EXPECT_EQ(device.object(objectPath), photo.readAll());
    const auto changes = device.changes(caseId);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id(), "00001");
    EXPECT_EQ(changes[0].Get("operation").string_value(), "upload");
    EXPECT_EQ(changes[0].Get("path").string_value(), photoPath.toStdString());
    // Loaded afresh from disk, as the next start would do: no entry left means nothing is sent a
    // second time.
    SyncOutbox left(caseFolder);
    ASSERT_TRUE(left.load());
    EXPECT_TRUE(left.entries().isEmpty());
}

TEST(StoreLockTest, OneProcessAtATimeOpensAStore)
{
    QTemporaryDir backend;
    QTemporaryDir gallery;
    ASSERT_TRUE(backend.isValid() && gallery.isValid());
    const QStringList arguments { backend.path(), gallery.path(), QUuid::createUuid().toString(QUuid::WithBraces),
        QString::fromLatin1(email), QString::fromLatin1(password) };

    // This process holds the store: another one is refused, and told who holds it.
    {
        // Seeding the account makes this process open the store, and holder keeps it open to the
        // end of the block, so the child has to run inside it.
        std::unique_ptr<firebase::App> holder = makeApp(backend.path(), CloudFixtureBase::uniqueName("holder"));
        ASSERT_FALSE(lmcloud::TestApi::seedAccount(holder.get(), email, password).empty());
        QProcess opening;
        const QString answer = runChild(opening, arguments + QStringList(QStringLiteral("open")));
        ASSERT_TRUE(opening.waitForFinished(60000));
        EXPECT_TRUE(answer.startsWith(QStringLiteral("refused: The cloud store"))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(
            QStringLiteral("in use by another program (process %1)").arg(QCoreApplication::applicationPid())))
            << answer.toStdString();
    }

    // Another process holds it: this one cannot open it until that process ends, however it ends.
    QProcess holding;
    ASSERT_EQ(runChild(holding, arguments + QStringList(QStringLiteral("hold"))), QStringLiteral("held"));
    {
        int code = 0;
        QString message;
        lmcloud::LocalBackend::Options options;
        options.root = backend.path();
        options.projectId = QStringLiteral("lumora-test");
        // Opened directly, the back-end gives the reason in message; through an App, as below, the
        // refusal shows as a null Firestore instance.
        EXPECT_FALSE(lmcloud::LocalBackend::open(options, &code, &message));
        EXPECT_TRUE(message.contains(QStringLiteral("in use by another program"))) << message.toStdString();
        std::unique_ptr<firebase::App> refused = makeApp(backend.path(), CloudFixtureBase::uniqueName("refused"));
        EXPECT_EQ(firebase::firestore::Firestore::GetInstance(refused.get()), nullptr);
    }
    holding.kill(); // SIGKILL
    // Opening before the process is gone would still be refused. The sign-in that follows also
    // shows that the account seeded by holder is still in the store.
    ASSERT_TRUE(holding.waitForFinished(60000));
    Device device(backend.path());
    EXPECT_TRUE(device.ok);
}

} // namespace firebase_case_data_provider_kill_test
