// The provider's frame: case folder, transfer queue, outbox and its drain, the change log, and the
// case folder's local-first files.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/AtomicFileReplacement.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMPrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::QuerySnapshot;

namespace {

const QLatin1String uploadOperation("upload");
const QLatin1String deleteOperation("delete");
// Readable by the case's owner once "lmx-deleteCase" has deleted the case.
const QLatin1String tombstoneCollection("lmx_deleted_cases");

// Case ids become folder names and cloud paths: only the one spelling of a UUID is taken.
bool isCaseId(const QString &caseId)
{
    const QUuid id = QUuid::fromString(caseId);
    return !id.isNull() && id.toString(QUuid::WithBraces) == caseId;
}

// The case information file and scene payloads never travel to the file store as files.
bool staysLocal(const QString &relativePath)
{
    return relativePath.endsWith(QLatin1String("caseInfo.dat"))
        || relativePath.endsWith(QLatin1String(".scene"), Qt::CaseInsensitive);
}

// The change log folded in "seq" order: the last record of a path decides whether it is listed.
QSet<QString> foldManifest(const QuerySnapshot &changes)
{
    QSet<QString> paths;
    for (const DocumentSnapshot &change : changes.documents()) {
        const FieldValue pathValue = change.Get("path");
        if (!pathValue.is_string())
            continue;
        QString path = QString::fromStdString(pathValue.string_value());
        qsizetype separators = 0;
        while (separators < path.size()
            && (path.at(separators) == QLatin1Char('/') || path.at(separators) == QLatin1Char('\\')))
            ++separators;
        path.remove(0, separators);
        if (path.isEmpty())
            continue;
        const FieldValue operation = change.Get("operation");
        if (operation.is_string() && operation.string_value() == "delete")
            paths.remove(path);
        else
            paths.insert(path);
    }
    return paths;
}

} // namespace

FirebaseCaseDataProvider::FirebaseCaseDataProvider(const QString &caseId, const FirebaseDeviceContext &device)
    : m_caseId(caseId)
    , m_device(device)
{
    if (!isCaseId(caseId)) {
        qCCritical(lmxLoggingCategory).noquote() << "Not a case id, nothing is read or written:" << caseId;
        return;
    }
    m_storage = m_device.storage();
    m_transferManager = new FirebaseStorageTransferManager(m_storage, this);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileUploaded, this,
        &FirebaseCaseDataProvider::onFileUploaded);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileDownloaded, this,
        &FirebaseCaseDataProvider::onFileDownloaded);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileDeleted, this,
        &FirebaseCaseDataProvider::onFileDeleted);
    connect(
        m_transferManager, &FirebaseStorageTransferManager::fileAbsent, this, &FirebaseCaseDataProvider::onFileAbsent);
    connect(m_transferManager, &FirebaseStorageTransferManager::taskFailed, this,
        &FirebaseCaseDataProvider::onTransferFailed);
    if (LMPlatform *platform = LMPlatform::instance())
        connect(
            platform, &LMPlatform::connectedToNetworkChanged, this, &FirebaseCaseDataProvider::onConnectivityChanged);
    // A server that was down or out of reach while the network stayed: what failed meanwhile goes now.
    if (firebase::App *app = m_device.cloudApp())
        m_backendBack = app->core()->whenReachableAgain([this] {
            QMetaObject::invokeMethod(this, [this] { onConnectivityChanged(true); }, Qt::QueuedConnection);
        });

    if (firebase::firestore::Firestore *firestore = cloudFirestore())
        m_caseDocument = firestore->Collection("lmx_cases").Document(caseId.toStdString());

    m_caseFolder = QDir(m_device.galleryRoot).filePath(caseId);
    makePrivateFolder(m_caseFolder);
    m_deviceKey = deviceKeyOf(m_device.galleryRoot);

    // Without a user the file store root would lack its user folder: the files stay local (and in the
    // outbox) until a provider made while someone is signed in sends them.
    const QString userId = signedInUserId();
    m_userId = userId;
    if (userId.isEmpty())
        qCCritical(lmxLoggingCategory).noquote() << "No signed-in user: the files of case" << caseId << "stay local";
    else
        m_transferManager->setLocalRoot(m_caseFolder, QStringLiteral("lmx_cases/%1/%2").arg(userId, caseId));

    readKeptLocalBases();
    if (!lastSeqMarkerRoot().isEmpty())
        m_unheldRecords = CaseAssetSynchronizer::readUnheldRecords(lastSeqMarkerRoot(), m_caseId);
    m_outbox = std::make_unique<SyncOutbox>(m_caseFolder);
    m_outbox->load();
    m_outbox->setChangeHandler([this] { updateCloudSyncState(); });
    m_announcedSyncState = cloudSyncState();
    m_announcedWaitingWrites = waitingWrites();
    m_filesAtStart = listLocalFiles();
    drainOutbox(true);
}

