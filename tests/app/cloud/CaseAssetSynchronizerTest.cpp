/*
 * Tests how a second device brings its copy of a case up to date from the cloud's change log. The
 * fixture gives that device its own gallery folder, and pull() runs one synchroniser from a given
 * sequence number and returns what its signals reported. One test fills the log through a real
 * provider on the first device; the others seed records, documents and objects straight into the
 * test store and can make single operations fail or hold. Static helpers for the marker file, for
 * folding records and for joining paths are tested without a store.
 */
#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "ProviderTestSupport.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/CaseChangeLog.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/Timestamp.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "platform/LMShutdownState.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_asset_synchronizer_test {

using namespace cloudtest;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using Record = CaseAssetSynchronizer::CaseChangeRecord;

namespace {

// A missing file and an empty one both give empty bytes, so tests that must tell them apart also
// check that the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder, relative, with its bytes.
std::map<QString, QByteArray> filesIn(const QString &folder)
{
    // Sorted by relative path, so two folders can be compared whatever order the directory walk
    // returns. Hidden files are included and would show up as unexpected entries.
    std::map<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files[QDir(folder).relativeFilePath(path)] = fileBytes(path);
    }
    return files;
}

// A second machine's gallery, its synchroniser on the default App, and the outcome of its runs.
class CaseSyncTest : public ProviderFixture
{
protected:
    // The defaults also describe a run that never started or did not settle in time: not finished,
    // with an empty error. The sequence means something only when finished is true.
    struct Outcome
    {
        bool finished = false;
        qint64 sequence = 0;
        QString error;
        int progressSignals = 0;
        QHash<QString, QString> written; // the run's writtenFiles
    };

    QString galleryBRoot() const { return m_galleryB.path(); }
    // Built from the current caseId on each call, so a test that changes caseId gets a different
    // folder on this device and a different remote path.
    QString deviceBFolder() const { return m_galleryB.filePath(caseId); }
    QString deviceBPath(const QString &relative) const { return deviceBFolder() + QLatin1Char('/') + relative; }

    // The asserts end only this helper and not the calling test; the test still counts as failed.
    void writeDeviceBFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(deviceBPath(relative)).absolutePath());
        QFile file(deviceBPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    std::unique_ptr<CaseAssetSynchronizer> makeSynchronizer() const
    {
        auto synchronizer = std::make_unique<CaseAssetSynchronizer>();
        // The folder has to exist before a run, since beginSync() refuses a path that is missing.
        QDir().mkpath(deviceBFolder());
        synchronizer->setLocalCasePath(deviceBFolder() + QLatin1Char('/'));
        synchronizer->setRemoteBasePath(QStringLiteral("/lmx_cases/%1/%2/").arg(QString::fromStdString(uid), caseId));
        return synchronizer;
    }

    // One run from fromSequence, waited for to its signal.
    Outcome pull(qint64 fromSequence)
    {
        const std::unique_ptr<CaseAssetSynchronizer> own = makeSynchronizer();
        CaseAssetSynchronizer *synchronizer = own.get();
        // The spies are connected before beginSync(), so even a signal sent during that call is
        // counted.
        QSignalSpy finished(synchronizer, &CaseAssetSynchronizer::syncFinished);
        QSignalSpy failed(synchronizer, &CaseAssetSynchronizer::syncFailed);
        QSignalSpy progress(synchronizer, &CaseAssetSynchronizer::syncProgress);
        Outcome outcome;
        // A refused start skips the wait, and a run without a signal within 30 seconds gives up;
        // both return the default outcome.
        if (!synchronizer->beginSync(fromSequence)
            || !lmtest::waitFor([&] { return finished.count() + failed.count() > 0; }, 30000))
            return outcome;
        // Finished and failed exclude each other: a run must send exactly one of the two signals,
        // and only once.
        EXPECT_EQ(finished.count() + failed.count(), 1);
        outcome.finished = finished.count() == 1;
        if (outcome.finished) {
            EXPECT_EQ(finished.at(0).at(0).toString(), caseId);
            outcome.sequence = finished.at(0).at(1).value<std::int64_t>();
        } else {
            outcome.error = failed.at(0).at(0).toString();
        }
        outcome.progressSignals = int(progress.count());
        // Must be read before the synchroniser is destroyed at the end of this function.
        outcome.written = synchronizer->writtenFiles();
        // A run with nothing to transfer sends no progress, and last() needs a non-empty list.
        if (!progress.isEmpty()) {
            // The last report counts every transfer as settled.
            EXPECT_EQ(progress.last().at(0).toInt(), progress.last().at(1).toInt());
        }
        return outcome;
    }

    // The device that stores is the default App of its time; the next "device" is a new App on the
    // same store, as a second machine is.
    void switchDevice()
    {
        stopDefaultApp();
        startDefaultApp();
    }

    // Registers the owner and writes the case document. The change_seq given here is the number
    // the log has reached; a record added later by a run takes the next one.
    void seedCase(qint64 changeSeq) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(),
                      { { "owner_uid", FieldValue::String(uid) }, { "change_seq", FieldValue::Integer(changeSeq) } }),
            0);
    }

    // The number goes into both the document id and the seq field. The timestamp is the same for
    // each seeded record, so it cannot tell them apart; only seq gives an order.
    void seedRecord(qint64 seq, const std::string &operation, const std::string &path) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                      caseDocumentPath() + "/changes/" + CaseChangeLog::documentId(seq).toStdString(),
                      { { "operation", FieldValue::String(operation) }, { "path", FieldValue::String(path) },
                          { "timestamp", FieldValue::Timestamp(firebase::Timestamp(1700000000, 5)) },
                          { "seq", FieldValue::Integer(seq) } }),
            0);
    }

    void seedObject(const QString &relative, const QByteArray &bytes) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), storagePath(relative), bytes), 0);
    }

