#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "ProviderTestSupport.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/CaseFileClaims.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "platform/LMLinuxPlatform.h"
#include "protocol/Transport.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

using namespace cloudtest;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

const QString photoPath = QStringLiteral("thumbnails/RequiredFrontal.jpg");
const QString slotPhoto = QStringLiteral("requiredImages/RequiredFrontal.jpg");

// Larger than one transfer chunk: a held transfer pauses after its first chunk instead of finishing.
QByteArray photoBytes(char seed)
{
    QByteArray bytes(70 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + seed) & 0xff);
    return bytes;
}

struct Record
{
    std::string id;
    std::string operation;
    std::string path;
    qint64 seq = 0;
    std::size_t fieldCount = 0; // besides the outbox entry's id
    bool timestamped = false;
    bool namesEntry = false; // it names the outbox entry it tells of

    bool operator==(const Record &other) const
    {
        return id == other.id && operation == other.operation && path == other.path && seq == other.seq
            && fieldCount == other.fieldCount && timestamped == other.timestamped && namesEntry == other.namesEntry;
    }
};

std::ostream &operator<<(std::ostream &out, const Record &record)
{
    return out << record.id << " " << record.operation << " " << record.path << " seq " << record.seq << " fields "
               << record.fieldCount << (record.timestamped ? " timestamped" : "")
               << (record.namesEntry ? " names its entry" : "");
}

// What the change log holds, each record with the four fields it must have, the id of the outbox entry
// whose transfer it tells of, and nothing else.
Record expectedRecord(qint64 seq, const std::string &operation, const std::string &path, bool namesEntry = true)
{
    return { CaseChangeLog::documentId(seq).toStdString(), operation, path, seq, 4, true, namesEntry };
}

class ProviderTest : public ProviderFixture
{
protected:
    std::vector<Record> records() const
    {
        std::vector<Record> result;
        for (const auto &change : changeRecords()) {
            const MapFieldValue data = change.GetData();
            Record record;
            record.id = change.id();
            record.operation = change.Get("operation").is_string() ? change.Get("operation").string_value() : "";
            record.path = change.Get("path").is_string() ? change.Get("path").string_value() : "";
            record.seq = change.Get("seq").is_integer() ? change.Get("seq").integer_value() : -1;
            const FieldValue entry = change.Get(CaseChangeLog::entryIdField);
            record.namesEntry
                = entry.is_string() && !QUuid::fromString(QString::fromStdString(entry.string_value())).isNull();
            record.fieldCount = data.size() - (data.count(CaseChangeLog::entryIdField) > 0 ? 1 : 0);
            record.timestamped = change.Get("timestamp").is_timestamp();
            result.push_back(record);
        }
        return result;
    }

    // The case document's counter; nullopt when the document or the field is missing.
    std::optional<FieldValue> counter() const
    {
        const auto document = readDocument(caseDocumentPath());
        const MapFieldValue data = document.GetData();
        const auto found = data.find("change_seq");
        if (!document.exists() || found == data.end())
            return std::nullopt;
        return found->second;
    }

    // Back online, and the system tells the program that the network is back.
    void comeOnline() const
    {
        lmcloud::TestApi::setOnline(defaultApp.get(), true);
        auto *platform = qobject_cast<LMLinuxPlatform *>(LMPlatform::instance());
        ASSERT_TRUE(platform);
        platform->setNetworkReachable(false);
        QCoreApplication::sendPostedEvents(platform);
        platform->setNetworkReachable(true);
        QCoreApplication::sendPostedEvents(platform);
    }

    QString outboxText() const
    {
        QFile file(casePath(QStringLiteral("outbox.jsonl")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The case's document as the cloud holds it: its change counter at lastSeq, owned by this user.
    void seedCase(qint64 lastSeq) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(),
                      { { "change_seq", FieldValue::Integer(lastSeq) }, { "owner_uid", FieldValue::String(uid) } }),
            0);
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
    }

