/*
 * Drives a transfer queue that uploads, downloads and removes files by path, against a store kept
 * on local disk. The tests mostly follow one pattern: hold transfers, make requests, look at the
 * queue while it cannot move, release the hold, then check futures, signals, local files and
 * stored bytes. The hold has to be set before the requests it should catch, or they could finish
 * first. Requests hand back a QFuture<bool>, while the queue as a whole reports Idle, Draining or
 * Stalled. The fixture gives each test a fresh storage prefix and local folder, so objects of one
 * test cannot show up in another.
 */
#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "EventLoopWait.h"
#include "LogRecorder.h"

#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <vector>

using namespace cloudtest;
using Manager = FirebaseStorageTransferManager;

namespace {

// Binary bytes larger than one transfer chunk, so a held transfer pauses after its first chunk instead
// of finishing.
QByteArray heldSizeBytes(char seed)
{
    // The 71680 bytes start uninitialised, which is fine because the loop below writes every one
    // of them.
    QByteArray bytes(70 * 1024, Qt::Uninitialized);
    // Byte i is (i * 7 + seed) mod 256: with seed 'a' (97) the bytes begin 97, 104, 111. Another
    // seed shifts the whole pattern, so bytes stored under the wrong path fail the comparison.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + seed) & 0xff);
    return bytes;
}

// Values come in the order of emission, one per signal, so duplicates stay visible. The argument
// index must exist in the spied signal, since at() does no fallback.
QStringList stringsOf(const QSignalSpy &spy, int argument = 0)
{
    QStringList values;
    for (const QList<QVariant> &call : spy)
        values << call.at(argument).toString();
    return values;
}

// Keeps the whole sequence of transitions, so a test can also catch a state that was announced
// twice or only briefly held.
QList<Manager::DrainState> statesOf(const QSignalSpy &spy)
{
    QList<Manager::DrainState> states;
    for (const QList<QVariant> &call : spy)
        states << call.at(0).value<Manager::DrainState>();
    return states;
}

// The order of the checks matters: result() would block on an unfinished future and has nothing to
// give for a cancelled one. False therefore stands for a timeout, a cancellation or a job that
// ended without success.
bool resultOf(const QFuture<bool> &future)
{
    return waitFor(future) && !future.isCanceled() && future.result();
}

// A transfer queue for one case of the signed-in user, with a spy on each of its signals.
class TransferManagerTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    void SetUp() override
    {
        // An ASSERT that fails in SetUp keeps the test body from running, so no test works without
        // a valid folder and root.
        ASSERT_TRUE(m_local.isValid());
        storageRoot = QStringLiteral("lmx_cases/%1/%2")
                          .arg(QString::fromStdString(uid), QUuid::createUuid().toString(QUuid::WithBraces));
        ASSERT_TRUE(manager.setLocalRoot(localRoot(), storageRoot));
    }

    // Nothing has made this subfolder when SetUp runs, so setLocalRoot has to create it.
    QString localRoot() const { return m_local.filePath(QStringLiteral("case")); }