FirebaseCaseDataProvider::~FirebaseCaseDataProvider()
{
    for (const std::shared_ptr<QPromise<void>> &waiter : std::exchange(m_standingWaiters, {}))
        waiter->finish();
    // Reads still waiting for the cloud end empty; the listeners only queue to this object, and removing
    // them waits for a callback that is running.
    for (const PendingSceneRead &read : std::exchange(m_pendingSceneReads, {})) {
        read.promise->addResult(QByteArray());
        read.promise->finish();
    }
    stopListeningToVariations();
    stopListeningToScene();
}

QString FirebaseCaseDataProvider::signedInUserId() const
{
    return m_device.signedInUserId();
}

bool FirebaseCaseDataProvider::isItsUserSignedIn() const
{
    return !m_userId.isEmpty() && signedInUserId() == m_userId;
}

firebase::firestore::Firestore *FirebaseCaseDataProvider::cloudFirestore() const
{
    return m_device.firestore();
}

FirebaseStorageTransferManager *FirebaseCaseDataProvider::transferManager() const
{
    return m_transferManager;
}

QString FirebaseCaseDataProvider::casePath() const
{
    return m_caseFolder;
}

void FirebaseCaseDataProvider::stopSync()
{
    stopListeningToVariations();
    stopListeningToScene();
    // The outbox keeps the entries of the cancelled sends and transfers for the next drain.
    ++m_sendGeneration;
    for (const std::shared_ptr<FileSend> &send : std::exchange(m_fileSends, {}))
        send->finish();
    if (m_transferManager)
        m_transferManager->cancelAll();
}

QFuture<void> FirebaseCaseDataProvider::flushPendingWrites(int timeoutMs)
{
    drainOutbox(false);
    const auto waitForTransfers = [this, timeoutMs] { return this->waitForTransfers(timeoutMs); };
    if (!m_standingChecking)
        return waitForTransfers();
    // The drain starts once the cloud has answered whether the case still exists.
    return lmBindContinuation(this, caseStandingAnswered(), waitForTransfers).unwrap();
}

QFuture<void> FirebaseCaseDataProvider::caseStandingAnswered()
{
    if (!m_standingChecking)
        return QtFuture::makeReadyFuture();
    auto answered = std::make_shared<QPromise<void>>();
    answered->start();
    m_standingWaiters.append(answered);
    return answered->future();
}

void FirebaseCaseDataProvider::drainOutbox(bool checkRemote)
{
    if (isDeletedInCloud() || !hasCaseFolder() || !isItsUserSignedIn())
        return;
    if (checkRemote || !m_standingKnown || m_standingChecking) {
        m_drainWaiting = true;
        checkCaseStanding();
        return;
    }
    drainNow(false);
}