    // A record of an upload in the case's change log, dated by the clock of the device that wrote it.
    void seedUpload(qint64 seq, const QString &path, firebase::Timestamp at = firebase::Timestamp::Now()) const
    {
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                      caseDocumentPath() + "/changes/" + CaseChangeLog::documentId(seq).toStdString(),
                      { { "operation", FieldValue::String("upload") }, { "path", FieldValue::String(path.toStdString()) },
                          { "timestamp", FieldValue::Timestamp(at) }, { "seq", FieldValue::Integer(seq) } }),
            0);
    }

    // Another device's photo of the slot is the cloud's record 1; this device's own photo of the slot
    // ("mine") still waits in its outbox, standing on record owedBase; its last pull went up to record 1.
    void givenMyPhotoOwedBesideTheirs(qint64 owedBase) const
    {
        ASSERT_NO_FATAL_FAILURE(seedCase(1));
        ASSERT_NO_FATAL_FAILURE(seedUpload(1, slotPhoto));
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), storagePath(slotPhoto), "theirs"), 0);
        ASSERT_NO_FATAL_FAILURE(writeCaseFile(slotPhoto, "mine"));
        {
            SyncOutbox outbox(caseFolder());
            outbox.enqueueStoragePut(slotPhoto, owedBase);
        }
        CaseAssetSynchronizer::writeLastSyncedSequence(galleryRoot(), caseId, 1);
    }

    // A photo file outside the case, as the person picks one to import.
    QString sourcePhoto(const QByteArray &bytes)
    {
        const QString path = m_sources.filePath(QStringLiteral("photo.jpg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // Everything the provider owes is sent and recorded, and its downloads have ended.
    bool settled(FirebaseCaseDataProvider &provider) const
    {
        return waitForEmptyOutbox() && waitFor(provider.outboxSendsSettled())
            && waitFor(provider.waitForTransfers(30000));
    }

    // The provider kept one photo as a copy in a slot of its own, holding kept in the cloud; an empty kept
    // means that it kept none.
    void expectKeptCopy(const QSignalSpy &copies, const QByteArray &kept) const
    {
        ASSERT_EQ(copies.size(), kept.isEmpty() ? 0 : 1);
        if (kept.isEmpty())
            return;
        const int copyTag = copies.first().at(1).toInt();
        EXPECT_EQ(readObject(QStringLiteral("requiredImages/")
                      + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(copyTag))),
            kept);
    }

private:
    QTemporaryDir m_sources;
};

} // namespace

TEST_F(ProviderTest, TheFrameSetsUpTheCaseFolderWithItsUsersFileStoreRoot)
{
    auto provider = makeProvider();
    EXPECT_EQ(provider->casePath(), galleryRoot() + QLatin1Char('/') + caseId);
    EXPECT_TRUE(QFileInfo(caseFolder()).isDir());
    EXPECT_EQ(provider->remoteDocumentState(), FirebaseCaseDataProvider::DocumentUnknown);
    ASSERT_TRUE(provider->transferManager());
    EXPECT_TRUE(provider->transferManager()->isLocalRootReady());
    EXPECT_EQ(provider->transferManager()->parent(), provider.get());
    // Once the cloud has said that the case was not deleted, an idle flush has nothing to wait for.
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    EXPECT_TRUE(provider->flushPendingWrites(600000).isFinished());
}

TEST_F(ProviderTest, CaseIdsThatAreNotBracedUuidsNameNothing)
{
    const QString braced = QUuid::createUuid().toString(QUuid::WithBraces);
    const QStringList ids { QString(), QStringLiteral("not-a-case"), braced.mid(1, 36), braced.toUpper(),
        braced + QLatin1Char(' '), QStringLiteral("../") + braced, QUuid().toString(QUuid::WithBraces) };
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        LogRecorder log;
        FirebaseCaseDataProvider provider(id);
        EXPECT_EQ(provider.casePath(), QString());
        EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Not a case id")), 1);

        const QFuture<QJsonObject> read = provider.readCaseMetaData();
        ASSERT_TRUE(waitFor(read));
        EXPECT_TRUE(read.result().isEmpty());
        QFuture<void> write = provider.writeCaseMetaData({ { QStringLiteral("firstName"), QStringLiteral("A") } });
        ASSERT_TRUE(waitFor(write));
        EXPECT_THROW(write.waitForFinished(), LMCaseDataError);
        EXPECT_FALSE(provider.writeLocalFile(photoPath, "x"));
        ASSERT_TRUE(waitFor(provider.storeFile(photoPath, "x")));
        const QFuture<void> change = provider.recordFileChange(QStringLiteral("upload"), photoPath);
        ASSERT_TRUE(waitFor(change));
        EXPECT_FALSE(provider.fetchRemoteFileManifest().result().ok);
        // Nothing reached the gallery folder or the cloud.
        EXPECT_TRUE(QDir(galleryRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        if (!id.isEmpty()) {
            EXPECT_FALSE(readDocument("lmx_cases/" + id.toStdString()).exists());
        }
    }
}

TEST_F(ProviderTest, WithoutASignedInUserFilesWaitInTheOutboxForAProviderThatHasOne)
{
    stopDefaultApp();
    startDefaultApp(false);
    {
        LogRecorder log;
        auto provider = makeProvider();
        EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("No signed-in user")), 1);
        // No file-store root: nothing goes to a folder without its user ("lmx_cases//<case>/...").
        EXPECT_FALSE(provider->transferManager()->isLocalRootReady());
        ASSERT_TRUE(waitFor(provider->storeFile(photoPath, "photo")));
        EXPECT_EQ(provider->transferManager()->state(), FirebaseStorageTransferManager::Idle);
    }
    ASSERT_EQ(outboxEntries().size(), 1);
    int code = 0;
    readObject(photoPath, &code);
    EXPECT_EQ(code, firebase::storage::kErrorObjectNotFound);

    ASSERT_TRUE(signIn(defaultApp.get()));
    auto provider = makeProvider();
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(photoPath), QByteArray("photo"));
    EXPECT_EQ(records(), std::vector<Record>({ expectedRecord(1, "upload", photoPath.toStdString()) }));
}