    void writeLocal(const QString &path, const QByteArray &bytes) const
    {
        const QString file = QDir(localRoot()).filePath(path);
        // QFile::open does not create missing parent folders, and paths such as "slots/0.jpg" have
        // one.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        // In a helper, ASSERT leaves only the helper: the calling test is marked as failed but
        // goes on. The file is flushed and closed as `out` goes out of scope, so its bytes are on
        // disk before the caller requests an upload.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // The stored object's bytes; empty with *code set when it cannot be read.
    QByteArray readObject(const QString &path, int *code = nullptr)
    {
        // The buffer caps what can be read at 1 MiB; the largest objects these tests store have 70
        // KiB.
        QByteArray buffer(1024 * 1024, 0);
        const auto read = firebase::storage::Storage::GetInstance(app.get())
                              ->GetReference((storageRoot + QLatin1Char('/') + path).toStdString())
                              .GetBytes(buffer.data(), size_t(buffer.size()));
        // A read that does not finish in time leaves *code untouched. Callers start it at 0, so
        // their check for "object not found" then fails instead of passing by accident.
        if (!await(read))
            return {};
        if (code)
            *code = read.error();
        // The result is the number of bytes read, and the zero-filled rest of the buffer is cut
        // off. An empty object and a failed read both come back empty; only the code tells them
        // apart.
        return read.error() ? QByteArray() : buffer.left(qsizetype(*read.result()));
    }

    // The content type the store recorded for the object.
    QString storedContentType(const QString &path) const
    {
        // Reads the store's database directly through a second, read-only connection. A failed
        // open, a failed query or a missing row all give an empty string, which then fails the
        // caller's comparison.
        sqlite3 *db = nullptr;
        QString type;
        if (sqlite3_open_v2(QFile::encodeName(root() + QStringLiteral("/store.sqlite")).constData(), &db,
                SQLITE_OPEN_READONLY, nullptr)
            == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            const QByteArray objectPath = (storageRoot + QLatin1Char('/') + path).toUtf8();
            if (sqlite3_prepare_v2(db, "SELECT content_type FROM objects WHERE path = ?", -1, &statement, nullptr)
                == SQLITE_OK) {
                // SQLITE_TRANSIENT makes SQLite take its own copy of the path, so the binding does
                // not depend on how long objectPath lives.
                sqlite3_bind_text(statement, 1, objectPath.constData(), int(objectPath.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW)
                    type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            }
            // Also reached when the prepare failed: the statement is then null, and finalizing
            // null does nothing.
            sqlite3_finalize(statement);
        }
        // Closed outside the success branch because sqlite3_open_v2 normally hands out a handle
        // even when it fails, and that handle must be released too.
        sqlite3_close(db);
        return type;
    }

    // Uploads started in the store and not yet finished.
    qsizetype uploadsInFlight() const
    {
        // Counts the files in the staging folder, with hidden ones included so that dot-files are
        // not missed. A folder that does not exist yet lists nothing and counts as 0.
        return QDir(root() + QStringLiteral("/objects/.staging")).entryList(QDir::Files | QDir::Hidden).size();
    }

    bool waitForUploadsInFlight(qsizetype count) const
    {
        // Waits for the exact count, not for at least that many: if more uploads start than
        // expected and stay held, the wait runs out after 30 seconds and returns false.
        return lmtest::waitFor([&] { return uploadsInFlight() == count; }, 30000);
    }

    // Four held uploads that fill every slot of the queue.
    std::vector<QFuture<bool>> fillSlots()
    {
        // Transfers must already be on hold, or these uploads could finish and free their slots.
        // File i is filled with seed 'a' + i, so slots/0.jpg holds heldSizeBytes('a'), which the
        // cancel test compares against.
        std::vector<QFuture<bool>> uploads;
        for (int i = 0; i < 4; ++i) {
            const QString path = QStringLiteral("slots/%1.jpg").arg(i);
            writeLocal(path, heldSizeBytes(char('a' + i)));
            uploads.push_back(manager.upload(path));
        }
        return uploads;
    }

    QString storageRoot;
    // Declared before the spies because they take its address and connect to it when they are
    // built; members are destroyed in reverse, so the spies go first.
    Manager manager { firebase::storage::Storage::GetInstance(app.get()) };
    QSignalSpy uploaded { &manager, &Manager::fileUploaded };
    QSignalSpy downloaded { &manager, &Manager::fileDownloaded };
    QSignalSpy deleted { &manager, &Manager::fileDeleted };
    QSignalSpy absent { &manager, &Manager::fileAbsent };
    QSignalSpy failed { &manager, &Manager::taskFailed };
    QSignalSpy errorChanged { &manager, &Manager::errorChanged };
    QSignalSpy stateChanged { &manager, &Manager::stateChanged };

private:
    QTemporaryDir m_local;
};

} // namespace

TEST_F(TransferManagerTest, RequestsWithoutARootOrAClientFailAtOnce)
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case
    {
        const char *name;
        bool withClient;
        QString localRoot; // empty: no root set
        QStringList logLines;
    };
    const std::vector<Case> cases {
        { "no root set", true, {}, {} },
        { "no file store client", false, folder.filePath(QStringLiteral("case")), {} },
        { "root cannot be created", true, blocker.fileName() + QStringLiteral("/case"),
            { QStringLiteral("Failed to create local root directory: ") + blocker.fileName()
                + QStringLiteral("/case") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A manager of its own for each row, since the fixture's already has both a root and a
        // client.
        Manager unready(c.withClient ? firebase::storage::Storage::GetInstance(app.get()) : nullptr);
        QSignalSpy signalled(&unready, &Manager::stateChanged);
        QSignalSpy failures(&unready, &Manager::taskFailed);
        LogRecorder log;
        if (!c.localRoot.isEmpty()) {
            // An expected log line doubles as the expectation that setLocalRoot returns false. The
            // row without a client expects none, so there the root is accepted and the requests
            // below fail for want of the client alone.
            EXPECT_EQ(unready.setLocalRoot(c.localRoot, storageRoot), c.logLines.isEmpty());
        }
        QStringList critical;
        for (const LogRecorder::Message &message : log.messages()) {
            if (message.type == QtCriticalMsg)
                critical << message.text;
        }
        EXPECT_EQ(critical, c.logLines);

        for (const QFuture<bool> &future : { unready.upload(QStringLiteral("a.jpg")),
                 unready.download(QStringLiteral("a.jpg")), unready.remove(QStringLiteral("a.jpg")) }) {
            // No event loop runs between request and check, so the futures must be finished when
            // the calls return; a caller never has to wait for a refusal.
            ASSERT_TRUE(future.isFinished());
            EXPECT_FALSE(future.result());
        }
        // A refused request does not enter the queue: no state change and no failure signal, just
        // the false result.
        EXPECT_EQ(unready.state(), Manager::Idle);
        EXPECT_TRUE(signalled.isEmpty());
        EXPECT_TRUE(failures.isEmpty());
    }
}

TEST_F(TransferManagerTest, RunsFourTransfersAtATimeAndStoresWithTheFilesContentType)
{
    lmcloud::TestApi::holdTransfers(app.get(), true);
    const QStringList paths { QStringLiteral("requiredImages/RequiredFrontal.jpg"),
        QStringLiteral("requiredImages/RequiredFrontal.exf"), QStringLiteral("thumbnails/RequiredFrontal.jpg"),
        QStringLiteral("thumbnails/{6f1c3d2a-0b4e-4c5f-9a8d-7e6f5a4b3c2d}.jpg"),
        QStringLiteral("photoIntermediates/RequiredRetracted.jpg") };
    // Futures are kept in the order of `paths`, and file i gets seed '0' + i, which the read-back
    // below uses to match each object with its source.
    std::vector<QFuture<bool>> uploads;
    for (int i = 0; i < paths.size(); ++i) {
        writeLocal(paths[i], heldSizeBytes(char('0' + i)));
        uploads.push_back(manager.upload(paths[i]));
    }
    // Checked without waiting: the state has to change inside upload(), before any transfer
    // reports back.
    EXPECT_EQ(manager.state(), Manager::Draining);
    // The fifth waits for a slot, which no held transfer gives up.
    ASSERT_TRUE(waitForUploadsInFlight(4));
    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_EQ(uploadsInFlight(), 4);

    lmcloud::TestApi::holdTransfers(app.get(), false);
    for (const QFuture<bool> &upload : uploads)
        EXPECT_TRUE(resultOf(upload));
    // Transfers that run side by side may finish in any order, so both lists are sorted before
    // they are compared.
    QStringList announced = stringsOf(uploaded);
    announced.sort();
    QStringList expected = paths;
    expected.sort();
    EXPECT_EQ(announced, expected);
    // Five jobs give one Draining and one Idle: the signal follows the queue as a whole, not the
    // single job.
    EXPECT_EQ(statesOf(stateChanged), QList<Manager::DrainState>({ Manager::Draining, Manager::Idle }));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(readObject(paths[i]), heldSizeBytes(char('0' + i))) << paths[i].toStdString();
    EXPECT_EQ(storedContentType(paths[0]), QStringLiteral("image/jpeg"));
    EXPECT_EQ(storedContentType(paths[1]), QStringLiteral("application/octet-stream"));
}

TEST_F(TransferManagerTest, ALaterRequestForAPathTakesItsJobOver)
{
    struct Case
    {
        const char *name;
        bool inFlight; // the upload is running when the remove comes; else it waits in the queue
    };
    // Queued, the upload never ran: the delete finds nothing to remove. In flight, it stored the file,
    // which the delete then removes.
    const std::vector<Case> cases { { "queued upload, then remove", false },
        { "upload in flight, then remove", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows use the same path and the fixture's spies, so signals left from the first row
        // would spoil the counts of the second.
        uploaded.clear();
        deleted.clear();
        absent.clear();
        lmcloud::TestApi::holdTransfers(app.get(), true);
        std::vector<QFuture<bool>> occupied;
        // With all four slots taken by held uploads, the upload requested next has to stay in the
        // queue.
        if (!c.inFlight)
            occupied = fillSlots();
        const QString path = QStringLiteral("thumbnails/RequiredFrontal.jpg");
        writeLocal(path, heldSizeBytes('x'));
        const QFuture<bool> upload = manager.upload(path);
        // In flight, the upload itself is the one staged file. Queued, the four staged files are
        // the slot fillers, and the upload under test adds none.
        ASSERT_TRUE(waitForUploadsInFlight(c.inFlight ? 1 : 4));
        const QFuture<bool> remove = manager.remove(path);

        lmcloud::TestApi::holdTransfers(app.get(), false);
        // The upload's waiter gets true even in the queued row, where nothing was uploaded:
        // waiters belong to the path's job and receive the outcome of the request that took it
        // over.
        EXPECT_TRUE(resultOf(upload));
        EXPECT_TRUE(resultOf(remove));
        for (const QFuture<bool> &slot : occupied)
            EXPECT_TRUE(resultOf(slot));
        // No upload is announced in either row, not even where its bytes reached the store,
        // because by then the job had become a remove.
        EXPECT_FALSE(stringsOf(uploaded).contains(path));
        EXPECT_EQ(stringsOf(c.inFlight ? deleted : absent), QStringList(path));
        EXPECT_TRUE(stringsOf(c.inFlight ? absent : deleted).isEmpty());
        int code = 0;
        EXPECT_TRUE(readObject(path, &code).isEmpty());
        EXPECT_EQ(code, firebase::storage::kErrorObjectNotFound);
        EXPECT_EQ(manager.state(), Manager::Idle);
    }
}

TEST_F(TransferManagerTest, ADownloadReplacesTheLocalFileOnlyWhileItIsStillADownload)
{
    enum class Then { Nothing, Upload, Drop };
    struct Case
    {
        const char *name;
        Then then; // what happens to the file here while its download is in flight
    };
    const std::vector<Case> cases {
        { "a download alone", Then::Nothing },
        { "a download taken over by the upload of a file saved meanwhile", Then::Upload },
        { "a download dropped as the file is saved", Then::Drop },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        downloaded.clear();
        failed.clear();
        // In a folder of its own, which the download makes as it starts.
        const QString path = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/photo.jpg");
        const QString file = QDir(localRoot()).filePath(path);
        const QByteArray cloudBytes = heldSizeBytes('c');
        // Seeded straight into the store, so the manager knows nothing of the object and its spies
        // stay empty.
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), (storageRoot + QLatin1Char('/') + path).toStdString(), cloudBytes),
            0);
        lmcloud::TestApi::holdTransfers(app.get(), true);
        const QFuture<bool> download = manager.download(path);
        // The new folder is the sign that the download has started. The wait must come before
        // writeLocal, which would create the same folder itself.
        ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(QFileInfo(file).absolutePath()); }, 30000));
        const QByteArray saved = "saved here meanwhile";
        QFuture<bool> upload;
        if (c.then != Then::Nothing)
            writeLocal(path, saved);
        if (c.then == Then::Upload)
            upload = manager.upload(path);
        else if (c.then == Then::Drop)
            manager.dropDownload(path);
        // Asked while the hold is still on: the path counts as sending as soon as the upload is
        // requested, even though the download has not yet let go.
        EXPECT_EQ(manager.isSending(path), c.then == Then::Upload);
        lmcloud::TestApi::holdTransfers(app.get(), false);

        // A download taken over by an upload ends with the upload's success, while a dropped one
        // gives its waiter false.
        EXPECT_EQ(resultOf(download), c.then != Then::Drop);
        if (c.then == Then::Upload) {
            EXPECT_TRUE(resultOf(upload));
        }
        // The futures do not show that the queue has settled, so the state is awaited before the
        // files are examined.
        ASSERT_TRUE(lmtest::waitFor([&] { return manager.state() != Manager::Draining; }, 30000));
        QFile local(file);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE, so that a mismatch does not print 70 KiB of binary data.
        EXPECT_TRUE(local.readAll() == (c.then == Then::Nothing ? cloudBytes : saved));
        EXPECT_TRUE(readObject(path) == (c.then == Then::Upload ? saved : cloudBytes));
        EXPECT_EQ(stringsOf(downloaded), c.then == Then::Nothing ? QStringList(path) : QStringList());
        EXPECT_TRUE(failed.isEmpty());
        // Whichever way the download ended, its partial file beside the target must be gone.
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".download.temp")));
        EXPECT_EQ(manager.state(), Manager::Idle);
    }
}

