// The provider's sends of case files: the claim of a file's path, the look at its change log that tells
// whether another device changed it meanwhile, the transfer, and what happens when this device gives way;
// and the repair of the case folder when a provider starts.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMCaseFile.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/CaseFileClaims.h"
#include "cloud/FbBridge.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMOwnedSingleShot.h"
#include "platform/LMPrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using firebase::firestore::QuerySnapshot;

// The file's own names, apart from those of the other sources in its unity batch.
namespace provider_file_sends {

const QLatin1String photoFolder("requiredImages/");
const QLatin1String deleteOperation("delete");
const QLatin1String deviceKeyFile("cloud_cache/device");
// Tags of extra photos lie far above those the user's own additions take.
constexpr int firstExtraPhotoTag = 1000000;
constexpr int extraPhotoTagRange = 1000000000;
constexpr int thumbnailSide = 256;

bool isCasePhoto(const QString &path)
{
    return path.startsWith(photoFolder) && path.count(QLatin1Char('/')) == 1
        && path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

// The slot a photo file belongs to: the inverse of LMAbstractCaseDataProvider::photoFileName.
std::optional<int> slotOfPhotoFile(const QString &fileName)
{
    for (int slot = RequiredFrontal; slot <= OptionalRightProfile; ++slot) {
        if (LMAbstractCaseDataProvider::photoFileName(RequiredImageType(slot)) == fileName)
            return slot;
    }
    static const QLatin1String userPrefix("user_photo_");
    if (fileName.startsWith(userPrefix) && fileName.endsWith(QLatin1String(".jpg"))) {
        bool isNumber = false;
        const int tag = fileName.mid(userPrefix.size(), fileName.size() - userPrefix.size() - 4).toInt(&isNumber);
        if (isNumber)
            return tag;
    }
    return std::nullopt;
}

qint64 millisecondsOf(const FieldValue &timestamp)
{
    if (!timestamp.is_timestamp())
        return 0;
    const firebase::Timestamp time = timestamp.timestamp_value();
    return time.seconds() * 1000 + time.nanoseconds() / 1000000;
}

FirebaseCaseDataProvider::LogRecord recordOf(const DocumentSnapshot &change)
{
    FirebaseCaseDataProvider::LogRecord record;
    const FieldValue seq = change.Get("seq");
    record.sequence = seq.is_integer() ? seq.integer_value() : seq.is_double() ? qint64(seq.double_value()) : 0;
    const FieldValue operation = change.Get("operation");
    record.operation = operation.is_string() ? QString::fromStdString(operation.string_value()) : QString();
    record.timestampMs = millisecondsOf(change.Get("timestamp"));
    const FieldValue entryId = change.Get(CaseChangeLog::entryIdField);
    record.entryId = entryId.is_string() ? QString::fromStdString(entryId.string_value()) : QString();
    return record;
}

QList<FirebaseCaseDataProvider::LogRecord> recordsOf(const QuerySnapshot &changes)
{
    QList<FirebaseCaseDataProvider::LogRecord> records;
    for (const DocumentSnapshot &change : changes.documents())
        records.append(recordOf(change));
    std::sort(records.begin(), records.end(),
        [](const auto &left, const auto &right) { return left.sequence < right.sequence; });
    return records;
}

// The latest record of each path, its leading separators dropped, as the manifest folds the log.
QMap<QString, FirebaseCaseDataProvider::LogRecord> latestRecordsOf(const QuerySnapshot &changes)
{
    QMap<QString, FirebaseCaseDataProvider::LogRecord> latest;
    for (const DocumentSnapshot &change : changes.documents()) {
        const FieldValue pathValue = change.Get("path");
        if (!pathValue.is_string())
            continue;
        QString path = QString::fromStdString(pathValue.string_value());
        while (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        if (path.isEmpty())
            continue;
        const FirebaseCaseDataProvider::LogRecord record = recordOf(change);
        const auto known = latest.constFind(path);
        if (known == latest.constEnd() || known->sequence < record.sequence)
            latest.insert(path, record);
    }
    return latest;
}

bool isDelete(const FirebaseCaseDataProvider::LogRecord &record)
{
    return record.operation == deleteOperation;
}

// A server that answers while its database is down (or restarts under it) fails a request with an
// internal error, or aborts its transaction; and nothing else would ask for the send again while the
// server stays in reach. A refusal (a deleted case, say) is not tried again.
bool isPassingFailure(int errorCode)
{
    switch (errorCode) {
    case firebase::firestore::kErrorUnavailable:
    case firebase::firestore::kErrorDeadlineExceeded:
    case firebase::firestore::kErrorInternal:
    case firebase::firestore::kErrorAborted:
    case firebase::firestore::kErrorUnknown:
        return true;
    default:
        return false;
    }
}

} // namespace provider_file_sends

using namespace provider_file_sends;

void FirebaseCaseDataProvider::retrySendLater(const QString &path)
{
    constexpr int firstDelayMs = 1000;
    constexpr int longestDelayMs = 30000;
    if (m_sendsToRetry.contains(path) || isDeletedInCloud())
        return;
    m_sendsToRetry.insert(path);
    const int tries = m_sendRetries.value(path);
    m_sendRetries.insert(path, tries + 1);
    const int delay = std::min(longestDelayMs, firstDelayMs << std::min(tries, 5));
    lmOwnedSingleShot(this, delay, [this, path, generation = m_sendGeneration] {
        m_sendsToRetry.remove(path);
        if (generation != m_sendGeneration || !m_outbox || m_outbox->indexOfStorageEntry(path) < 0
            || isDeletedInCloud() || !isItsUserSignedIn())
            return;
        // Sent again meanwhile (the network came back, say), or its record is under way.
        if (isStorageEntryUnderWay(m_outbox->entries().at(m_outbox->indexOfStorageEntry(path))))
            return;
        sendStorageEntry(path);
    });
}

void FirebaseCaseDataProvider::retrySendLaterAfter(const QString &path, int errorCode)
{
    if (isPassingFailure(errorCode))
        retrySendLater(path);
}

void FirebaseCaseDataProvider::retryDrainLater()
{
    constexpr int firstDelayMs = 1000;
    constexpr int longestDelayMs = 30000;
    if (m_drainToRetry || isDeletedInCloud())
        return;
    m_drainToRetry = true;
    const int delay = std::min(longestDelayMs, firstDelayMs << std::min(m_drainRetries++, 5));
    lmOwnedSingleShot(this, delay, [this, generation = m_sendGeneration] {
        m_drainToRetry = false;
        if (generation == m_sendGeneration)
            drainOutbox(false);
    });
}

void FirebaseCaseDataProvider::retryDrainLaterAfter(int errorCode)
{
    if (isPassingFailure(errorCode))
        retryDrainLater();
}

QString FirebaseCaseDataProvider::deviceKeyOf(const QString &galleryRoot)
{
    if (galleryRoot.isEmpty())
        return {};
    const QString path = QDir(galleryRoot).filePath(deviceKeyFile);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromLatin1(existing.readAll()).trimmed();
        if (!QUuid::fromString(key).isNull())
            return key;
    }
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    makePrivateFolder(QFileInfo(path).absolutePath());
    AtomicFileReplacement file(path);
    if (!file.open() || !file.write(key.toLatin1()) || !file.commit())
        qCWarning(lmxLoggingCategory).noquote() << "Could not keep this device's key in" << path;
    return key;
}

int FirebaseCaseDataProvider::extraPhotoTag(const QString &entryId)
{
    return firstExtraPhotoTag + int(qHash(entryId, 0) % size_t(extraPhotoTagRange));
}

qint64 FirebaseCaseDataProvider::logPositionOf(const QString &path) const
{
    if (!hasCaseFolder() || lastSeqMarkerRoot().isEmpty())
        return -1;
    const qint64 marker = CaseAssetSynchronizer::readLastSyncedSequence(lastSeqMarkerRoot(), m_caseId);
    return std::max(marker, m_ownRecordOfPath.value(path, -1));
}

qint64 FirebaseCaseDataProvider::changeBaseOf(const QString &path) const
{
    if (!hasCaseFolder() || lastSeqMarkerRoot().isEmpty())
        return -1;
    // Without a marker no pull of the case has finished here: the change stands on none of the log's
    // records, and every record another device made is news to it. Nor does it stand on a record whose
    // version never arrived here (the pull kept this device's file, which then gave way).
    qint64 base = std::max<qint64>(0, logPositionOf(path));
    const auto unheld = m_unheldRecords.constFind(path);
    if (unheld != m_unheldRecords.constEnd())
        base = std::min(base, unheld.value() - 1);
    // Nor, while an earlier change of the path is still owed, on a record a pull went past meanwhile: the
    // pull kept the owed file, so what the folder holds still stands on that change's base.
    const int owed = m_outbox ? m_outbox->indexOfStorageEntry(path) : -1;
    if (owed >= 0 && m_outbox->entries().at(owed).baseSequence >= 0)
        base = std::min(base, m_outbox->entries().at(owed).baseSequence);
    return base;
}

QFuture<void> FirebaseCaseDataProvider::sendStorageEntry(const QString &path)
{
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!m_outbox || m_outbox->indexOfStorageEntry(path) < 0 || !m_transferManager || !firestore
        || !m_caseDocument.is_valid() || isDeletedInCloud() || !isItsUserSignedIn())
        return QtFuture::makeReadyFuture();
    const SyncOutbox::Entry entry = m_outbox->entries().at(m_outbox->indexOfStorageEntry(path));
    // An upload or delete of the path under way takes the new request over: it runs again with what the
    // file holds now.
    if (m_transferManager->isSending(path)) {
        return boolToVoid(entry.kind == SyncOutbox::StoragePut ? m_transferManager->upload(path)
                                                               : m_transferManager->remove(path),
            this);
    }
    // A send still claiming or looking at the log transfers the file as it is when it gets there.
    if (const auto running = m_fileSends.constFind(path); running != m_fileSends.constEnd()) {
        // Asked again (the network came back, say) while its claim may still fail: a claim that fails
        // is followed by another try at once.
        m_sendsAskedAgain.insert(path);
        return running.value()->waiter();
    }
    auto done = std::make_shared<FileSend>();
    m_fileSends.insert(path, done);
    trackOutboxSend(done->waiter());
    const QFuture<FbResult<int>> claimed = FbBridge::convert(
        CaseFileClaims::claim(*firestore, m_caseId, path, m_deviceKey, m_device.nowMs(), m_claimSightings),
        this, [](const int &outcome) { return outcome; });
    lmBindContinuation(this, claimed, [this, path, done, generation = m_sendGeneration](const FbResult<int> &claim) {
        if (generation != m_sendGeneration)
            return;
        if (!claim.ok) {
            qCWarning(lmxLoggingCategory).noquote() << "Could not claim" << path << "for sending:" << claim.errorMessage;
            onCloudRefusal(claim.errorCode);
            endFileSend(path, done);
            if (m_sendsAskedAgain.remove(path)) {
                trackOutboxSend(sendStorageEntry(path));
                return;
            }
            // Out of reach, the send is tried again a little later (and at once when the network returns),
            // as a transfer is.
            retrySendLaterAfter(path, claim.errorCode);
            return;
        }
        m_sendsAskedAgain.remove(path);
        if (claim.value == CaseFileClaims::HeldElsewhere) {
            qCWarning(lmxLoggingCategory).noquote() << "Another device is sending" << path << "now; its copy stays";
            giveWayToCloud(path, std::nullopt, false);
            endFileSend(path, done);
            return;
        }
        checkFileAgainstLog(path, done);
    });
    return done->waiter();
}