TEST_F(ProviderTest, ConstructionSendsWhatTheOutboxStillHolds)
{
    const QString gone = QStringLiteral("photoIntermediates/RequiredFrontal.jpg");
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), storagePath(gone), "old"), 0);
    writeCaseFile(photoPath, "thumbnail");
    {
        SyncOutbox outbox(caseFolder());
        outbox.enqueueStoragePut(photoPath);
        outbox.enqueueStorageDelete(gone);
    }
    auto provider = makeProvider();
    QSignalSpy uploaded(provider->transferManager(), &FirebaseStorageTransferManager::fileUploaded);
    QSignalSpy deleted(provider->transferManager(), &FirebaseStorageTransferManager::fileDeleted);
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(uploaded.size(), 1);
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(readObject(photoPath), QByteArray("thumbnail"));
    int code = 0;
    readObject(gone, &code);
    EXPECT_EQ(code, firebase::storage::kErrorObjectNotFound);
    std::vector<Record> logged = records();
    ASSERT_EQ(logged.size(), 2u);
    // The two records commit in the order the transfers end.
    std::map<std::string, std::string> operations;
    for (const Record &record : logged)
        operations[record.path] = record.operation;
    EXPECT_EQ(operations,
        (std::map<std::string, std::string> {
            { photoPath.toStdString(), "upload" }, { gone.toStdString(), "delete" } }));
}

TEST_F(ProviderTest, TransferReportsRecordOnceEachAndDownloadsNothing)
{
    auto provider = makeProvider();
    FirebaseStorageTransferManager *transfers = provider->transferManager();
    LogRecorder log;
    // Reports of the queue, as its signals give them: the slots react to each one.
    emit transfers->fileUploaded(photoPath);
    emit transfers->fileUploaded(photoPath);
    emit transfers->fileDownloaded(QStringLiteral("requiredImages/RequiredFrontal.jpg"));
    emit transfers->fileDeleted(QStringLiteral("a.jpg"));
    ASSERT_TRUE(lmtest::waitFor([&] { return records().size() == 3; }, 30000));
    std::vector<Record> logged = records();
    std::vector<std::string> described;
    for (const Record &record : logged)
        described.push_back(record.operation + " " + record.path);
    std::sort(described.begin(), described.end());
    EXPECT_EQ(described,
        std::vector<std::string>(
            { "delete a.jpg", "upload " + photoPath.toStdString(), "upload " + photoPath.toStdString() }));
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("File uploaded: ") + photoPath), 2);
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("File downloaded:")), 1);
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("File deleted: a.jpg")), 1);
    EXPECT_TRUE(outboxEntries().isEmpty());
}

TEST_F(ProviderTest, StoredFilesGoThroughTheOutboxToTheFileStoreAndTheChangeLog)
{
    auto provider = makeProvider();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    const QFuture<void> stored = provider->storeFile(photoPath, photoBytes('p'));
    EXPECT_EQ(outboxText().size(),
        QStringLiteral("{\"baseSequence\":0,\"id\":\"\",\"kind\":\"storage-put\",\"path\":\"\"}\n").size() + 36
            + photoPath.size());
    const QList<SyncOutbox::Entry> entries = outboxEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(outboxText(),
        QStringLiteral("{\"baseSequence\":0,\"id\":\"%1\",\"kind\":\"storage-put\",\"path\":\"%2\"}\n")
            .arg(entries[0].id, photoPath));
    EXPECT_FALSE(stored.isFinished());

    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(waitFor(stored));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(photoPath), photoBytes('p'));
    EXPECT_EQ(records(), std::vector<Record>({ expectedRecord(1, "upload", photoPath.toStdString()) }));
    EXPECT_EQ(counter()->integer_value(), 1);

    // Files that stay local: no outbox entry, no transfer.
    for (const QString &local : { QStringLiteral("caseInfo.dat"), QStringLiteral("{a}.SCENE") }) {
        ASSERT_TRUE(provider->storeFile(local, "local").isFinished());
        EXPECT_TRUE(QFileInfo::exists(casePath(local)));
    }
    EXPECT_TRUE(outboxEntries().isEmpty());

    // A removal: the local file first, then the cloud copy, recorded as a delete.
    ASSERT_TRUE(waitFor(provider->deleteFile(photoPath)));
    EXPECT_FALSE(QFileInfo::exists(casePath(photoPath)));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(records(),
        std::vector<Record>({ expectedRecord(1, "upload", photoPath.toStdString()),
            expectedRecord(2, "delete", photoPath.toStdString()) }));
}