private:
    QTemporaryDir m_galleryB;
};

} // namespace

TEST_F(CaseSyncTest, ASecondDevicePullsTheFilesTheFirstStoredAndDeleted)
{
    // Plays the first device for one session. The provider lives only inside this lambda, so it is
    // gone before switchDevice() stops its App. The returned list is what the second device should
    // hold after its pull.
    const auto storeOnDeviceA
        = [&](const std::vector<std::pair<QString, QByteArray>> &stores, const QStringList &deletes) {
              auto provider = makeProvider();
              for (const auto &[path, bytes] : stores)
                  EXPECT_TRUE(waitFor(provider->storeFile(path, bytes)));
              for (const QString &path : deletes)
                  EXPECT_TRUE(waitFor(provider->deleteFile(path)));
              EXPECT_TRUE(waitForEmptyOutbox());
              // Each transfer's record follows it; all are in the log once the outbox is empty.
              return provider->listLocalFiles();
          };
    // Compares each file on the second device with the first device's file of the same name, then
    // returns the names in sorted order for comparison with the first device's list.
    const auto deviceBFiles = [&] {
        std::map<QString, QByteArray> files = filesIn(deviceBFolder());
        QStringList names;
        for (const auto &[name, bytes] : files) {
            EXPECT_EQ(bytes, fileBytes(casePath(name))) << name.toStdString();
            names << name;
        }
        return names;
    };

    QStringList listedOnA = storeOnDeviceA(
        { { QStringLiteral("requiredImages/RequiredFrontal.jpg"), "photo" },
            { QStringLiteral("thumbnails/gone.jpg"), "thumbnail" }, { QStringLiteral("notes/c.bin"), "bytes" } },
        { QStringLiteral("thumbnails/gone.jpg") });
    switchDevice();
    // -1 asks for the whole log. Three uploads and one delete make four records, so the run ends
    // at 4, and the deleted thumbnail must not appear on this device.
    const Outcome first = pull(-1);
    ASSERT_TRUE(first.finished) << first.error.toStdString();
    EXPECT_EQ(first.sequence, 4);
    EXPECT_EQ(deviceBFiles(), listedOnA);
    CaseAssetSynchronizer::writeLastSyncedSequence(galleryBRoot(), caseId, first.sequence);

    switchDevice();
    listedOnA = storeOnDeviceA(
        { { QStringLiteral("requiredImages/RequiredFrontal.jpg"), "new photo" } }, { QStringLiteral("notes/c.bin") });
    switchDevice();
    // The marker is read back from disk, as a later session would do. The next run starts after 4
    // and sees one upload and one delete, which brings it to 6.
    const qint64 marker = CaseAssetSynchronizer::readLastSyncedSequence(galleryBRoot(), caseId);
    ASSERT_EQ(marker, 4);
    const Outcome second = pull(marker);
    ASSERT_TRUE(second.finished) << second.error.toStdString();
    EXPECT_EQ(second.sequence, 6);
    EXPECT_EQ(deviceBFiles(), listedOnA);

    // Starting at the newest number finds no records: the run still finishes, hands back the same
    // number and reports no progress.
    const Outcome nothingNew = pull(second.sequence);
    ASSERT_TRUE(nothingNew.finished);
    EXPECT_EQ(nothingNew.sequence, second.sequence);
    EXPECT_EQ(nothingNew.progressSignals, 0);
}