void FirebaseCaseDataProvider::drainNow(bool checkRemote)
{
    if (isDeletedInCloud())
        return;
    resendUnsentCaseInformation();
    if (!m_outbox)
        return;
    // A copy: the senders change the list while this runs. An entry whose transfer is queued or under
    // way (the queue holds its latest request already), or whose transfer has ended and whose change
    // record is under way, is not sent again.
    const QList<SyncOutbox::Entry> entries = m_outbox->entries();
    for (const SyncOutbox::Entry &entry : entries) {
        if (m_recordingEntries.contains(entry.id))
            continue;
        if (entry.kind == SyncOutbox::FirestoreSetScene)
            drainSceneEntryWhenFree(entry, checkRemote);
        else
            sendStorageEntry(entry.path);
    }
    if (checkRemote)
        repairCaseFolder();
}

void FirebaseCaseDataProvider::checkCaseStanding()
{
    if (m_standingChecking)
        return;
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!firestore || !hasCaseFolder()) {
        FbResult<bool> unknown;
        unknown.errorCode = -1;
        unknown.errorMessage = QStringLiteral("no firestore");
        onCaseStanding(unknown);
        return;
    }
    m_standingChecking = true;
    const auto tombstone = firestore->Collection(std::string(tombstoneCollection.data(), tombstoneCollection.size()))
                               .Document(m_caseId.toStdString());
    trackOutboxSend(lmBindContinuation(this,
        FbBridge::convert(
            tombstone.Get(), this, [](const firebase::firestore::DocumentSnapshot &found) { return found.exists(); }),
        [this](const FbResult<bool> &deleted) { onCaseStanding(deleted); }));
}

void FirebaseCaseDataProvider::onCaseStanding(const FbResult<bool> &deleted)
{
    m_standingChecking = false;
    if (deleted.ok && deleted.value) {
        markDeletedInCloud();
    } else {
        // Unread (offline), the drain goes on all the same: the back-end refuses what a deleted case is
        // sent, and the next drain with the check asks again.
        m_standingKnown = deleted.ok;
        if (std::exchange(m_drainWaiting, false))
            drainNow(true);
    }
    for (const std::shared_ptr<QPromise<void>> &waiter : std::exchange(m_standingWaiters, {}))
        waiter->finish();
}

void FirebaseCaseDataProvider::onCloudRefusal(int errorCode)
{
    if (!isItsUserSignedIn())
        return;
    if (errorCode != firebase::firestore::kErrorPermissionDenied && errorCode != firebase::firestore::kErrorNotFound)
        return;
    if (isDeletedInCloud() || m_standingChecking)
        return;
    m_standingKnown = false;
    checkCaseStanding();
}

void FirebaseCaseDataProvider::markDeletedInCloud()
{
    if (isDeletedInCloud())
        return;
    qCWarning(lmxLoggingCategory).noquote() << "Case" << m_caseId << "was deleted in the cloud; nothing more is sent";
    m_remoteDocumentState = DocumentDeleted;
    m_drainWaiting = false;
    if (m_transferManager)
        m_transferManager->cancelAll();
    updateCloudSyncState();
}

void FirebaseCaseDataProvider::onConnectivityChanged(bool online)
{
    if (online)
        drainOutbox(true);
}

void FirebaseCaseDataProvider::onFileUploaded(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File uploaded:" << path;
    recordTransfer(uploadOperation, path);
}

void FirebaseCaseDataProvider::onFileDownloaded(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File downloaded:" << path;
    const auto fetched = m_fetches.constFind(path);
    if (fetched != m_fetches.constEnd()) {
        stampWithRecordTime(path, fetched.value());
        m_fetches.erase(fetched);
    }
    noteUnheldRecord(path, 0);
    if (!m_outbox || m_outbox->indexOfStorageEntry(path) < 0)
        noteSyncedContent(path);
}

void FirebaseCaseDataProvider::onFileDeleted(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File deleted:" << path;
    recordTransfer(deleteOperation, path);
}