void FirebaseCaseDataProvider::checkFileAgainstLog(const QString &path, const std::shared_ptr<FileSend> &done)
{
    const QFuture<FbResult<QList<LogRecord>>> log = FbBridge::convert(
        m_caseDocument.Collection("changes").WhereEqualTo("path", FieldValue::String(path.toStdString())).Get(), this,
        &recordsOf);
    lmBindContinuation(this, log, [this, path, done, generation = m_sendGeneration](const FbResult<QList<LogRecord>> &records) {
        if (generation != m_sendGeneration)
            return;
        if (!records.ok) {
            // The claim stays this device's: the next try takes it up again.
            qCWarning(lmxLoggingCategory).noquote() << "Could not read the change log of" << path << ":"
                                                    << records.errorMessage;
            onCloudRefusal(records.errorCode);
            endFileSend(path, done);
            retrySendLaterAfter(path, records.errorCode);
            return;
        }
        const int index = m_outbox ? m_outbox->indexOfStorageEntry(path) : -1;
        if (index < 0) {
            releaseClaim(path);
            endFileSend(path, done);
            return;
        }
        const SyncOutbox::Entry entry = m_outbox->entries().at(index);
        const std::optional<LogRecord> latest
            = records.value.isEmpty() ? std::nullopt : std::optional<LogRecord>(records.value.constLast());
        // Sent and recorded already by a program that stopped before it dropped the entry (or that did not
        // hear of the record): the record names the entry.
        const auto ownRecord = std::find_if(records.value.cbegin(), records.value.cend(),
            [&](const LogRecord &record) { return record.entryId == entry.id; });
        if (ownRecord != records.value.cend()) {
            qCDebug(lmxLoggingCategory).noquote() << "Already sent and recorded:" << path;
            m_outbox->remove(entry.id);
            releaseClaim(path);
            // A record after it, of another device, changed the file later. A pull kept this file meanwhile,
            // as the entry still owed it: the cloud's version comes.
            const bool changedSince = std::any_of(records.value.cbegin(), records.value.cend(),
                [&](const LogRecord &record) {
                    return record.sequence > ownRecord->sequence && !m_ownRecords.contains(record.sequence);
                });
            if (changedSince) {
                qCDebug(lmxLoggingCategory).noquote() << "Changed elsewhere since it was sent:" << path;
                if (isDelete(*latest))
                    removeLocalFile(path);
                else
                    fetchFromCloud(path, latest);
            } else if (!isDelete(*ownRecord)) {
                noteSyncedContent(path);
            }
            endFileSend(path, done);
            return;
        }
        if (entry.baseSequence >= 0) {
            const bool changedElsewhere = std::any_of(records.value.cbegin(), records.value.cend(),
                [&](const LogRecord &record) {
                    return record.sequence > entry.baseSequence && !m_ownRecords.contains(record.sequence);
                });
            if (changedElsewhere) {
                qCWarning(lmxLoggingCategory).noquote()
                    << "Another device changed" << path << "since this device's change was made; its version stays";
                giveWayToCloud(path, latest, true);
                endFileSend(path, done);
                return;
            }
        }
        transferFile(path, done);
    });
}

