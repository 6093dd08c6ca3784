// The provider's frame: case folder, transfer queue, outbox and its drain, the change log, and the
// case folder's local-first files.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMGalleryRoot.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/LMCloudSession.h"
#include "cloud/SyncOutbox.h"
#include "cloud/client/firebase/App.h"
#include "cloud/client/firebase/firestore/Firestore.h"
#include "cloud/client/firebase/storage/Storage.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::QuerySnapshot;

namespace {

const QLatin1String uploadOperation("upload");
const QLatin1String deleteOperation("delete");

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

QFuture<FbResult<void>> readyResult(int errorCode, const QString &message)
{
    FbResult<void> result;
    result.errorCode = errorCode;
    result.errorMessage = message;
    return QtFuture::makeReadyFuture(result);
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

FirebaseCaseDataProvider::FirebaseCaseDataProvider(const QString &caseId)
    : m_caseId(caseId)
{
    if (!isCaseId(caseId)) {
        qCCritical(lmxLoggingCategory).noquote() << "Not a case id, nothing is read or written:" << caseId;
        return;
    }
    firebase::App *app = firebase::App::GetInstance();
    if (app)
        m_storage = firebase::storage::Storage::GetInstance(app);
    m_transferManager = new FirebaseStorageTransferManager(m_storage, this);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileUploaded, this,
        &FirebaseCaseDataProvider::onFileUploaded);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileDownloaded, this,
        &FirebaseCaseDataProvider::onFileDownloaded);
    connect(m_transferManager, &FirebaseStorageTransferManager::fileDeleted, this,
        &FirebaseCaseDataProvider::onFileDeleted);

    if (firebase::firestore::Firestore *firestore = cloudFirestore())
        m_caseDocument = firestore->Collection("lmx_cases").Document(caseId.toStdString());

    m_caseFolder = LMGalleryRoot::path() + QLatin1Char('/') + caseId;
    QDir().mkpath(m_caseFolder);

    // Without a user the file store root would lack its user folder: the files stay local (and in the
    // outbox) until a provider made while someone is signed in sends them.
    const QString userId = signedInUserId();
    if (userId.isEmpty())
        qCCritical(lmxLoggingCategory).noquote() << "No signed-in user: the files of case" << caseId << "stay local";
    else
        m_transferManager->setLocalRoot(m_caseFolder, QStringLiteral("lmx_cases/%1/%2").arg(userId, caseId));

    m_outbox = std::make_unique<SyncOutbox>(m_caseFolder);
    m_outbox->load();
    drainOutbox(true);
}

FirebaseCaseDataProvider::~FirebaseCaseDataProvider()
{
    // Reads still waiting for the cloud end empty; the listeners only queue to this object, and removing
    // them waits for a callback that is running.
    for (const PendingSceneRead &read : std::exchange(m_pendingSceneReads, {})) {
        read.promise->addResult(QByteArray());
        read.promise->finish();
    }
    stopListeningToVariations();
    stopListeningToScene();
}

QString FirebaseCaseDataProvider::signedInUserId()
{
    return LMCloudSession::signedInUserId();
}

firebase::firestore::Firestore *FirebaseCaseDataProvider::cloudFirestore()
{
    firebase::App *app = firebase::App::GetInstance();
    return app ? firebase::firestore::Firestore::GetInstance(app) : nullptr;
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
    // The outbox keeps the entries of the cancelled transfers for the next drain.
    if (m_transferManager)
        m_transferManager->cancelAll();
}

QFuture<void> FirebaseCaseDataProvider::flushPendingWrites(int timeoutMs)
{
    drainOutbox(false);
    if (!m_transferManager)
        return QtFuture::makeReadyFuture();
    return m_transferManager->waitForDrain(timeoutMs);
}