TEST(CaseSyncMarkerTest, TheMarkerHoldsOneNumber)
{
    QTemporaryDir root;
    const QString caseId = QUuid::createUuid().toString(QUuid::WithBraces);
    // The root is passed with a trailing slash here and without one further down; both have to
    // lead to the same file, with no doubled separator.
    const QString path = CaseAssetSynchronizer::lastSeqPath(root.path() + QStringLiteral("/"), caseId);
    EXPECT_EQ(path, root.path() + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/last_seq"));
    struct Case
    {
        const char *name;
        std::optional<QByteArray> content; // nullopt: no file
        qint64 expected;
    };
    // White space around the number is ignored. Unreadable text and a missing file both give -1,
    // the value that makes a run read the log from its start.
    const std::vector<Case> cases {
        { "spaces and a line end", QByteArray(" 42\n"), 42 },
        { "letters", QByteArray("forty-two"), -1 },
        { "missing", std::nullopt, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file; otherwise the last row would read "forty-two" instead of
        // finding nothing.
        QFile::remove(path);
        if (c.content) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        EXPECT_EQ(CaseAssetSynchronizer::readLastSyncedSequence(root.path(), caseId), c.expected);
    }
    // Larger than any 32-bit integer, so a narrowing on the way to the file or back would change
    // the number. The file holds the digits alone, without a line end.
    CaseAssetSynchronizer::writeLastSyncedSequence(root.path(), caseId, 123456789012);
    EXPECT_EQ(fileBytes(path), QByteArray("123456789012"));
    EXPECT_EQ(CaseAssetSynchronizer::readLastSyncedSequence(root.path(), caseId), 123456789012);
}

TEST(CaseSyncFoldTest, EachPathKeepsItsLatestUploadOrDelete)
{
    struct Case
    {
        const char *name;
        // Listed in ascending seq, as in the log.
        QList<Record> records;
        QList<Record> expected;
    };
    const auto record = [](const char *path, qint32 seq, const char *operation) {
        Record r;
        r.path = QString::fromUtf8(path);
        r.seq = seq;
        r.operation = QString::fromUtf8(operation);
        return r;
    };
    // A path keeps a single record, and the result is ordered by the seq of the records kept: with
    // uploads of a at 3 and 7 and of b at 5, b comes first. A repeated delete keeps the earlier
    // record, 3 and not 4. Operation names are case-sensitive, so "Delete" does not replace the
    // upload before it. In the last row the record with an empty operation stays as the entry for
    // b, and the upload at 6 does not take its place.
    const std::vector<Case> cases {
        { "upload then delete: the delete", { record("a", 3, "upload"), record("a", 4, "delete") },
            { record("a", 4, "delete") } },
        { "delete, upload, delete: the last delete",
            { record("a", 3, "delete"), record("a", 5, "upload"), record("a", 6, "delete") },
            { record("a", 6, "delete") } },
        { "delete then upload: the upload", { record("a", 3, "delete"), record("a", 5, "upload") },
            { record("a", 5, "upload") } },
        { "two uploads: the later, by its own seq",
            { record("a", 3, "upload"), record("b", 5, "upload"), record("a", 7, "upload") },
            { record("b", 5, "upload"), record("a", 7, "upload") } },
        { "delete after delete: the first", { record("a", 3, "delete"), record("a", 4, "delete") },
            { record("a", 3, "delete") } },
        { "other operations change nothing",
            { record("a", 3, "upload"), record("a", 4, "Delete"), record("b", 5, ""), record("b", 6, "upload") },
            { record("a", 3, "upload"), record("b", 5, "") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Record> folded = CaseAssetSynchronizer::compressChanges(c.records);
        // Stops the test on a size mismatch, because the loop below uses the same index in both
        // lists.
        ASSERT_EQ(folded.size(), c.expected.size());
        for (qsizetype i = 0; i < folded.size(); ++i) {
            EXPECT_EQ(folded[i].path, c.expected[i].path);
            EXPECT_EQ(folded[i].seq, c.expected[i].seq);
            EXPECT_EQ(folded[i].operation, c.expected[i].operation);
        }
    }
}

TEST(CaseSyncPathTest, JoiningDropsTheSeparatorsBetweenTheParts)
{
    struct Case
    {
        const char *base;
        const char *relative;
        const char *expected;
    };
    // Separators are dropped at the end of the base and at the start of the relative part, however
    // many there are and whether slash or backslash. An empty part adds no separator, so an empty
    // base with "/b" gives the relative "b" and not an absolute path.
    for (const Case &c : { Case { "a/", "/b", "a/b" }, Case { "a\\\\", "\\b/c", "a/b/c" }, Case { "", "/b", "b" },
             Case { "a//", "", "a" } }) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(CaseAssetSynchronizer::joinPath(QString::fromUtf8(c.base), QString::fromUtf8(c.relative)),
            QString::fromUtf8(c.expected));
    }
}

TEST_F(CaseSyncTest, MalformedRecordsAreSkippedAndLeaveTheHighestSequence)
{
    seedCase(9);
    seedRecord(1, "delete", "a.jpg");
    // Lacks the timestamp; otherwise it is a valid delete of b.jpg, which would remove the file
    // written below.
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath() + "/changes/00009",
                  { { "operation", FieldValue::String("delete") }, { "path", FieldValue::String("b.jpg") },
                      { "seq", FieldValue::Integer(9) } }),
        0);
    // Has all four fields, but seq is a string instead of an integer.
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath() + "/changes/00008",
                  { { "operation", FieldValue::String("delete") }, { "path", FieldValue::String("c.jpg") },
                      { "seq", FieldValue::String("8") },
                      { "timestamp", FieldValue::Timestamp(firebase::Timestamp(1700000000, 0)) } }),
        0);
    writeDeviceBFile(QStringLiteral("b.jpg"), "kept");
    LogRecorder log;
    const Outcome outcome = pull(-1);
    ASSERT_TRUE(outcome.finished);
    // The skipped records 8 and 9 do not raise the sequence, although the case document says 9;
    // only the valid record 1 counts.
    EXPECT_EQ(outcome.sequence, 1);
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Skipping malformed change record 00009")), 1);
    EXPECT_EQ(fileBytes(deviceBPath(QStringLiteral("b.jpg"))), QByteArray("kept"));
}