void FirebaseCaseDataProvider::transferFile(const QString &path, const std::shared_ptr<FileSend> &done)
{
    const int index = m_outbox ? m_outbox->indexOfStorageEntry(path) : -1;
    if (index < 0 || !m_transferManager) {
        endFileSend(path, done);
        return;
    }
    const SyncOutbox::Entry entry = m_outbox->entries().at(index);
    QFuture<bool> transfer;
    if (entry.kind == SyncOutbox::StoragePut) {
        // Nothing is left to send of a file that has gone: whoever removed it queued its deletion.
        if (!QFileInfo::exists(localPath(path))) {
            qCWarning(lmxLoggingCategory).noquote() << "Dropping the upload of a file that has gone:" << path;
            m_outbox->remove(entry.id);
            endFileSend(path, done);
            return;
        }
        transfer = m_transferManager->upload(path);
    } else {
        // The entry says the file is gone here: a program stopped between the entry and the removal left it.
        removeLocalFile(path);
        transfer = m_transferManager->remove(path);
    }
    lmBindContinuation(this, transfer, [this, path, done](bool transferred) {
        endFileSend(path, done);
        // The transfers tried it again already; an entry still owed is tried again later (the case
        // deleted meanwhile, or the file gone, leaves nothing to try).
        if (!transferred)
            retrySendLater(path);
    });
}