TEST_F(ProviderTest, AnOutboxEntryGoesOnlyOnceItsTransferIsRecorded)
{
    auto provider = makeProvider();
    // The record fails: the entry stays for the next drain, which sends and records the file.
    lmcloud::TestApi::failNext(
        defaultApp.get(), lmcloud::Op::TxGet, caseDocumentPath() + "/changes/*", 14);
    LogRecorder log;
    ASSERT_TRUE(waitFor(provider->storeFile(photoPath, "first")));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return log.countContaining(QStringLiteral("lmx"), QStringLiteral("Failed to record file change:")); },
        30000));
    EXPECT_EQ(outboxEntries().size(), 1);
    EXPECT_TRUE(records().empty());
    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(records(), std::vector<Record>({ expectedRecord(1, "upload", photoPath.toStdString()) }));

    // A newer request for the path, made while the finished transfer is being recorded, keeps its entry.
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    provider->storeFile(photoPath, photoBytes('o'));
    const QString older = outboxEntries().value(0).id;
    emit provider->transferManager()->fileUploaded(photoPath);
    provider->storeFile(photoPath, photoBytes('n'));
    const QString newer = outboxEntries().value(0).id;
    ASSERT_NE(older, newer);
    ASSERT_TRUE(waitFor(provider->recordFileChange(QStringLiteral("upload"), QStringLiteral("other.jpg"))));
    ASSERT_EQ(records().size(), 3u);
    ASSERT_EQ(outboxEntries().size(), 1);
    EXPECT_EQ(outboxEntries()[0].id, newer);
    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(photoPath), photoBytes('n'));
}

TEST_F(ProviderTest, StopSyncEndsTheTransfersAndKeepsTheirEntriesForTheNextDrain)
{
    auto provider = makeProvider();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    std::vector<QFuture<void>> stored;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("requiredImages/user_photo_%1.jpg").arg(100 + i);
        stored.push_back(provider->storeFile(path, photoBytes(char(i))));
    }
    provider->stopSync();
    // The two queued ones end at once, the four in flight when their transfers report back.
    EXPECT_TRUE(stored[4].isFinished());
    EXPECT_TRUE(stored[5].isFinished());
    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    for (const QFuture<void> &future : stored)
        ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(outboxEntries().size(), 6);
    EXPECT_TRUE(records().empty());

    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(records().size(), 6u);
}

TEST_F(ProviderTest, ChangeRecordsTakeTheNextNumberOfTheCaseCounter)
{
    struct Case
    {
        const char *name;
        std::optional<MapFieldValue> caseDocument; // nullopt: none
        std::vector<qint64> existingRecords; // stored under their own numbers, behind the counter
        qint64 counterAfter;
        const char *recordId;
    };
    const MapFieldValue otherFields { { "firstName", FieldValue::String("Ada") },
        { "owner_uid", FieldValue::String("") } };
    const auto withCounter = [&](FieldValue value) {
        MapFieldValue fields = otherFields;
        fields["change_seq"] = value;
        return fields;
    };
    const std::vector<Case> cases {
        { "no case document", std::nullopt, {}, 1, "00001" },
        { "no counter", otherFields, {}, 1, "00001" },
        { "counter 41", withCounter(FieldValue::Integer(41)), {}, 42, "00042" },
        { "counter 99999", withCounter(FieldValue::Integer(99999)), {}, 100000, "100000" },
        { "counter as a whole double", withCounter(FieldValue::Double(41.0)), {}, 42, "00042" },
        // A counter that cannot be raised, or lags behind the log, continues after the log's last record.
        { "counter as text", withCounter(FieldValue::String("41")), {}, 1, "00001" },
        { "counter as a fraction", withCounter(FieldValue::Double(41.5)), { 3, 7 }, 8, "00008" },
        { "next record taken", withCounter(FieldValue::Integer(4)), { 5, 6, 9 }, 10, "00010" },
        { "counter at the largest number", withCounter(FieldValue::Integer(std::numeric_limits<qint64>::max())), {}, 1,
            "00001" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        if (c.caseDocument) {
            MapFieldValue fields = *c.caseDocument;
            fields["owner_uid"] = FieldValue::String(uid);
            ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(), fields), 0);
        }
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
        for (const qint64 seq : c.existingRecords)
            ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(),
                          caseDocumentPath() + "/changes/" + CaseChangeLog::documentId(seq).toStdString(),
                          { { "seq", FieldValue::Integer(seq) } }),
                0);
        auto provider = makeProvider();
        LogRecorder log;
        ASSERT_TRUE(waitFor(provider->recordFileChange(QStringLiteral("upload"), photoPath)));

        const auto document = readDocument(caseDocumentPath());
        EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Failed to record file change:")), 0);
        ASSERT_TRUE(counter().has_value());
        EXPECT_TRUE(counter()->is_integer());
        EXPECT_EQ(counter()->integer_value(), c.counterAfter);
        const std::vector<Record> logged = records();
        ASSERT_EQ(logged.size(), c.existingRecords.size() + 1);
        // A change recorded on its own tells of no outbox entry.
        EXPECT_EQ(logged.back(), expectedRecord(c.counterAfter, "upload", photoPath.toStdString(), false));
        EXPECT_EQ(logged.back().id, c.recordId);
        // The merge keeps the document's other fields; a new document holds the counter and its owner.
        const MapFieldValue data = document.GetData();
        EXPECT_EQ(data.size(), c.caseDocument ? 3u : 2u);
        EXPECT_EQ(data.at("owner_uid").string_value(), uid);
        if (c.caseDocument) {
            EXPECT_EQ(data.at("firstName").string_value(), "Ada");
        }
    }
}