TEST_F(TransferManagerTest, FailuresAreRetriedThreeTimesUnlessTheObjectIsMissing)
{
    struct Case
    {
        const char *name;
        std::function<QFuture<bool>()> request;
        int retries;
        QString error;
    };
    const std::vector<Case> cases {
        { "upload refused every time",
            [this] {
                writeLocal(QStringLiteral("a.jpg"), "photo");
                // Four refusals with code 1 cover the first attempt and its three retries; with
                // three, the last retry would succeed.
                lmcloud::TestApi::failNext(app.get(), lmcloud::Op::ObjectPutBegin, "lmx_cases/**", 1, 4);
                return manager.upload(QStringLiteral("a.jpg"));
            },
            3, QStringLiteral("Injected failure (code 1).") },
        { "local file missing", [this] { return manager.upload(QStringLiteral("none.jpg")); }, 3,
            QStringLiteral("local file missing") },
        { "download of a missing object", [this] { return manager.download(QStringLiteral("missing.jpg")); }, 0, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        failed.clear();
        errorChanged.clear();
        // Starts recording before the request is made, so that the first retry's warning is caught
        // as well.
        LogRecorder log;
        const QFuture<bool> request = c.request();
        ASSERT_TRUE(waitFor(request));
        EXPECT_FALSE(request.result());

        QStringList retries;
        for (const LogRecorder::Message &message : log.messages()) {
            if (message.type == QtWarningMsg && message.text.startsWith(QStringLiteral("Retrying storage")))
                retries << message.text;
        }
        // Has to be an ASSERT, as the loop below indexes the list by the expected count.
        ASSERT_EQ(retries.size(), c.retries);
        // Attempts are numbered from 1, so the second row looks for " attempt 1 local file
        // missing", then 2 and 3.
        for (int i = 0; i < c.retries; ++i)
            EXPECT_TRUE(retries[i].contains(QStringLiteral(" attempt %1 %2").arg(i + 1).arg(c.error)))
                << retries[i].toStdString();
        // Retries stay silent towards receivers: one taskFailed comes after the last attempt. The
        // checks below read that entry, hence ASSERT.
        ASSERT_EQ(failed.size(), 1);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(failed.at(0).at(1).toString(), c.error);
        }
        // Expected in the later rows too, where hasError() is already true from the row before:
        // the signal marks a new failure, not just a change of the flag.
        EXPECT_EQ(errorChanged.size(), 1);
        EXPECT_TRUE(manager.hasError());
        EXPECT_EQ(manager.lastError(), failed.at(0).at(1).toString());
        EXPECT_EQ(manager.state(), Manager::Stalled);
        EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Storage task failed:")), 1);
    }
    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_TRUE(downloaded.isEmpty());
}