void FirebaseCaseDataProvider::drainOutbox(bool checkRemote)
{
    resendUnsentCaseInformation();
    if (!m_outbox)
        return;
    // A copy: the senders change the list while this runs. The queue merges a path's requests, so a
    // transfer still pending from an earlier drain gains no second job.
    const QList<SyncOutbox::Entry> entries = m_outbox->entries();
    for (const SyncOutbox::Entry &entry : entries) {
        switch (entry.kind) {
        case SyncOutbox::StoragePut:
            if (m_transferManager)
                m_transferManager->upload(entry.path);
            break;
        case SyncOutbox::StorageDelete:
            if (m_transferManager)
                m_transferManager->remove(entry.path);
            break;
        case SyncOutbox::FirestoreSetScene:
            drainSceneEntry(entry, checkRemote);
            break;
        }
    }
}

void FirebaseCaseDataProvider::onFileUploaded(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File uploaded:" << path;
    recordTransfer(uploadOperation, path);
}

void FirebaseCaseDataProvider::onFileDownloaded(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File downloaded:" << path;
}

void FirebaseCaseDataProvider::onFileDeleted(const QString &path)
{
    qCDebug(lmxLoggingCategory).noquote() << "File deleted:" << path;
    recordTransfer(deleteOperation, path);
}

void FirebaseCaseDataProvider::recordTransfer(const QString &operation, const QString &path)
{
    const SyncOutbox::Kind kind = operation == uploadOperation ? SyncOutbox::StoragePut : SyncOutbox::StorageDelete;
    QString entryId;
    if (m_outbox) {
        for (const SyncOutbox::Entry &entry : m_outbox->entries()) {
            if (entry.kind != SyncOutbox::FirestoreSetScene && entry.path == path) {
                if (entry.kind == kind)
                    entryId = entry.id;
                break;
            }
        }
    }
    trackOutboxSend(
        lmBindContinuation(this, recordChange(operation, path), [this, entryId](const FbResult<void> &result) {
            if (result.ok && m_outbox && !entryId.isEmpty())
                m_outbox->remove(entryId);
        }));
}

QFuture<void> FirebaseCaseDataProvider::recordFileChange(const QString &operation, const QString &path)
{
    // Without a document database there is nothing to record in.
    if (!m_caseDocument.is_valid() || !cloudFirestore())
        return QtFuture::makeReadyFuture();
    return lmBindContinuation(this, recordChange(operation, path), [](const FbResult<void> &) {});
}

QFuture<FbResult<void>> FirebaseCaseDataProvider::recordChange(const QString &operation, const QString &path)
{
    if (!m_caseDocument.is_valid() || !cloudFirestore())
        return readyResult(-1, QStringLiteral("no firestore"));
    const auto attempt = [this, caseId = m_caseId, operation, path]() -> QFuture<FbResult<void>> {
        firebase::firestore::Firestore *firestore = cloudFirestore();
        if (!firestore)
            return readyResult(-1, QStringLiteral("no firestore"));
        return FbBridge::convert(CaseChangeLog::record(*firestore, caseId, operation, path), this);
    };
    return lmBindContinuation(this, FbPermissionRetry::run(attempt, this), [](const FbResult<void> &result) {
        if (!result.ok)
            qCCritical(lmxLoggingCategory).noquote() << "Failed to record file change:" << result.errorMessage;
        return result;
    });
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
    const QString path = localPath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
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
    if (!writeLocalFile(relativePath, bytes) || staysLocal(relativePath))
        return QtFuture::makeReadyFuture();
    if (m_outbox)
        m_outbox->enqueueStoragePut(relativePath);
    if (!m_transferManager)
        return QtFuture::makeReadyFuture();
    return boolToVoid(m_transferManager->upload(relativePath), this);
}

QFuture<void> FirebaseCaseDataProvider::deleteFile(const QString &relativePath)
{
    removeLocalFile(relativePath);
    if (!hasCaseFolder() || staysLocal(relativePath))
        return QtFuture::makeReadyFuture();
    if (m_outbox)
        m_outbox->enqueueStorageDelete(relativePath);
    if (!m_transferManager)
        return QtFuture::makeReadyFuture();
    return boolToVoid(m_transferManager->remove(relativePath), this);
}