TEST_F(ProviderTest, RecordsPastFiveDigitsStillReadInSequenceOrder)
{
    ASSERT_NO_FATAL_FAILURE(seedCase(99998));
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->recordFileChange(QStringLiteral("upload"), QStringLiteral("a.jpg"))));
    ASSERT_TRUE(waitFor(provider->recordFileChange(QStringLiteral("delete"), QStringLiteral("a.jpg"))));
    EXPECT_EQ(records(),
        std::vector<Record>({ expectedRecord(99999, "upload", "a.jpg", false), expectedRecord(100000, "delete", "a.jpg", false) }));
    const QFuture<FbResult<QSet<QString>>> manifest = provider->fetchRemoteFileManifest();
    ASSERT_TRUE(waitFor(manifest));
    ASSERT_TRUE(manifest.result().ok);
    EXPECT_TRUE(manifest.result().value.isEmpty());
}

TEST_F(ProviderTest, PermissionFailuresOfARecordAreRepeatedOnceAfterARefresh)
{
    struct Case
    {
        const char *name;
        bool refreshInstalled;
        int failures;
        int refreshes;
        bool recorded;
    };
    const std::vector<Case> cases {
        { "no refresh function", false, 1, 0, false },
        { "refreshed, then written", true, 1, 1, true },
        { "refreshed, refused again", true, 2, 1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        int refreshes = 0;
        FbPermissionRetry::refreshFn() = nullptr;
        if (c.refreshInstalled) {
            FbPermissionRetry::refreshFn() = [&refreshes] {
                ++refreshes;
                return QtFuture::makeReadyFuture(true);
            };
        }
        auto provider = makeProvider();
        lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxGet, caseDocumentPath(), 7, c.failures);
        LogRecorder log;
        ASSERT_TRUE(waitFor(provider->recordFileChange(QStringLiteral("upload"), photoPath)));
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(records().size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Failed to record file change:")),
            c.recorded ? 0 : 1);
    }
}

TEST_F(ProviderTest, TwoDevicesRecordingAtOnceTakeConsecutiveNumbers)
{
    ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
    std::unique_ptr<firebase::App> second = secondDevice();
    // Transaction functions may run more than once: a rerun must leave no trace.
    lmcloud::TestApi::runTransactionsTwice(second.get(), true);
    std::vector<firebase::Future<qint64>> writes;
    for (int i = 0; i < 6; ++i) {
        firebase::App *device = i % 2 ? second.get() : app.get();
        writes.push_back(CaseChangeLog::record(*firebase::firestore::Firestore::GetInstance(device), caseId,
            QStringLiteral("upload"), QStringLiteral("file%1.jpg").arg(i)));
    }
    for (const auto &write : writes) {
        ASSERT_TRUE(await(write));
        EXPECT_EQ(write.error(), 0) << write.error_message();
    }
    std::vector<Record> logged = records();
    ASSERT_EQ(logged.size(), 6u);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].seq, qint64(i + 1));
        EXPECT_EQ(logged[i].id, CaseChangeLog::documentId(qint64(i + 1)).toStdString());
        paths.insert(logged[i].path);
    }
    EXPECT_EQ(paths.size(), 6u);
    EXPECT_EQ(counter()->integer_value(), 6);
}