TEST_F(CaseSyncTest, RecordsAreAppliedToTheCaseFolder)
{
    // Far above the numbers of the records below, so the next free number is 123456, one digit
    // longer than the padded ids such as 00009.
    seedCase(123455);
    const QString scene
        = QStringLiteral("Scenes/") + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".SCENE");
    // Scene contents sit in a document under scenes/, named by the file's base name, and not in
    // the file store. The blob length 11 is the length of "scene bytes" without its terminating
    // zero.
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                  caseDocumentPath() + "/scenes/" + QFileInfo(scene).completeBaseName().toStdString(),
                  { { "scene_data", FieldValue::Blob(reinterpret_cast<const uint8_t *>("scene bytes"), 11) } }),
        0);
    // A large scene's document names the file-store object that holds it.
    const QString largeScene = QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".scene");
    const QByteArray largeBytes("a scene too large for its document");
    const QString largeObject = QStringLiteral("scene_data/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    seedObject(largeObject, largeBytes);
    // The size and the SHA-256 digest match the stored object, so this is the case where the large
    // scene is accepted.
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                  caseDocumentPath() + "/scenes/" + QFileInfo(largeScene).completeBaseName().toStdString(),
                  { { "scene_object", FieldValue::String(largeObject.toStdString()) },
                      { "scene_size", FieldValue::Integer(largeBytes.size()) },
                      { "content_hash",
                          FieldValue::String(
                              QCryptographicHash::hash(largeBytes, QCryptographicHash::Sha256).toHex().toStdString()) } }),
        0);
    struct Case
    {
        QString path;
        const char *operation;
        std::optional<QByteArray> object; // nullopt: not in the file store
        std::optional<QByteArray> before; // nullopt: no local file
        std::optional<QByteArray> after;
        bool written; // the run reports the file as replaced or removed by it
    };
    // A non-empty local file survives an upload record on this run from -1, while an empty one is
    // treated as absent and fetched. A delete with nothing to remove is not reported as written.
    // An upload whose object is gone from the store removes the empty local file and counts as
    // written. The last row is a scene whose name is not a UUID: it yields no file, yet the run
    // still finishes.
    const std::vector<Case> cases {
        { QStringLiteral("keep.jpg"), "upload", QByteArray("cloud"), QByteArray("local"), QByteArray("local"), false },
        { QStringLiteral("empty.jpg"), "upload", QByteArray("cloud"), QByteArray(""), QByteArray("cloud"), true },
        { QStringLiteral("new/deep.jpg"), "upload", QByteArray("cloud"), std::nullopt, QByteArray("cloud"), true },
        { QStringLiteral("capital.jpg"), "Delete", std::nullopt, QByteArray("stays"), QByteArray("stays"), false },
        { QStringLiteral("gone.jpg"), "delete", std::nullopt, QByteArray("local"), std::nullopt, true },
        { QStringLiteral("never.jpg"), "delete", std::nullopt, std::nullopt, std::nullopt, false },
        { QStringLiteral("missing.jpg"), "upload", std::nullopt, QByteArray(""), std::nullopt, true },
        { scene, "upload", std::nullopt, std::nullopt, QByteArray("scene bytes"), true },
        { largeScene, "upload", std::nullopt, std::nullopt, largeBytes, true },
        { QStringLiteral("Scenes/ABC.SCENE"), "upload", std::nullopt, std::nullopt, std::nullopt, false },
    };
    // The ten rows get the numbers 101 to 110, so the run has to end at 110, the highest record it
    // read, and not at the case document's 123455.
    qint64 seq = 100;
    for (const Case &c : cases) {
        seedRecord(++seq, c.operation, c.path.toStdString());
        if (c.object)
            seedObject(c.path, *c.object);
        if (c.before)
            writeDeviceBFile(c.path, *c.before);
    }
    const Outcome outcome = pull(-1);
    ASSERT_TRUE(outcome.finished) << outcome.error.toStdString();
    EXPECT_EQ(outcome.sequence, seq);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(QFileInfo::exists(deviceBPath(c.path)), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(fileBytes(deviceBPath(c.path)), *c.after);
        }
        // No temporary file may be left beside the target, whatever happened to the record.
        EXPECT_FALSE(QFileInfo::exists(deviceBPath(c.path + QStringLiteral(".temp"))));
        EXPECT_EQ(outcome.written.contains(c.path), c.written);
        if (c.written) {
            // For a replaced file the run reports the SHA-256 of its new contents in hex, for a
            // removed one an empty string.
            const QString digest = c.after
                ? QString::fromLatin1(QCryptographicHash::hash(*c.after, QCryptographicHash::Sha256).toHex())
                : QString();
            EXPECT_EQ(outcome.written.value(c.path), digest);
        }
    }
    // The file the store lost is deleted in the case's log too, under the next number.
    const std::string tombstone = caseDocumentPath() + "/changes/123456";
    // Polled, because pull() waits only for the run's own signal and the record may reach the
    // store after it.
    ASSERT_TRUE(lmtest::waitFor([&] { return readDocument(tombstone).exists(); }, 30000));
    const MapFieldValue record = readDocument(tombstone).GetData();
    EXPECT_EQ(record.at("operation").string_value(), "delete");
    EXPECT_EQ(record.at("path").string_value(), "missing.jpg");
    EXPECT_EQ(record.at("seq").integer_value(), 123456);
    // Raised by exactly one: of all rows only missing.jpg adds a record. The scene without a
    // document does not.
    EXPECT_EQ(readDocument(caseDocumentPath()).Get("change_seq").integer_value(), 123456);
}