QFuture<void> FirebaseCaseDataProvider::FileSend::waiter()
{
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    m_waiters.append(waiter);
    return waiter->future();
}

void FirebaseCaseDataProvider::FileSend::finish()
{
    for (const std::shared_ptr<QPromise<void>> &waiter : std::exchange(m_waiters, {}))
        waiter->finish();
}

void FirebaseCaseDataProvider::endFileSend(const QString &path, const std::shared_ptr<FileSend> &done)
{
    if (m_fileSends.value(path) == done)
        m_fileSends.remove(path);
    done->finish();
}

void FirebaseCaseDataProvider::giveWayToCloud(const QString &path, const std::optional<LogRecord> &latest, bool claimed)
{
    const int index = m_outbox ? m_outbox->indexOfStorageEntry(path) : -1;
    if (index >= 0) {
        const SyncOutbox::Entry entry = m_outbox->entries().at(index);
        if (entry.kind == SyncOutbox::StoragePut && isCasePhoto(path) && QFileInfo::exists(localPath(path)))
            keepAsExtraPhoto(path, entry.id);
        // Gone first: a program stopped from here on finds the file missing and takes the cloud's.
        removeLocalFile(path);
        m_outbox->remove(entry.id);
    }
    if (claimed)
        releaseClaim(path);
    // Unknown (another device is sending it now), the version the cloud holds meanwhile comes; the next
    // pull brings the one being sent.
    if (!latest || !isDelete(*latest))
        fetchFromCloud(path, latest);
}