TEST_F(ProviderTest, TheManifestFoldsTheLogInSequenceOrder)
{
    struct Change
    {
        qint64 seq;
        std::optional<std::string> operation; // nullopt: no field
        std::optional<FieldValue> path; // nullopt: no field
    };
    const auto text = [](const char *value) { return std::optional<FieldValue>(FieldValue::String(value)); };
    struct Case
    {
        const char *name;
        std::vector<Change> changes;
        QSet<QString> manifest;
    };
    const std::vector<Case> cases {
        { "upload, delete, upload",
            { { 1, "upload", text("a.jpg") }, { 2, "delete", text("a.jpg") }, { 3, "upload", text("a.jpg") } },
            { QStringLiteral("a.jpg") } },
        { "the delete last",
            { { 1, "upload", text("a.jpg") }, { 2, "upload", text("a.jpg") }, { 3, "delete", text("a.jpg") } }, {} },
        { "leading separators", { { 1, "upload", text("//a/b.jpg") }, { 2, "upload", text("\\/c.jpg") } },
            { QStringLiteral("a/b.jpg"), QStringLiteral("c.jpg") } },
        { "separators only, no path, a number",
            { { 1, "upload", text("/\\/") }, { 2, "upload", std::nullopt }, { 3, "upload", FieldValue::Integer(4) } },
            {} },
        { "other operations upload", { { 1, "Delete", text("a.jpg") }, { 2, std::nullopt, text("b.jpg") } },
            { QStringLiteral("a.jpg"), QStringLiteral("b.jpg") } },
        // Ids sort "100000" before "99999"; the fold follows "seq".
        { "past five digits", { { 99999, "upload", text("a.jpg") }, { 100000, "delete", text("a.jpg") } }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
        for (const Change &change : c.changes) {
            MapFieldValue fields { { "seq", FieldValue::Integer(change.seq) },
                { "timestamp", FieldValue::Timestamp(firebase::Timestamp::Now()) } };
            if (change.operation)
                fields["operation"] = FieldValue::String(*change.operation);
            if (change.path)
                fields["path"] = *change.path;
            ASSERT_EQ(
                lmcloud::TestApi::seedDocument(app.get(),
                    caseDocumentPath() + "/changes/" + CaseChangeLog::documentId(change.seq).toStdString(), fields),
                0);
        }
        auto provider = makeProvider();
        const QFuture<FbResult<QSet<QString>>> manifest = provider->fetchRemoteFileManifest();
        ASSERT_TRUE(waitFor(manifest));
        ASSERT_TRUE(manifest.result().ok) << manifest.result().errorMessage.toStdString();
        EXPECT_EQ(manifest.result().value, c.manifest);
    }

    auto provider = makeProvider();
    lmcloud::TestApi::setOnline(defaultApp.get(), false);
    const QFuture<FbResult<QSet<QString>>> offline = provider->fetchRemoteFileManifest();
    ASSERT_TRUE(waitFor(offline));
    EXPECT_FALSE(offline.result().ok);
    EXPECT_EQ(offline.result().errorCode, 14);
    lmcloud::TestApi::setOnline(defaultApp.get(), true);
}

// A device's clock says nothing about another's: a send is recorded only by the record that names its own
// outbox entry, and a claim lapses only once this device has seen it unchanged for the claim's lifetime.
TEST_F(ProviderTest, AStoppedSendCountsAsRecordedOnlyByTheRecordOfItsOwnEntry)
{
    struct Case
    {
        const char *name;
        bool recordNamesTheEntry;
        QByteArray cloudAfter;
        std::size_t recordsAfter;
    };
    const std::vector<Case> cases {
        // Another device's record, dated after this device sent (its clock ahead): the file is still owed.
        { "another device's later record", false, "mine", 2 },
        { "its own record", true, "theirs", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_NO_FATAL_FAILURE(seedCase(1));
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), storagePath(photoPath), "theirs"), 0);
        writeCaseFile(photoPath, "mine");
        QString entryId;
        {
            SyncOutbox outbox(caseFolder());
            outbox.enqueueStoragePut(photoPath, 1);
            entryId = outbox.entries().constLast().id;
            outbox.markSent(entryId, QDateTime::currentMSecsSinceEpoch() - 60 * 60 * 1000);
        }
        MapFieldValue record { { "operation", FieldValue::String("upload") },
            { "path", FieldValue::String(photoPath.toStdString()) },
            { "timestamp", FieldValue::Timestamp(firebase::Timestamp::Now()) }, { "seq", FieldValue::Integer(1) } };
        if (c.recordNamesTheEntry)
            record.emplace(CaseChangeLog::entryIdField, FieldValue::String(entryId.toStdString()));
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath() + "/changes/00001", record), 0);

        auto provider = makeProvider();
        ASSERT_TRUE(waitForEmptyOutbox());
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        EXPECT_EQ(readObject(photoPath), c.cloudAfter);
        EXPECT_EQ(records().size(), c.recordsAfter);
    }
}