TEST_F(CaseSyncTest, FailedDownloadsKeepTheOldFilesAndFailTheRun)
{
    seedCase(2);
    const QByteArray large(200 * 1024, 'n');
    for (const char *path : { "a.jpg", "b.jpg" }) {
        // a.jpg becomes record 1 and b.jpg record 2, matching the case's change_seq of 2.
        seedRecord(path[0] == 'a' ? 1 : 2, "upload", path);
        seedObject(QString::fromLatin1(path), large);
        writeDeviceBFile(QString::fromLatin1(path), "old");
        // Each failure is tied to one object's path, so both downloads fail whichever is asked for
        // first.
        lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::ObjectGet, storagePath(QString::fromLatin1(path)), 7);
    }
    const Outcome outcome = pull(0);
    ASSERT_FALSE(outcome.finished);
    // The message gives the number of failed files but names only one of them, and either may be
    // the one, hence [ab].
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2 file\\(s\\) could not be downloaded \\([ab]\\.jpg: .+\\)$"))
                    .match(outcome.error)
                    .hasMatch())
        << outcome.error.toStdString();
    // A failed download must leave the earlier contents whole, neither emptied nor partly
    // overwritten.
    EXPECT_EQ(fileBytes(deviceBPath(QStringLiteral("a.jpg"))), QByteArray("old"));
    EXPECT_EQ(fileBytes(deviceBPath(QStringLiteral("b.jpg"))), QByteArray("old"));
}