void FirebaseCaseDataProvider::onFileAbsent(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File already absent from the file store:" << path;
    const QString entryId = storageEntryId(SyncOutbox::StorageDelete, path);
    if (staysLocal(path) || !m_caseDocument.is_valid()) {
        if (m_outbox && !entryId.isEmpty())
            m_outbox->remove(entryId);
        return;
    }
    // Nothing was deleted, so nothing is recorded, unless the log still lists the file: then its delete
    // went through once before without being recorded, and the other devices must still hear of it.
    const QFuture<FbResult<bool>> listed
        = FbBridge::convert(m_caseDocument.Collection("changes")
                                .WhereEqualTo("path", FieldValue::String(path.toStdString()))
                                .OrderBy("seq")
                                .Get(),
            this, [](const QuerySnapshot &records) {
                const std::vector<DocumentSnapshot> found = records.documents();
                if (found.empty())
                    return false;
                const FieldValue operation = found.back().Get("operation");
                return !(operation.is_string() && operation.string_value() == "delete");
            });
    trackOutboxSend(lmBindContinuation(this, listed, [this, path, entryId](const FbResult<bool> &stillListed) {
        if (!stillListed.ok)
            return; // the entry stays for the next drain
        if (stillListed.value) {
            recordTransfer(deleteOperation, path);
        } else if (m_outbox && !entryId.isEmpty()) {
            m_outbox->remove(entryId);
        }
    }));
}

void FirebaseCaseDataProvider::onTransferFailed(const QString &path, const QString &)
{
    m_fetches.remove(path);
    // A file removed while its upload waited has nothing left to send.
    const QString entryId = storageEntryId(SyncOutbox::StoragePut, path);
    if (m_outbox && !entryId.isEmpty() && hasCaseFolder() && !QFileInfo::exists(localPath(path))) {
        qCWarning(lmxLoggingCategory).noquote() << "Dropping the upload of a file that has gone:" << path;
        m_outbox->remove(entryId);
    }
    // A refusal may mean that the case was deleted meanwhile.
    onCloudRefusal(firebase::firestore::kErrorPermissionDenied);
}

QString FirebaseCaseDataProvider::storageEntryId(SyncOutbox::Kind kind, const QString &path) const
{
    if (!m_outbox)
        return {};
    for (const SyncOutbox::Entry &entry : m_outbox->entries()) {
        if (entry.kind != SyncOutbox::FirestoreSetScene && entry.path == path)
            return entry.kind == kind ? entry.id : QString();
    }
    return {};
}

void FirebaseCaseDataProvider::recordTransfer(const QString &operation, const QString &path)
{
    const SyncOutbox::Kind kind = operation == uploadOperation ? SyncOutbox::StoragePut : SyncOutbox::StorageDelete;
    const QString entryId = storageEntryId(kind, path);
    // Scene payloads and the case information travel as documents: their file-store copies (left by
    // older versions) go without a word to the log, which lists only the files a case holds.
    if (staysLocal(path)) {
        if (m_outbox && !entryId.isEmpty())
            m_outbox->remove(entryId);
        return;
    }
    if (!entryId.isEmpty()) {
        m_recordingEntries.insert(entryId);
        // A program stopped from here on finds the record in the log at its next start, later than this.
        m_outbox->markSent(entryId, m_device.nowMs());
    }
    trackOutboxSend(lmBindContinuation(
        this, recordChange(operation, path, entryId), [this, entryId, path, operation](const FbResult<qint64> &result) {
            m_recordingEntries.remove(entryId);
            if (!result.ok) {
                // The entry stays, marked sent: its next send finds the record if it was made after all.
                if (!entryId.isEmpty())
                    retrySendLaterAfter(path, result.errorCode);
                return;
            }
            m_sendRetries.remove(path);
            noteOwnRecord(result.value);
            m_ownRecords.insert(result.value);
            noteUnheldRecord(path, 0);
            m_ownRecordOfPath.insert(path, std::max(m_ownRecordOfPath.value(path, -1), result.value));
            if (!m_outbox)
                return;
            if (!entryId.isEmpty())
                m_outbox->remove(entryId);
            // A newer change of the file, queued meanwhile, is based on this record.
            const int newer = m_outbox->indexOfStorageEntry(path);
            // Unchanged since, the file holds what the cloud holds now.
            if (newer < 0) {
                if (operation == uploadOperation)
                    noteSyncedContent(path);
                else
                    forgetSyncedContent(path);
            }
            if (newer >= 0 && m_outbox->entries().at(newer).baseSequence < result.value)
                m_outbox->setBaseSequence(m_outbox->entries().at(newer).id, result.value);
        }));
}