// A file this device downloaded is no local change, whatever its time says; one whose content differs
// from its download is, also when its time is older than the cloud's record. Such a change stands on the
// download, so a newer version another device sent meanwhile stays and the change is kept beside it. A
// provider made offline repairs once the network is back.
TEST_F(ProviderTest, TheStartRepairTellsALocalChangeByWhatTheFileHolds)
{
    struct Case
    {
        const char *name;
        QByteArray local;
        qint64 fileAgeMs; // negative: ahead of this clock, as a device whose clock runs ahead dates it
        bool newerElsewhere; // another device sent a newer version this copy never pulled
        bool offlineAtStart;
        QByteArray cloudAfter;
        QByteArray localAfter; // an unchanged copy waits for the next pull
        QByteArray keptAsCopy; // empty: no copy
    };
    const qint64 day = 24 * 60 * 60 * 1000;
    const std::vector<Case> cases {
        { "downloaded, dated after the newer record", "downloaded", -day, true, false, "newer", "downloaded", {} },
        { "changed here after its download, dated before it", "edited here", day, false, false, "edited here",
            "edited here", {} },
        { "changed here, a newer version elsewhere", "edited here", day, true, false, "newer", "newer",
            "edited here" },
        { "offline at start, changed here", "edited here", -day, false, true, "edited here", "edited here", {} },
        { "offline at start, downloaded", "downloaded", -day, true, true, "newer", "downloaded", {} },
        { "offline at start, changed here, a newer version elsewhere", "edited here", day, true, true, "newer",
            "newer", "edited here" },
    };
    const QString lacking = QStringLiteral("photoIntermediates/RequiredFrontal.jpg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_NO_FATAL_FAILURE(seedCase(c.newerElsewhere ? 3 : 2));
        // This device downloaded the first version; since then another device sent a file this copy lacks
        // and, in some cases, a newer version (its record dated by its own clock, well behind this file's
        // time).
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto at = [](qint64 ms) { return firebase::Timestamp(ms / 1000, 0); };
        ASSERT_NO_FATAL_FAILURE(seedUpload(1, slotPhoto, at(now - 2 * day)));
        ASSERT_NO_FATAL_FAILURE(seedUpload(2, lacking, at(now - day)));
        if (c.newerElsewhere) {
            ASSERT_NO_FATAL_FAILURE(seedUpload(3, slotPhoto, at(now - day)));
        }
        ASSERT_EQ(
            lmcloud::TestApi::seedObject(app.get(), storagePath(slotPhoto), c.newerElsewhere ? "newer" : "downloaded"),
            0);
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), storagePath(lacking), "intermediate"), 0);
        writeCaseFile(slotPhoto, "downloaded");
        CaseAssetSynchronizer::writeSyncedContent(
            galleryRoot(), caseId, slotPhoto, CaseAssetSynchronizer::contentDigestOf(casePath(slotPhoto)));
        CaseAssetSynchronizer::writeLastSyncedSequence(galleryRoot(), caseId, 1);
        writeCaseFile(slotPhoto, c.local);
        QFile file(casePath(slotPhoto));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(now - c.fileAgeMs), QFileDevice::FileModificationTime));
        file.close();

        if (c.offlineAtStart)
            lmcloud::TestApi::setOnline(defaultApp.get(), false);
        auto provider = makeProvider();
        QSignalSpy copies(provider.get(), &LMAbstractCaseDataProvider::photoKeptAsCopy);
        if (c.offlineAtStart) {
            ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
            EXPECT_FALSE(QFileInfo::exists(casePath(lacking)));
            EXPECT_EQ(readObject(slotPhoto), c.newerElsewhere ? "newer" : "downloaded");
            ASSERT_NO_FATAL_FAILURE(comeOnline());
        }
        // The repair brings back the file the copy lacks in the same pass that looks at the others.
        ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(casePath(lacking)); }, 30000));
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(readObject(slotPhoto), c.cloudAfter);
        QFile held(casePath(slotPhoto));
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        EXPECT_EQ(held.readAll(), c.localAfter);
        ASSERT_NO_FATAL_FAILURE(expectKeptCopy(copies, c.keptAsCopy));
    }
}

// A change of a file whose earlier change is still owed stands on what that one stood on: the pull kept
// the owed file when it went past another device's newer version, so that version stays.
TEST_F(ProviderTest, AChangeOfAFileStillOwedStandsOnTheOwedChangesBase)
{
    struct Case
    {
        const char *name;
        qint64 owedBase; // the record the owed change stood on
        bool deletes; // the second change deletes the photo instead of replacing it
        QByteArray cloudAfter; // empty: gone
        QByteArray localAfter; // empty: gone
        QByteArray keptAsCopy; // empty: no copy
    };
    const std::vector<Case> cases {
        { "replaced, the owed change older than theirs", 0, false, "theirs", "theirs", "mine again" },
        { "deleted, the owed change older than theirs", 0, true, "theirs", "theirs", {} },
        { "replaced, the owed change on theirs", 1, false, "mine again", "mine again", {} },
        { "deleted, the owed change on theirs", 1, true, {}, {}, {} },
    };
    const QString source = sourcePhoto("mine again");
    ASSERT_FALSE(source.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        // This device's photo, still owed; a pull went past the other device's record and kept it.
        ASSERT_NO_FATAL_FAILURE(givenMyPhotoOwedBesideTheirs(c.owedBase));

        lmcloud::TestApi::setOnline(defaultApp.get(), false);
        auto provider = makeProvider();
        QSignalSpy copies(provider.get(), &LMAbstractCaseDataProvider::photoKeptAsCopy);
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        if (c.deletes) {
            ASSERT_TRUE(waitFor(provider->removeCasePhoto(RequiredFrontal)));
        } else {
            ASSERT_TRUE(waitFor(provider->setCasePhoto(source, RequiredFrontal)));
        }
        ASSERT_NO_FATAL_FAILURE(comeOnline());
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(readObject(slotPhoto), c.cloudAfter);
        QFile held(casePath(slotPhoto));
        EXPECT_EQ(held.open(QIODevice::ReadOnly) ? held.readAll() : QByteArray(), c.localAfter);
        ASSERT_NO_FATAL_FAILURE(expectKeptCopy(copies, c.keptAsCopy));
    }
}