TEST_F(TransferManagerTest, TheLastJobToEndDecidesBetweenIdleAndStalled)
{
    writeLocal(QStringLiteral("a.jpg"), "photo");
    // A delete of an object that is not there counts as done, and says that nothing was removed.
    EXPECT_TRUE(resultOf(manager.remove(QStringLiteral("never-uploaded.jpg"))));
    EXPECT_EQ(stringsOf(absent), QStringList(QStringLiteral("never-uploaded.jpg")));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(manager.state(), Manager::Idle);

    EXPECT_FALSE(resultOf(manager.download(QStringLiteral("missing.jpg"))));
    EXPECT_EQ(manager.state(), Manager::Stalled);
    // Stalled blocks nothing; a success clears it, but not the failure flag.
    EXPECT_TRUE(resultOf(manager.upload(QStringLiteral("a.jpg"))));
    EXPECT_EQ(manager.state(), Manager::Idle);
    EXPECT_TRUE(manager.hasError());
    EXPECT_TRUE(resultOf(manager.download(QStringLiteral("a.jpg"))));
    EXPECT_EQ(stringsOf(downloaded), QStringList(QStringLiteral("a.jpg")));
    EXPECT_FALSE(resultOf(manager.download(QStringLiteral("missing.jpg"))));
    EXPECT_EQ(manager.state(), Manager::Stalled);
    // Each of the five jobs was awaited before the next was requested, so each adds its own pair:
    // remove, missing download, upload, download, missing download. The two missing objects give
    // the two Stalled entries.
    EXPECT_EQ(statesOf(stateChanged),
        QList<Manager::DrainState>({ Manager::Draining, Manager::Idle, Manager::Draining, Manager::Stalled,
            Manager::Draining, Manager::Idle, Manager::Draining, Manager::Idle, Manager::Draining, Manager::Stalled }));
}