void FirebaseCaseDataProvider::releaseClaim(const QString &path)
{
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!firestore)
        return;
    trackOutboxSend(lmBindContinuation(this,
        FbBridge::convert(CaseFileClaims::release(*firestore, m_caseId, path, m_deviceKey), this),
        [path](const FbResult<void> &released) {
            // A claim left behind lapses; it only holds other devices back from the file for a while.
            if (!released.ok)
                qCWarning(lmxLoggingCategory).noquote()
                    << "Could not free the claim of" << path << ":" << released.errorMessage;
        }));
}

void FirebaseCaseDataProvider::fetchFromCloud(const QString &path, const std::optional<LogRecord> &latest)
{
    if (!m_transferManager)
        return;
    // Without a known record the file is dated before every one: it came from the cloud, whatever it holds.
    m_fetches.insert(path, latest && latest->timestampMs > 0 ? latest->timestampMs : 1);
    if (latest && latest->sequence > 0)
        noteUnheldRecord(path, latest->sequence);
    m_transferManager->download(path);
}

void FirebaseCaseDataProvider::noteUnheldRecord(const QString &path, qint64 sequence)
{
    if (sequence > 0)
        m_unheldRecords.insert(path, sequence);
    else if (!m_unheldRecords.remove(path))
        return;
    if (hasCaseFolder() && !lastSeqMarkerRoot().isEmpty())
        CaseAssetSynchronizer::writeUnheldRecord(lastSeqMarkerRoot(), m_caseId, path, sequence);
}

void FirebaseCaseDataProvider::dropFetch(const QString &path)
{
    // The file changes here: the cloud's version on its way down replaces nothing. The send of the
    // change looks at the log and keeps this device's version beside a newer one.
    if (!m_fetches.remove(path) || !m_transferManager)
        return;
    m_transferManager->dropDownload(path);
}

void FirebaseCaseDataProvider::stampWithRecordTime(const QString &relativePath, qint64 timestampMs)
{
    if (timestampMs <= 0 || !hasCaseFolder())
        return;
    QFile file(localPath(relativePath));
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(timestampMs), QFileDevice::FileModificationTime);
}

void FirebaseCaseDataProvider::noteSyncedContent(const QString &path)
{
    if (!hasCaseFolder() || lastSeqMarkerRoot().isEmpty())
        return;
    CaseAssetSynchronizer::writeSyncedContent(
        lastSeqMarkerRoot(), m_caseId, path, CaseAssetSynchronizer::contentDigestOf(localPath(path)));
}

void FirebaseCaseDataProvider::forgetSyncedContent(const QString &path)
{
    if (!hasCaseFolder() || lastSeqMarkerRoot().isEmpty())
        return;
    CaseAssetSynchronizer::writeSyncedContent(lastSeqMarkerRoot(), m_caseId, path, QString());
}

void FirebaseCaseDataProvider::keepAsExtraPhoto(const QString &path, const QString &entryId)
{
    QFile photo(localPath(path));
    if (!photo.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = photo.readAll();
    photo.close();
    const int tag = extraPhotoTag(entryId);
    const QString copy = photoFolder + photoFileName(RequiredImageType(tag));
    storeFile(copy, bytes);
    const QString sidecar = path.left(path.size() - 3) + QStringLiteral("exf");
    QFile exif(localPath(sidecar));
    if (exif.open(QIODevice::ReadOnly))
        storeFile(copy.left(copy.size() - 3) + QStringLiteral("exf"), exif.readAll());
    QImage image;
    if (image.loadFromData(bytes))
        setThumbnailForCasePhoto(
            image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation),
            RequiredImageType(tag));

    // Named after the slot it was meant for, this device and the time.
    QString slotName;
    const std::optional<int> slot = slotOfPhotoFile(path.mid(photoFolder.size()));
    const QJsonArray photos = readLocalCaseMetaData().value(QStringLiteral("photos")).toArray();
    for (const QJsonValue &entry : photos) {
        if (slot && entry.toObject().value(QStringLiteral("imageTag")).toInt(-1) == *slot)
            slotName = entry.toObject().value(QStringLiteral("description")).toString();
    }
    if (slotName.isEmpty() && slot)
        slotName = LMCaseFile::defaultPhotoDescription(RequiredImageType(*slot));
    if (slotName.isEmpty())
        slotName = QCoreApplication::translate("FirebaseCaseDataProvider", "Photo");
    const QString name
        = conflictCopyName(slotName, m_device.deviceName, QDateTime::fromMSecsSinceEpoch(m_device.nowMs()));
    qCWarning(lmxLoggingCategory).noquote() << "This device's photo of" << path << "is kept as" << copy << name;
    listExtraPhoto(tag, name);
    emit photoKeptAsCopy(slot.value_or(-1), tag, name);
}

