/*
 * Runs uploads, downloads and deletes of the storage client against a store under the test's root
 * folder, and checks error codes, byte counts, progress and the files left on disk. Operations
 * return futures, so a test awaits one before it reads its error or result. TestApi puts objects
 * in place without an upload and sets the conditions: transfers held midway, a chunk refused, the
 * link cut. Where a test holds a transfer, it sets the hold first, starts the transfer, waits for
 * the listener's pause and only then acts on it.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/storage/Storage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace storage_test {

using namespace firebase;
using namespace firebase::storage;
using namespace cloudtest;
// The storage error codes, over the other services' codes of the same names.
using firebase::storage::kErrorCancelled;
using firebase::storage::kErrorInvalidPath;
using firebase::storage::kErrorObjectNotFound;
using firebase::storage::kErrorRetryLimitExceeded;
using firebase::storage::kErrorUnauthorized;
using firebase::storage::kErrorUnknown;

namespace {

// Bytes that differ from chunk to chunk, so a misplaced chunk shows.
QByteArray pattern(qsizetype size, char seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // i * 7 repeats every 256 bytes, so without i / 65536 each 64 KiB chunk would hold the same
    // bytes. With seed 0, byte 0 is 0 and byte 65536 is 1. Another seed shifts the whole pattern.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 65536 + seed) & 0xff);
    return bytes;
}

// The two counters as they stood at one progress call.
struct Progress
{
    int64_t transferred = 0;
    int64_t total = 0;
};

// Copies the counters out during the callback, so a test can look at the whole run of them once
// the transfer is over. The tests declare it ahead of the transfer and await the future before it
// goes out of scope.
class RecordingListener : public Listener
{
public:
    void OnProgress(Controller *controller) override
    {
        progress.add({ controller->bytes_transferred(), controller->total_byte_count() });
    }
    // The value added carries nothing; tests wait on this recorder to learn that a held transfer
    // has stopped.
    void OnPaused(Controller *) override { paused.add(1); }

    Recorder<Progress> progress;
    Recorder<int> paused;
};

// The app, its user's uid and the root folder come from CloudFixtureBase; the helpers here turn
// them into object paths and local files.
class StorageTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    // Looks the instance up from the app at each call, so it can't be used once a test has reset
    // the app.
    Storage *storage() { return Storage::GetInstance(app.get()); }
    // Gives the path without a leading slash; tests that want one put it in front themselves.
    std::string own(const std::string &rest) const { return "lmx_cases/" + uid + "/" + rest; }
    // The local- prefix keeps these files apart from the store's own in the same root, and lets a
    // test find leftovers by wildcard.
    QString local(const QString &name) const { return root() + "/local-" + name; }

    // Returns the full path, or an empty string when the file can't be opened or takes fewer bytes
    // than given. The file is closed on return, so a transfer may read it at once.
    QString writeLocal(const QString &name, const QByteArray &bytes) const
    {
        QFile file(local(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    }
    // A missing file and an empty one both give an empty array, so tests that care about existence
    // ask QFile::exists.
    static QByteArray readLocal(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Reads the object back whole; empty with *error set when it cannot be read.
    QByteArray readObject(App *device, const std::string &path, int *error)
    {
        // Objects above 8 MiB would come back cut to the buffer's size; those read through this
        // helper are far smaller.
        QByteArray buffer(8 * 1024 * 1024, 0);
        const auto read
            = Storage::GetInstance(device)->GetReference(path).GetBytes(buffer.data(), size_t(buffer.size()));
        // When the wait fails, *error keeps the caller's value. Callers therefore start it at a
        // value they don't expect, so a read that never ended can't pass.
        if (!await(read))
            return QByteArray();
        *error = read.error();
        // The result is the number of bytes read and is looked at only after success; it trims the
        // buffer, so a 4-byte object gives 4 bytes and not 8 MiB.
        return read.error() ? QByteArray() : buffer.left(qsizetype(*read.result()));
    }
    QStringList stagedUploads() const
    {
        // Hidden files are asked for too, as the filter would otherwise pass over names that begin
        // with a dot. A staging folder that doesn't exist gives an empty list.
        return QDir(root() + "/objects/.staging").entryList(QDir::Files | QDir::Hidden);
    }
    // Holds for both directions: each report must be above the one before, and the last must reach
    // the total. The steps between may be of any size.
    static void expectProgressEndsAt(const RecordingListener &listener, int64_t total)
    {
        const std::vector<Progress> seen = listener.progress.values();
        // Guards back() below. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(seen.empty());
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i].transferred, seen[i - 1].transferred);
        EXPECT_EQ(seen.back().transferred, total);
        EXPECT_EQ(seen.back().total, total);
    }
};

} // namespace

TEST_F(StorageTest, UploadAndDownloadRoundTripWithOrWithoutLeadingSlashAndProgressEndsAtTheTotal)
{
    // 196625 bytes: three full chunks of 65536 and a tail of 17, so a short last chunk is covered
    // as well.
    const QByteArray bytes = pattern(3 * 65536 + 17);
    const QString source = writeLocal("photo.jpg", bytes);
    struct Case
    {
        const char *name;
        std::string uploadAs;
        std::string downloadAs;
    };
    // The slash is on one side only in each case, so a round trip works only if both spellings
    // name the same object. Separate folders c1 and c2 keep the second case from reading the first
    // one's upload.
    const std::vector<Case> cases = {
        { "plain up, slash down", own("c1/photo.jpg"), "/" + own("c1/photo.jpg") },
        { "slash up, plain down", "/" + own("c2/photo.jpg"), own("c2/photo.jpg") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Metadata metadata;
        metadata.set_content_type("image/jpeg");
        RecordingListener upListener;
        const auto put = storage()->GetReference(c.uploadAs).PutFile(source.toUtf8(), metadata, &upListener);
        ASSERT_TRUE(await(put));
        ASSERT_EQ(put.error(), 0) << put.error_message();
        EXPECT_EQ(put.result()->size_bytes(), bytes.size());
        EXPECT_STREQ(put.result()->content_type(), "image/jpeg");
        expectProgressEndsAt(upListener, bytes.size());

        RecordingListener downListener;
        // Both cases use the same target, so the second download meets a file that is already
        // there.
        const QString target = local("downloaded.jpg");
        const auto get = storage()->GetReference(c.downloadAs).GetFile(target.toUtf8(), &downListener);
        ASSERT_TRUE(await(get));
        ASSERT_EQ(get.error(), 0) << get.error_message();
        EXPECT_EQ(*get.result(), size_t(bytes.size()));
        EXPECT_EQ(readLocal(target), bytes);
        expectProgressEndsAt(downListener, bytes.size());
    }
    // A finished upload must leave nothing behind in staging.
    EXPECT_TRUE(stagedUploads().isEmpty());
}

TEST_F(StorageTest, MissingObjectGivesTwoForEveryOperationAndLeavesTheLocalFile)
{
    // The download's target exists beforehand with known content, so a failed GetFile that emptied
    // or removed it would show at the end.
    const QString existing = writeLocal("kept.jpg", "old content");
    char buffer[16];
    StorageReference missing = storage()->GetReference(own("nothing/here.jpg"));
    struct Case
    {
        const char *name;
        // The base type lets futures with different results share one table; only the error is
        // compared.
        FutureBase future;
    };
    // The three operations start while the table is built, before the loop awaits the first. The
    // buffer is declared above since GetBytes may write to it until its future is done.
    const std::vector<Case> cases = {
        { "GetFile", missing.GetFile(existing.toUtf8()) },
        { "GetBytes", missing.GetBytes(buffer, sizeof buffer) },
        { "Delete", missing.Delete() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(await(c.future));
        EXPECT_EQ(c.future.error(), kErrorObjectNotFound);
    }
    EXPECT_EQ(readLocal(existing), QByteArray("old content"));
}

TEST_F(StorageTest, DeletedObjectIsGone)
{
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/x.bin"), "data"), 0);
    // The object was seeded without the leading slash, so the delete has to reach it under the
    // other spelling.
    const auto removed = storage()->GetReference("/" + own("c/x.bin")).Delete();
    ASSERT_TRUE(await(removed));
    EXPECT_EQ(removed.error(), 0);
    int error = 0;
    readObject(app.get(), own("c/x.bin"), &error);
    EXPECT_EQ(error, kErrorObjectNotFound);
}

TEST_F(StorageTest, BadPathsAreRefusedByEveryOperation)
{
    const QString source = writeLocal("small.bin", "abc");
    // Covers parent segments inside and at the start, an empty segment, a backslash, a trailing
    // slash, no name at all, an overlong name and a control character. A leading slash alone is no
    // fault, but "/" has nothing after it.
    const std::vector<std::string> paths = {
        own("../x"),
        "../x",
        own("a//b"),
        own("a\\b"),
        own("a/"),
        "",
        "/",
        own(std::string(1100, 'n')),
        own(std::string("a\nb")),
    };
    char buffer[4];
    for (const std::string &path : paths) {
        // Keeps the path of more than 1100 characters from flooding the trace.
        SCOPED_TRACE(path.substr(0, 60));
        StorageReference reference = storage()->GetReference(path);
        // The source file exists and can be read, so the error can only be about the path.
        const auto put = reference.PutFile(source.toUtf8(), Metadata());
        const auto get = reference.GetBytes(buffer, sizeof buffer);
        const auto removed = reference.Delete();
        ASSERT_TRUE(await(put) && await(get) && await(removed));
        EXPECT_EQ(put.error(), kErrorInvalidPath);
        EXPECT_EQ(get.error(), kErrorInvalidPath);
        EXPECT_EQ(removed.error(), kErrorInvalidPath);
    }
}

TEST_F(StorageTest, LargerObjectFillsTheBufferAndSucceeds)
{
    // The object is 5 MiB and the buffer 4 MiB: the read ends with success and 4194304 bytes, the
    // object's first 4 MiB.
    const QByteArray bytes = pattern(5 * 1024 * 1024, 3);
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/big.bin"), bytes), 0);
    QByteArray buffer(4 * 1024 * 1024, 0);
    RecordingListener listener;
    const auto read
        = storage()->GetReference(own("c/big.bin")).GetBytes(buffer.data(), size_t(buffer.size()), &listener);
    ASSERT_TRUE(await(read));
    ASSERT_EQ(read.error(), 0) << read.error_message();
    EXPECT_EQ(*read.result(), size_t(buffer.size()));
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print megabytes of bytes.
    EXPECT_TRUE(buffer == bytes.left(buffer.size()));
    // The total reported is what the read will deliver, the buffer's size, and not the size of the
    // object.
    expectProgressEndsAt(listener, buffer.size());
}

TEST_F(StorageTest, CancelledHeldDownloadEndsWithElevenAndLeavesNoFile)
{
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/held.bin"), pattern(4 * 65536)), 0);
    // Set before the download starts; set later, the transfer could be over before the hold takes
    // effect.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    RecordingListener listener;
    Controller controller;
    // A controller belongs to no transfer until GetFile is given it, and it is valid as soon as
    // that call returns.
    EXPECT_FALSE(controller.is_valid());
    const QString target = local("held.bin");
    const auto get = storage()->GetReference(own("c/held.bin")).GetFile(target.toUtf8(), &listener, &controller);
    EXPECT_TRUE(controller.is_valid());
    // From the pause on the counters stand still, so exact values can be checked: one chunk of
    // 65536 out of 262144.
    ASSERT_TRUE(listener.paused.waitFor(1));
    EXPECT_EQ(controller.bytes_transferred(), 65536);
    EXPECT_EQ(controller.total_byte_count(), 4 * 65536);
    EXPECT_TRUE(controller.Cancel());
    ASSERT_TRUE(await(get));
    EXPECT_EQ(get.error(), kErrorCancelled);
    // Cancel reports whether there was something to cancel; the download has ended by now, so it
    // says no.
    EXPECT_FALSE(controller.Cancel());
    // Released only after the future is done, which shows that the cancel itself ended the
    // transfer while it was held.
    lmcloud::TestApi::holdTransfers(app.get(), false);
    EXPECT_FALSE(QFile::exists(target));
    // The trailing wildcard also catches a partial file kept beside the target under a longer
    // name.
    EXPECT_TRUE(QDir(root()).entryList({ "local-held.bin*" }, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(StorageTest, UploadThatEndsEarlyStoresNothing)
{
    const QString source = writeLocal("upload.bin", pattern(3 * 65536));
    struct Case
    {
        const char *name;
        bool cancelWhileHeld; // else a chunk is refused
        int expected;
    };
    const std::vector<Case> cases = {
        { "cancelled while held", true, kErrorCancelled },
        { "a chunk refused", false, kErrorUnknown },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is part of the path, so each case has an object of its own and neither
        // can see what the other stored.
        const std::string path = own(std::string("c/") + c.name);
        // Either condition has to be in place before PutFile, as the upload may begin at once.
        if (c.cancelWhileHeld)
            lmcloud::TestApi::holdTransfers(app.get(), true);
        else
            lmcloud::TestApi::failNext(app.get(), lmcloud::Op::ObjectPutChunk, "lmx_cases/**", kErrorUnknown);
        Controller controller;
        RecordingListener listener;
        const auto put = storage()->GetReference(path).PutFile(source.toUtf8(), Metadata(), &listener, &controller);
        if (c.cancelWhileHeld) {
            ASSERT_TRUE(listener.paused.waitFor(1));
            EXPECT_TRUE(controller.Cancel());
        }
        ASSERT_TRUE(await(put));
        EXPECT_EQ(put.error(), c.expected);
        // Lifted before the object is read back, so that the read can't be held itself; in the
        // refused case there is no hold to lift.
        lmcloud::TestApi::holdTransfers(app.get(), false);
        int error = 0;
        readObject(app.get(), path, &error);
        EXPECT_EQ(error, kErrorObjectNotFound);
    }
    // The abandoned uploads' staging files go once the back-end has the abort.
    ASSERT_TRUE(await(storage()->GetReference(own("c/x")).Delete()));
    EXPECT_TRUE(stagedUploads().isEmpty());
}

TEST_F(StorageTest, ObjectReplacedDuringADownloadFailsItWithoutAFile)
{
    // Seeds 1 and 2 give two contents of equal size that differ in every byte, so the size alone
    // can't tell that the object was replaced.
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/moving.bin"), pattern(3 * 65536, 1)), 0);
    lmcloud::TestApi::holdTransfers(app.get(), true);
    RecordingListener listener;
    const QString target = local("moving.bin");
    const auto get = storage()->GetReference(own("c/moving.bin")).GetFile(target.toUtf8(), &listener);
    // The replacement must fall in the middle of the download: the first part has come from the
    // old content, and the rest would come from the new.
    ASSERT_TRUE(listener.paused.waitFor(1));
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/moving.bin"), pattern(3 * 65536, 2)), 0);
    lmcloud::TestApi::holdTransfers(app.get(), false);
    ASSERT_TRUE(await(get));
    EXPECT_EQ(get.error(), kErrorUnknown);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(StorageTest, OfflineTransfersFailWithEightOrWaitWithinTheirRetryTime)
{
    // The object is put there while online, and the last part of the test reads it.
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/o.bin"), "offline"), 0);
    const QString source = writeLocal("o.bin", "up");
    lmcloud::TestApi::setOnline(app.get(), false);
    char buffer[16];
    // Started with the retry times as the fixture left them; these end with an error instead of
    // waiting for the link.
    const auto get = storage()->GetReference(own("c/o.bin")).GetBytes(buffer, sizeof buffer);
    const auto put = storage()->GetReference(own("c/p.bin")).PutFile(source.toUtf8(), Metadata());
    const auto removed = storage()->GetReference(own("c/o.bin")).Delete();
    ASSERT_TRUE(await(get) && await(put) && await(removed));
    EXPECT_EQ(get.error(), kErrorRetryLimitExceeded);
    EXPECT_EQ(put.error(), kErrorRetryLimitExceeded);
    EXPECT_EQ(removed.error(), kErrorRetryLimitExceeded);

    // With a long retry time the next download waits for the link instead of failing. The buffer
    // may be used again because the first read has ended.
    storage()->set_max_download_retry_time(600);
    const auto waiting = storage()->GetReference(own("c/o.bin")).GetBytes(buffer, sizeof buffer);
    // A request on each pool thread, refused at once (deletes keep no retry time): once all are
    // back, the download has met the offline link as well and waits.
    std::vector<Future<void>> probes;
    // The count has to match the number of pool threads; with fewer probes, one thread might still
    // hold the download untried.
    for (int i = 0; i < 4; ++i)
        probes.push_back(storage()->GetReference(own("c/none")).Delete());
    for (const Future<void> &probe : probes) {
        ASSERT_TRUE(await(probe));
        EXPECT_EQ(probe.error(), kErrorRetryLimitExceeded);
    }
    // Without the probes this could hold merely because the download had not been tried yet.
    EXPECT_EQ(waiting.status(), kFutureStatusPending);
    lmcloud::TestApi::setOnline(app.get(), true);
    ASSERT_TRUE(await(waiting));
    ASSERT_EQ(waiting.error(), 0) << waiting.error_message();
    // The buffer has no terminating zero, so the string is built with the length from the result,
    // 7.
    EXPECT_EQ(std::string(buffer, *waiting.result()), "offline");
}

TEST_F(StorageTest, DestroyingTheAppEndsAHeldDownloadWithoutAFile)
{
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/late.bin"), pattern(2 * 65536)), 0);
    lmcloud::TestApi::holdTransfers(app.get(), true);
    RecordingListener listener;
    const QString target = local("late.bin");
    const auto get = storage()->GetReference(own("c/late.bin")).GetFile(target.toUtf8(), &listener);
    ASSERT_TRUE(listener.paused.waitFor(1));
    // The app goes while its download is held, and nothing lifts the hold: destruction has to end
    // the transfer itself. The future stays usable and reports the error.
    app.reset();
    ASSERT_TRUE(await(get));
    EXPECT_EQ(get.error(), lmcloud::kFailedPrecondition);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(StorageTest, AccessRulesOfTheFileStore)
{
    // Three devices take part: the owner's, one of another user and one with nobody signed in.
    std::unique_ptr<App> stranger = strangerDevice();
    ASSERT_TRUE(stranger);
    std::unique_ptr<App> signedOut = makeApp(root(), uniqueName("signed-out"));
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), own("c/mine.bin"), "mine"), 0);
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), "lmx_sample_cases/samplesManifest.json", "[]"), 0);
    const QString source = writeLocal("rules.bin", "x");
    struct Case
    {
        const char *name;
        App *device;
        std::string path;
        int read;
        int write;
    };
    // Read and write are the codes expected for each device and path. The last path carries the
    // user's own uid and still is refused, and as no object was put there, it shows that the
    // answer is unauthorized and not "not found".
    const std::vector<Case> cases = {
        { "own folder", app.get(), own("c/mine.bin"), 0, 0 },
        { "another user's folder", stranger.get(), own("c/mine.bin"), kErrorUnauthorized, kErrorUnauthorized },
        { "sample cases", stranger.get(), "lmx_sample_cases/samplesManifest.json", 0, kErrorUnauthorized },
        { "signed out", signedOut.get(), own("c/mine.bin"), kErrorUnauthorized, kErrorUnauthorized },
        { "outside the known folders", app.get(), "misc/" + uid + "/x", kErrorUnauthorized, kErrorUnauthorized },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // -1 is no expected code, so a read that never ended can't pass for the success of 0.
        int error = -1;
        readObject(c.device, c.path, &error);
        EXPECT_EQ(error, c.read);
        const auto put = Storage::GetInstance(c.device)->GetReference(c.path).PutFile(source.toUtf8(), Metadata());
        ASSERT_TRUE(await(put));
        EXPECT_EQ(put.error(), c.write);
        // A delete must be refused with the same code as an upload. Where writing is allowed it is
        // not tried, so the object stays.
        if (c.write != 0) {
            const auto removed = Storage::GetInstance(c.device)->GetReference(c.path).Delete();
            ASSERT_TRUE(await(removed));
            EXPECT_EQ(removed.error(), c.write);
        }
    }
}

} // namespace storage_test