TEST_F(TransferManagerTest, CancelAllEndsEveryWaiterWithFalseUnlessItsPathIsRequestedAgain)
{
    // A failure first, so that the clearing of the stalled flag shows.
    EXPECT_FALSE(resultOf(manager.download(QStringLiteral("missing.jpg"))));
    ASSERT_EQ(manager.state(), Manager::Stalled);
    // Drops the signals of the deliberate failure, so that the empty checks at the end speak of
    // the cancellation alone.
    failed.clear();
    errorChanged.clear();

    lmcloud::TestApi::holdTransfers(app.get(), true);
    const std::vector<QFuture<bool>> inFlight = fillSlots();
    writeLocal(QStringLiteral("queued/a.jpg"), "a");
    writeLocal(QStringLiteral("queued/b.jpg"), "b");
    const QFuture<bool> queuedA = manager.upload(QStringLiteral("queued/a.jpg"));
    const QFuture<bool> queuedB = manager.upload(QStringLiteral("queued/b.jpg"));
    ASSERT_TRUE(waitForUploadsInFlight(4));

    manager.cancelAll();
    // Queued jobs have no transfer to wait for, so their futures must be finished as soon as
    // cancelAll returns.
    for (const QFuture<bool> &queued : { queuedA, queuedB }) {
        ASSERT_TRUE(queued.isFinished());
        EXPECT_FALSE(queued.result());
    }
    // The four running transfers are cancelled but have not reported back, so the queue still
    // counts as draining.
    EXPECT_EQ(manager.state(), Manager::Draining);
    // Asked for again before its cancelled transfer reports back, a job runs once more for every waiter.
    const QFuture<bool> again = manager.upload(QStringLiteral("slots/0.jpg"));

    lmcloud::TestApi::holdTransfers(app.get(), false);
    // The first waiter was cancelled together with the other three, yet shares the success of the
    // renewed request because its job had not ended when the path was asked for again.
    EXPECT_TRUE(resultOf(inFlight[0]));
    EXPECT_TRUE(resultOf(again));
    for (size_t i = 1; i < inFlight.size(); ++i)
        EXPECT_FALSE(resultOf(inFlight[i])) << i;
    // One announcement for two waiters: the renewed job stores the file once.
    EXPECT_EQ(stringsOf(uploaded), QStringList(QStringLiteral("slots/0.jpg")));
    // Cancelling is not a failure, so it gives no signal of one, and the queue ends Idle although
    // it was Stalled before.
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(errorChanged.isEmpty());
    EXPECT_EQ(manager.state(), Manager::Idle);
    EXPECT_EQ(readObject(QStringLiteral("slots/0.jpg")), heldSizeBytes('a'));
    // One path cancelled in flight and one cancelled in the queue: neither may leave an object
    // behind.
    for (const QString &path : { QStringLiteral("slots/1.jpg"), QStringLiteral("queued/a.jpg") }) {
        int code = 0;
        readObject(path, &code);
        EXPECT_EQ(code, firebase::storage::kErrorObjectNotFound) << path.toStdString();
    }
}