void FirebaseCaseDataProvider::listExtraPhoto(int tag, const QString &description)
{
    const QJsonObject listed { { QStringLiteral("identifier"), QStringLiteral("user_photo_%1").arg(tag) },
        { QStringLiteral("filename"), photoFileName(RequiredImageType(tag)) },
        { QStringLiteral("description"), description }, { QStringLiteral("imageTag"), tag },
        { QStringLiteral("is_set"), true }, { QStringLiteral("photo_orientation"), 0 } };
    QJsonObject local = readLocalCaseMetaData();
    if (!local.isEmpty()) {
        QJsonArray photos = local.value(QStringLiteral("photos")).toArray();
        const bool known = std::any_of(photos.cbegin(), photos.cend(),
            [tag](const QJsonValue &entry) { return entry.toObject().value(QStringLiteral("imageTag")).toInt(-1) == tag; });
        if (!known) {
            photos.append(listed);
            local.insert(QStringLiteral("photos"), photos);
            writeLocalCaseInformation(local);
        }
    }
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!firestore || !m_caseDocument.is_valid())
        return;
    const MapFieldValue entry {
        { "identifier", FieldValue::String(listed.value(QStringLiteral("identifier")).toString().toStdString()) },
        { "filename", FieldValue::String(listed.value(QStringLiteral("filename")).toString().toStdString()) },
        { "description", FieldValue::String(description.toStdString()) },
        { "imageTag", FieldValue::Integer(tag) },
        { "is_set", FieldValue::Boolean(true) },
        { "photo_orientation", FieldValue::Integer(0) },
    };
    // In a transaction: the list as it is when the write lands, with this slot added once.
    const auto appended = firestore->RunTransaction(
        [document = m_caseDocument, entry, tag](firebase::firestore::Transaction &transaction, std::string &message) {
            firebase::firestore::Error code = firebase::firestore::kErrorOk;
            const DocumentSnapshot current = transaction.Get(document, &code, &message);
            if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                return code;
            message.clear();
            const FieldValue listedPhotos = current.exists() ? current.Get("photos") : FieldValue();
            std::vector<FieldValue> photos
                = listedPhotos.is_array() ? listedPhotos.array_value() : std::vector<FieldValue>();
            for (const FieldValue &photo : photos) {
                if (!photo.is_map())
                    continue;
                const MapFieldValue members = photo.map_value();
                const auto photoTag = members.find("imageTag");
                if (photoTag != members.end() && photoTag->second.is_integer() && photoTag->second.integer_value() == tag)
                    return firebase::firestore::kErrorOk;
            }
            photos.push_back(FieldValue::Map(entry));
            transaction.Set(document, { { "photos", FieldValue::Array(std::move(photos)) } },
                firebase::firestore::SetOptions::Merge());
            return firebase::firestore::kErrorOk;
        });
    ++m_caseFieldWrites;
    trackOutboxSend(lmBindContinuation(this, FbBridge::convert(appended, this), [this](const FbResult<void> &result) {
        --m_caseFieldWrites;
        if (!result.ok) {
            qCCritical(lmxLoggingCategory).noquote() << "Failed to list an extra photo in the case document:"
                                                     << result.errorMessage;
            onCloudRefusal(result.errorCode);
        }
        ownCaseWriteEnded();
    }));
}

QFuture<FbResult<QMap<QString, FirebaseCaseDataProvider::LogRecord>>> FirebaseCaseDataProvider::fetchLatestRecords()
{
    if (!m_caseDocument.is_valid()) {
        FbResult<QMap<QString, LogRecord>> result;
        result.errorCode = -1;
        result.errorMessage = QStringLiteral("no firestore");
        return QtFuture::makeReadyFuture(result);
    }
    return FbBridge::convert(m_caseDocument.Collection("changes").OrderBy("seq").Get(), this, &latestRecordsOf);
}