// A device that gave way to another device's photo and never received it (its download failed) makes its
// next change of the slot before that version, also after a restart: the other photo stays until this
// device holds it.
TEST_F(ProviderTest, AChangeMadeBeforeTheVersionItGaveWayToArrivedGivesWayAgain)
{
    struct Case
    {
        const char *name;
        bool restarted; // the change is made by the next provider of the case
        bool arrived; // the version given way to arrives before the change
        QByteArray cloudAfter;
        QByteArray keptAsCopy; // empty: no copy
    };
    const std::vector<Case> cases {
        { "never arrived", false, false, "theirs", "mine again" },
        { "never arrived, after a restart", true, false, "theirs", "mine again" },
        { "arrived after a restart", true, true, "mine again", {} },
    };
    const QString source = sourcePhoto("mine again");
    ASSERT_FALSE(source.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        // This device's photo, made before the other device's and still owed: it gives way, and the
        // other photo's download fails, every try.
        ASSERT_NO_FATAL_FAILURE(givenMyPhotoOwedBesideTheirs(0));
        lmcloud::TestApi::failNext(
            defaultApp.get(), lmcloud::Op::ObjectGet, storagePath(slotPhoto), lmcloud::kObjectUnreachable, 4);
        auto provider = makeProvider();
        ASSERT_TRUE(settled(*provider));
        ASSERT_FALSE(QFileInfo::exists(casePath(slotPhoto)));

        if (c.restarted) {
            provider.reset();
            if (!c.arrived)
                lmcloud::TestApi::setOnline(defaultApp.get(), false);
            provider = makeProvider();
            // Online, its repair brings back the file the folder lacks.
            if (c.arrived) {
                ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(casePath(slotPhoto)); }, 30000));
            }
            ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        } else {
            lmcloud::TestApi::setOnline(defaultApp.get(), false);
        }
        QSignalSpy copies(provider.get(), &LMAbstractCaseDataProvider::photoKeptAsCopy);
        ASSERT_TRUE(waitFor(provider->setCasePhoto(source, RequiredFrontal)));
        ASSERT_NO_FATAL_FAILURE(comeOnline());
        ASSERT_TRUE(settled(*provider));
        EXPECT_EQ(readObject(slotPhoto), c.cloudAfter);
        ASSERT_NO_FATAL_FAILURE(expectKeptCopy(copies, c.keptAsCopy));
    }
}

TEST(CaseFileClaimsTest, AnotherDevicesClaimLapsesOnlyAfterThisDeviceSawItUnchangedForItsLifetime)
{
    constexpr qint64 lifetime = CaseFileClaims::claimLifetimeMs;
    struct Sighting
    {
        const char *device;
        qint64 at; // the claim's "at", the other device's clock
        qint64 nowMs; // this device's clock
        bool lapsed;
    };
    struct Case
    {
        const char *name;
        std::vector<Sighting> sightings;
    };
    const std::vector<Case> cases {
        // Its "at" lies days behind this clock: fresh all the same until seen for a lifetime here.
        { "dated long ago", { { "b", 1000, 10 * lifetime, false }, { "b", 1000, 11 * lifetime - 1, false },
                                { "b", 1000, 11 * lifetime, true } } },
        // Dated days ahead of this clock: it still lapses.
        { "dated far ahead", { { "b", 100 * lifetime, 5, false }, { "b", 100 * lifetime, 5 + lifetime, true } } },
        // Claimed again (a new "at", or another device): seen afresh.
        { "claimed again", { { "b", 1, 0, false }, { "b", 2, lifetime, false }, { "c", 2, 2 * lifetime - 1, false },
                               { "c", 2, 3 * lifetime, true } } },
        // This clock went back: the sighting starts again.
        { "this clock turned back", { { "b", 1, 5 * lifetime, false }, { "b", 1, lifetime, false },
                                        { "b", 1, 2 * lifetime, true } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaseFileClaims::Sightings sightings;
        for (const Sighting &sighting : c.sightings)
            EXPECT_EQ(sightings.lapsed("thumbnails/a.jpg", sighting.device, sighting.at, sighting.nowMs), sighting.lapsed)
                << sighting.nowMs;
    }
}