TEST_F(TransferManagerTest, WaitForDrainEndsWhenTheQueueStopsDrainingOrAtItsTimeOut)
{
    EXPECT_TRUE(manager.waitForDrain(1000).isFinished()); // idle
    EXPECT_FALSE(resultOf(manager.download(QStringLiteral("missing.jpg"))));
    EXPECT_TRUE(manager.waitForDrain(1000).isFinished()); // stalled

    lmcloud::TestApi::holdTransfers(app.get(), true);
    writeLocal(QStringLiteral("a.jpg"), heldSizeBytes('a'));
    const QFuture<bool> upload = manager.upload(QStringLiteral("a.jpg"));
    // Ten minutes, far beyond what the test takes, so this wait can end only through the drain;
    // the 1 ms wait beside it must run out while the upload is held.
    const QFuture<void> untilDrained = manager.waitForDrain(600000);
    const QFuture<void> briefly = manager.waitForDrain(1);
    ASSERT_TRUE(waitFor(briefly));
    // A timeout finishes the future normally, so a caller has to look at state() to tell it from a
    // real drain.
    EXPECT_FALSE(briefly.isCanceled());
    EXPECT_EQ(manager.state(), Manager::Draining);
    EXPECT_FALSE(untilDrained.isFinished());

    lmcloud::TestApi::holdTransfers(app.get(), false);
    ASSERT_TRUE(waitFor(untilDrained));
    EXPECT_FALSE(untilDrained.isCanceled());
    EXPECT_TRUE(resultOf(upload));
    EXPECT_EQ(manager.state(), Manager::Idle);
    // Each wait's timer goes once the wait has ended.
    EXPECT_TRUE(lmtest::waitFor([&] { return manager.findChildren<QTimer *>().isEmpty(); }, 30000));
}