bool FirebaseCaseDataProvider::isStorageEntryUnderWay(const SyncOutbox::Entry &entry) const
{
    return m_fileSends.contains(entry.path) || m_recordingEntries.contains(entry.id)
        || (m_transferManager && m_transferManager->hasJob(entry.path));
}

bool FirebaseCaseDataProvider::isFileSentOrOnItsWay(const QString &path) const
{
    return (m_outbox && m_outbox->indexOfStorageEntry(path) >= 0) || m_fileSends.contains(path)
        || m_fetches.contains(path) || (m_transferManager && m_transferManager->hasJob(path))
        || m_ownRecordOfPath.contains(path);
}

void FirebaseCaseDataProvider::repairCaseFolder()
{
    if (m_repaired || m_repairing || !caseFolderExists() || !m_caseDocument.is_valid())
        return;
    m_repairing = true;
    trackOutboxSend(
        lmBindContinuation(this, fetchLatestRecords(), [this](const FbResult<QMap<QString, LogRecord>> &latest) {
            m_repairing = false;
            // Unread (offline at start), the repair waits for the next drain that asks the cloud again.
            if (!latest.ok || isDeletedInCloud())
                return;
            m_repaired = true;
            onRepairLog(latest.value);
        }));
}

void FirebaseCaseDataProvider::onRepairLog(const QMap<QString, LogRecord> &latest)
{
    if (!m_outbox || !caseFolderExists())
        return;
    const QStringList files = listLocalFiles();
    const QHash<QString, QString> synced = CaseAssetSynchronizer::readSyncedContents(lastSeqMarkerRoot(), m_caseId);
    for (const QString &file : std::as_const(m_filesAtStart)) {
        if (isFileSentOrOnItsWay(file) || !QFileInfo::exists(localPath(file)))
            continue;
        const auto record = latest.constFind(file);
        // Changed here after this device and the cloud last agreed on it, and never sent: told by what the
        // file holds. Only a file from before contents were noted is judged by its time.
        const auto agreed = synced.constFind(file);
        const bool changedHere = agreed != synced.constEnd()
            ? CaseAssetSynchronizer::contentDigestOf(localPath(file)) != agreed.value()
            : record == latest.constEnd()
                || QFileInfo(localPath(file)).lastModified().toMSecsSinceEpoch() > record->timestampMs;
        if (changedHere) {
            qCWarning(lmxLoggingCategory).noquote() << "Sending a local change the outbox did not hold:" << file;
            // It stands on what this device last held of the file, not on the log's latest record: a
            // record it never pulled (its copy stale since an open whose pull failed) is another device's
            // newer version, which this change gives way to rather than replaces.
            m_outbox->enqueueStoragePut(file, changeBaseOf(file));
            sendStorageEntry(file);
        } else if (record != latest.constEnd() && isDelete(*record)) {
            qCDebug(lmxLoggingCategory).noquote() << "Removing a local file the cloud deleted:" << file;
            removeLocalFile(file);
            forgetSyncedContent(file);
        }
    }
    // A complete copy holds every file the log lists.
    if (CaseAssetSynchronizer::readLastSyncedSequence(lastSeqMarkerRoot(), m_caseId) >= 0) {
        for (auto record = latest.constBegin(); record != latest.constEnd(); ++record) {
            const QString &path = record.key();
            if (isDelete(*record) || path.endsWith(QLatin1String(".scene"), Qt::CaseInsensitive)
                || path.endsWith(QLatin1String("caseInfo.dat")) || files.contains(path) || isFileSentOrOnItsWay(path)
                || QFileInfo::exists(localPath(path)))
                continue;
            qCWarning(lmxLoggingCategory).noquote() << "Bringing back a file the case folder lacks:" << path;
            fetchFromCloud(path, *record);
        }
    }
    // A scene file left without its outbox entry: its content is checked against its document.
    for (const QUuid &scene : listLocalSceneIds()) {
        if (m_outbox->indexOfSceneEntry(scene) >= 0)
            continue;
        qCWarning(lmxLoggingCategory).noquote()
            << "Sending a local scene the outbox did not hold:" << scene.toString(QUuid::WithBraces);
        m_outbox->enqueueSceneWrite(scene, QByteArray());
        drainSceneEntry(m_outbox->entries().constLast(), true);
    }
}