QFuture<void> FirebaseCaseDataProvider::recordFileChange(const QString &operation, const QString &path)
{
    // Without a document database there is nothing to record in.
    if (!m_caseDocument.is_valid() || !cloudFirestore())
        return QtFuture::makeReadyFuture();
    return lmBindContinuation(this, recordChange(operation, path), [this](const FbResult<qint64> &result) {
        if (result.ok)
            noteOwnRecord(result.value);
    });
}

QFuture<FbResult<qint64>> FirebaseCaseDataProvider::recordChange(
    const QString &operation, const QString &path, const QString &entryId)
{
    const auto failed = [](int errorCode, const QString &message) {
        FbResult<qint64> result;
        result.errorCode = errorCode;
        result.errorMessage = message;
        return QtFuture::makeReadyFuture(result);
    };
    if (!m_caseDocument.is_valid() || !cloudFirestore())
        return failed(-1, QStringLiteral("no firestore"));
    if (isDeletedInCloud())
        return failed(firebase::firestore::kErrorPermissionDenied, QStringLiteral("The case was deleted."));
    if (!isItsUserSignedIn())
        return failed(firebase::firestore::kErrorUnauthenticated, QStringLiteral("The case's user is not signed in."));
    const auto attempt = [this, failed, caseId = m_caseId, operation, path, entryId]() -> QFuture<FbResult<qint64>> {
        firebase::firestore::Firestore *firestore = cloudFirestore();
        if (!firestore)
            return failed(-1, QStringLiteral("no firestore"));
        return FbBridge::convert(CaseChangeLog::record(
                                     *firestore, caseId, operation, path, m_deviceKey, entryId, m_device.nowMs()),
            this,
            [](const qint64 &seq) { return seq; });
    };
    return lmBindContinuation(
        this, FbPermissionRetry::run(attempt, this), [this, operation, path](const FbResult<qint64> &result) {
            if (!result.ok) {
                qCCritical(lmxLoggingCategory).noquote() << "Failed to record file change:" << result.errorMessage;
                onCloudRefusal(result.errorCode);
            } else {
                qCDebug(lmxLoggingCategory).noquote()
                    << "Recorded" << operation << "of" << path << "as change" << result.value;
            }
            return result;
        });
}

void FirebaseCaseDataProvider::noteOwnRecord(qint64 sequence)
{
    if (!caseFolderExists() || lastSeqMarkerRoot().isEmpty())
        return;
    const qint64 marker = CaseAssetSynchronizer::readLastSyncedSequence(lastSeqMarkerRoot(), m_caseId);
    m_ownSequences.insert(sequence);
    qint64 reached = marker;
    if (reached < 0) {
        // Without a marker only the case's first record may start one: nothing came before it.
        if (!m_ownSequences.contains(1))
            return;
        reached = 0;
    }
    while (m_ownSequences.remove(reached + 1))
        ++reached;
    m_ownSequences.removeIf([reached](qint64 own) { return own <= reached; });
    if (reached > marker)
        CaseAssetSynchronizer::writeLastSyncedSequence(lastSeqMarkerRoot(), m_caseId, reached);
}