// The case a manager serves may close in what a finished job calls: a waiter's continuation or a receiver
// of its signals lets go of the last hold on the manager's owner. The manager goes with it and touches
// nothing of itself after that; the jobs asked for behind the finished one end without success, their
// transfers reporting to nothing.
TEST_F(TransferManagerTest, AnOwnerThatGoesWhenAJobEndsTakesTheManagerWithIt)
{
    enum class Where { Waiter, Signal };
    struct Case
    {
        const char *name;
        Where where;
        std::function<QFuture<bool>(Manager &)> request;
        bool result;
    };
    writeLocal(QStringLiteral("a.jpg"), "photo");
    const std::vector<Case> cases {
        { "an upload's waiter", Where::Waiter, [](Manager &m) { return m.upload(QStringLiteral("a.jpg")); }, true },
        { "a delete of a missing object, its waiter", Where::Waiter,
            [](Manager &m) { return m.remove(QStringLiteral("never-uploaded.jpg")); }, true },
        { "a failed download's waiter", Where::Waiter, [](Manager &m) { return m.download(QStringLiteral("missing.jpg")); },
            false },
        { "the upload's signal", Where::Signal, [](Manager &m) { return m.upload(QStringLiteral("a.jpg")); }, true },
        { "the missing object's signal", Where::Signal,
            [](Manager &m) { return m.remove(QStringLiteral("never-uploaded.jpg")); }, true },
        { "the failure's signal", Where::Signal, [](Manager &m) { return m.download(QStringLiteral("missing.jpg")); },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is a child of this object, so deleting the owner deletes the manager,
        // possibly while one of its own methods is still on the call stack.
        auto *owner = new QObject;
        auto *held = new Manager(firebase::storage::Storage::GetInstance(app.get()), owner);
        ASSERT_TRUE(held->setLocalRoot(localRoot(), storageRoot));
        const QPointer<Manager> alive(held);
        // Captures `owner` by reference and nulls it: the wait below watches for that, and a
        // second call would delete null, which does nothing.
        const auto closeCase = [&owner] {
            delete owner;
            owner = nullptr;
        };
        if (c.where == Where::Signal) {
            // The first job's end, not one of those behind it.
            const auto closeOnFirst = [&](const QString &path) {
                if (!path.startsWith(QStringLiteral("behind/")))
                    closeCase();
            };
            // Each connection keeps its own copy of the lambda, so it may outlive this block. What
            // it refers to, closeCase and owner, lives until the end of the loop body.
            QObject::connect(held, &Manager::fileUploaded, closeOnFirst);
            QObject::connect(held, &Manager::fileAbsent, closeOnFirst);
            QObject::connect(held, &Manager::taskFailed, closeOnFirst);
        }
        QFuture<bool> first = c.request(*held);
        // A continuation without a context runs where the future is finished, so closeCase is
        // called from within the manager's own completion of the job.
        const QFuture<void> closed = c.where == Where::Waiter ? first.then([&](bool) { closeCase(); }) : QFuture<void>();
        // Three of these join the first in flight; the last waits in the queue.
        std::vector<QFuture<bool>> behind;
        for (int i = 0; i < 4; ++i)
            behind.push_back(held->download(QStringLiteral("behind/%1.jpg").arg(i)));

        ASSERT_TRUE(lmtest::waitFor([&] { return !owner; }, 30000));
        EXPECT_TRUE(alive.isNull());
        // The future stays usable after the manager is gone, because its shared state is not owned
        // by the manager.
        ASSERT_TRUE(first.isFinished());
        EXPECT_EQ(first.result(), c.result);
        for (const QFuture<bool> &waiting : behind) {
            ASSERT_TRUE(waitFor(waiting));
            // Cancelled and finished with false are both accepted for the jobs behind. The
            // cancellation is tested first, since a cancelled future has no result to read.
            EXPECT_FALSE(!waiting.isCanceled() && waiting.result());
        }
    }
}