TEST_F(CaseSyncTest, EachRunEndsWithOneOutcome)
{
    struct Case
    {
        const char *name;
        bool caseDocument;
        // The operation to fail and the status code it fails with; nullopt lets the run go through
        // undisturbed.
        std::optional<std::pair<lmcloud::Op, int>> failure; // on the case document, or the change query
        bool finished;
        QString message; // the start of the failure's text
    };
    // A case document that is absent, not found (5) or refused (7) counts as nothing to do, and
    // the run finishes. Code 14 on the document or on the change query fails the run, each with
    // its own message.
    const std::vector<Case> cases {
        { "no case document", false, std::nullopt, true, {} },
        { "case document not found", true, std::pair(lmcloud::Op::Get, 5), true, {} },
        { "case document refused", true, std::pair(lmcloud::Op::Get, 7), true, {} },
        { "case document unreadable", true, std::pair(lmcloud::Op::Get, 14), false,
            QStringLiteral("Failed to fetch case document: ") },
        { "change query failing", true, std::pair(lmcloud::Op::RunQuery, 14), false,
            QStringLiteral("Failed to fetch case file changes: ") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id per row gives each its own document, log and local folder, so the first row
        // really has no case document.
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        if (c.caseDocument) {
            seedCase(1);
            seedRecord(1, "delete", "a.jpg");
        }
        if (c.failure) {
            const std::string path
                = c.failure->first == lmcloud::Op::Get ? caseDocumentPath() : caseDocumentPath() + "/changes";
            lmcloud::TestApi::failNext(defaultApp.get(), c.failure->first, path, c.failure->second);
        }
        // A finished run hands back the 7 it was given: without a readable case document there is
        // nothing that could move the sequence.
        const Outcome outcome = pull(7);
        EXPECT_EQ(outcome.finished, c.finished);
        if (c.finished)
            EXPECT_EQ(outcome.sequence, 7);
        else
            EXPECT_TRUE(outcome.error.startsWith(c.message)) << outcome.error.toStdString();
    }
}

TEST_F(CaseSyncTest, ACancelledOrReplacedRunSaysNothing)
{
    seedCase(1);
    seedRecord(1, "upload", "large.jpg");
    seedObject(QStringLiteral("large.jpg"), QByteArray(200 * 1024, 'l'));
    // One synchroniser for all three runs, so signals from a cancelled or replaced run would land
    // in the same spies as those of the last one.
    auto synchronizer = makeSynchronizer();
    QSignalSpy finished(synchronizer.get(), &CaseAssetSynchronizer::syncFinished);
    QSignalSpy failed(synchronizer.get(), &CaseAssetSynchronizer::syncFailed);

    // Cancelled while the case document and the log are read.
    ASSERT_TRUE(synchronizer->beginSync(3));
    synchronizer->cancelSync();
    // Replaced while its download is held.
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    // Created only after the first run was cancelled, so its first entry should belong to the
    // second run.
    QSignalSpy progress(synchronizer.get(), &CaseAssetSynchronizer::syncProgress);
    ASSERT_TRUE(synchronizer->beginSync(-1));
    // Progress shows that the run has got past reading the log to its download, which is held;
    // only then is it replaced.
    ASSERT_TRUE(lmtest::waitFor([&] { return !progress.isEmpty(); }, 30000));
    // None of one transfer settled.
    EXPECT_EQ(progress.at(0), QVariantList({ 0, 1 }));
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_TRUE(synchronizer->beginSync(0));
    // Released only after the third run has begun, so the second cannot finish its download before
    // it is replaced.
    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(lmtest::waitFor([&] { return finished.count() + failed.count() > 0; }, 30000));
    // Three runs were begun and exactly one signal may arrive, with sequence 1 from the single
    // record.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(1).value<std::int64_t>(), 1);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(fileBytes(deviceBPath(QStringLiteral("large.jpg"))), QByteArray(200 * 1024, 'l'));
}

TEST_F(CaseSyncTest, NoRunStartsForAFolderThatIsNoCaseOrWhileShuttingDown)
{
    auto synchronizer = makeSynchronizer();
    QSignalSpy started(synchronizer.get(), &CaseAssetSynchronizer::syncStarted);
    // flag() returns a reference to shared state that outlives this test, so it has to be set
    // back. The check in between is an EXPECT, which carries on after a failure and still reaches
    // the reset.
    LMShutdownState::flag() = true;
    EXPECT_FALSE(synchronizer->beginSync(-1));
    LMShutdownState::flag() = false;

    const QString notACase = galleryBRoot() + QStringLiteral("/not-a-case");
    QDir().mkpath(notACase);
    // The first folder exists but its name is not a case id; the second was never created.
    for (const QString &path : { notACase, galleryBRoot() + QStringLiteral("/missing") + caseId }) {
        SCOPED_TRACE(path.toStdString());
        synchronizer->setLocalCasePath(path);
        EXPECT_FALSE(synchronizer->beginSync(-1));
    }
    // A refused start must not announce itself either.
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(CaseSyncTest, RecordsNeverReachOutsideTheCaseFolder)
{
    seedCase(1);
    // Lies next to the case folder in the same gallery, where a path with ".." or a link could
    // reach it.
    const QString outside = galleryBRoot() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    QFile victim(galleryBRoot() + QStringLiteral("/victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("victim");
    victim.close();
    QFile inside(outside + QStringLiteral("/inside.txt"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("inside");
    inside.close();
    QDir().mkpath(deviceBFolder());
    // A link inside the case folder that leads out of it: paths below it look harmless as text and
    // leave the case only once the link is resolved.
    ASSERT_TRUE(QFile::link(outside, deviceBPath(QStringLiteral("linked"))));

    struct Case
    {
        const char *path;
        const char *operation;
    };
    // "a/../../victim.txt" starts inside the case and steps out only after its parts are resolved:
    // a/.. cancels out and ../victim.txt remains. The path with a backslash is refused too.
    // linked/new.jpg does not exist yet, so looking at the target file alone would not show that
    // it lies outside.
    const std::vector<Case> cases {
        { "../victim.txt", "delete" },
        { "a/../../victim.txt", "delete" },
        { "a\\b", "upload" },
        { "linked/inside.txt", "delete" },
        { "linked/new.jpg", "upload" },
        { "../x.jpg", "upload" },
    };
    qint64 seq = 0;
    for (const Case &c : cases)
        seedRecord(++seq, c.operation, c.path);
    // The object is really in the store, so a run that accepted the record could download it and
    // leave new.jpg in the outside folder.
    seedObject(QStringLiteral("linked/new.jpg"), "would land outside");
    LogRecorder log;
    const Outcome outcome = pull(-1);
    ASSERT_TRUE(outcome.finished) << outcome.error.toStdString();
    // Refused records are dropped before any transfer is counted, and the run still finishes
    // instead of failing.
    EXPECT_EQ(outcome.progressSignals, 0);
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Skipping change record outside the case")),
        int(cases.size()));
    EXPECT_EQ(fileBytes(galleryBRoot() + QStringLiteral("/victim.txt")), QByteArray("victim"));
    // Compares the whole folder, so it catches both a deleted inside.txt and an added new.jpg.
    EXPECT_EQ(filesIn(outside), (std::map<QString, QByteArray> { { QStringLiteral("inside.txt"), "inside" } }));
    EXPECT_FALSE(QFileInfo::exists(galleryBRoot() + QStringLiteral("/x.jpg")));
}

} // namespace case_asset_synchronizer_test