void FirebaseCaseDataProvider::noteCaseDocumentCreated()
{
    if (!caseFolderExists() || lastSeqMarkerRoot().isEmpty())
        return;
    if (CaseAssetSynchronizer::readLastSyncedSequence(lastSeqMarkerRoot(), m_caseId) < 0)
        CaseAssetSynchronizer::writeLastSyncedSequence(lastSeqMarkerRoot(), m_caseId, 0);
}

QFuture<FbResult<QSet<QString>>> FirebaseCaseDataProvider::fetchRemoteFileManifest()
{
    if (!m_caseDocument.is_valid()) {
        FbResult<QSet<QString>> result;
        result.errorCode = -1;
        result.errorMessage = QStringLiteral("no firestore");
        return QtFuture::makeReadyFuture(result);
    }
    return FbBridge::convert(m_caseDocument.Collection("changes").OrderBy("seq").Get(), this, &foldManifest);
}

bool FirebaseCaseDataProvider::caseFolderExists() const
{
    return hasCaseFolder() && QFileInfo(m_caseFolder).isDir();
}

QString FirebaseCaseDataProvider::localPath(const QString &relativePath) const
{
    return QDir(m_caseFolder).filePath(relativePath);
}

bool FirebaseCaseDataProvider::writeLocalFile(const QString &relativePath, const QByteArray &bytes)
{
    if (!hasCaseFolder()) {
        qCCritical(lmxLoggingCategory).noquote() << "Failed to open file for writing:" << relativePath;
        return false;
    }
    if (!caseFolderExists()) {
        qCWarning(lmxLoggingCategory).noquote()
            << "The case folder has gone (the case was deleted); nothing is written:" << relativePath;
        return false;
    }
    const QString path = localPath(relativePath);
    makePrivateFolder(QFileInfo(path).absolutePath());
    AtomicFileReplacement file(path);
    if (!file.open()) {
        qCCritical(lmxLoggingCategory).noquote() << "Failed to open file for writing:" << path;
        return false;
    }
    if (!file.write(bytes) || !file.commit()) {
        qCCritical(lmxLoggingCategory).noquote() << "Failed to write file:" << path << file.errorString();
        return false;
    }
    return true;
}

bool FirebaseCaseDataProvider::removeLocalFile(const QString &relativePath)
{
    if (!hasCaseFolder())
        return true;
    const QString path = localPath(relativePath);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QFuture<void> FirebaseCaseDataProvider::storeFile(const QString &relativePath, const QByteArray &bytes)
{
    const bool travels = hasCaseFolder() && !staysLocal(relativePath) && !isDeletedInCloud() && m_outbox
        && caseFolderExists();
    dropFetch(relativePath);
    // The entry first: a program stopped before the write sends the file as it was, never forgets it.
    std::optional<SyncOutbox::Entry> replaced;
    if (travels) {
        const int earlier = m_outbox->indexOfStorageEntry(relativePath);
        if (earlier >= 0)
            replaced = m_outbox->entries().at(earlier);
        m_outbox->enqueueStoragePut(relativePath, changeBaseOf(relativePath));
    }
    if (!writeLocalFile(relativePath, bytes)) {
        // The file is as it was: so is what it owes.
        if (travels) {
            if (replaced)
                m_outbox->restore(*replaced);
            else
                m_outbox->removeStorageEntry(relativePath);
        }
        return QtFuture::makeReadyFuture();
    }
    if (!travels)
        return QtFuture::makeReadyFuture();
    return sendStorageEntry(relativePath);
}

QFuture<void> FirebaseCaseDataProvider::deleteFile(const QString &relativePath)
{
    const bool travels = hasCaseFolder() && !staysLocal(relativePath) && !isDeletedInCloud() && m_outbox;
    dropFetch(relativePath);
    if (travels)
        m_outbox->enqueueStorageDelete(relativePath, changeBaseOf(relativePath));
    removeLocalFile(relativePath);
    if (!travels)
        return QtFuture::makeReadyFuture();
    return sendStorageEntry(relativePath);
}
