// The provider's scenes: the scene files of the case folder, their scene documents in the cloud with the
// last-writer-wins check of pending writes, scene reads, deletions and the teeth texture paths.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/LMCaseDataError.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/client/firebase/firestore/CollectionReference.h"
#include "cloud/client/firebase/firestore/DocumentSnapshot.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <optional>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

const QString sceneListFileName = QStringLiteral("scenesInfo.json");
const QString teethTexturesFolder = QStringLiteral("teethTextures");
const std::string sceneFormat = "c_pbin";

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString hexOf(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString sceneJsonFileName(const QUuid &sceneId)
{
    return sceneId.toString(QUuid::WithBraces) + QStringLiteral(".json");
}

QString teethTextureFolder(const QUuid &sceneId)
{
    return teethTexturesFolder + QLatin1Char('/') + sceneId.toString(QUuid::WithBraces);
}

// The bytes of a file, or nothing when it does not exist or cannot be opened.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The document's "content_hash" when it is text; empty without a document or such a field.
QString contentHashOf(const DocumentSnapshot &document)
{
    if (!document.exists())
        return {};
    const FieldValue hash = document.Get("content_hash");
    return hash.is_string() ? QString::fromStdString(hash.string_value()) : QString();
}

QFuture<void> finishedAll(QList<QFuture<void>> futures)
{
    return QtFuture::whenAll(futures.begin(), futures.end()).then([](const QList<QFuture<void>> &) {});
}

} // namespace

QString FirebaseCaseDataProvider::sceneFileName(const QUuid &sceneId)
{
    return sceneId.toString(QUuid::WithBraces) + QStringLiteral(".scene");
}

firebase::firestore::DocumentReference FirebaseCaseDataProvider::sceneDocument(const QUuid &sceneId) const
{
    if (!m_caseDocument.is_valid())
        return {};
    return m_caseDocument.Collection("scenes").Document(sceneId.toString(QUuid::WithBraces).toStdString());
}

QFuture<void> FirebaseCaseDataProvider::writeSceneData(const QUuid &sceneId, const QByteArray &bytes)
{
    // The base is what the cloud held when this edit was made. Without a remembered one (a provider made
    // since), a pending edit's base still describes it: an empty base would make the next remote check
    // drop this edit as stale.
    QByteArray base = m_remoteSceneHashes.value(sceneId);
    if (base.isEmpty() && m_outbox) {
        const int pending = m_outbox->indexOfSceneEntry(sceneId);
        if (pending >= 0)
            base = m_outbox->entries().at(pending).baseContentHash;
    }
    m_localSceneHashes.insert(sceneId, sha256(bytes));
    if (sceneId == m_followedScene)
        m_followedSceneBytes = bytes;
    if (!writeLocalFile(sceneFileName(sceneId), bytes)) {
        qCCritical(lmxLoggingCategory).noquote()
            << "Failed to write local scene file for" << sceneId.toString(QUuid::WithBraces);
        return QtFuture::makeExceptionalFuture(
            LMCaseDataError(QStringLiteral("Cannot write scene file: ") + localPath(sceneFileName(sceneId))));
    }
    if (m_outbox) {
        m_outbox->enqueueSceneWrite(sceneId, base);
        drainSceneEntry(m_outbox->entries().constLast(), false);
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> FirebaseCaseDataProvider::writeSceneDataJson(const QUuid &sceneId, const QByteArray &bytes)
{
    return storeFile(sceneJsonFileName(sceneId), bytes);
}

void FirebaseCaseDataProvider::drainSceneEntry(const SyncOutbox::Entry &entry, bool checkRemote)
{
    const std::optional<QByteArray> bytes
        = hasCaseFolder() ? readWholeFile(localPath(sceneFileName(entry.sceneId))) : std::nullopt;
    if (!bytes) {
        if (m_outbox)
            m_outbox->remove(entry.id);
        return;
    }
    if (!checkRemote) {
        pushSceneToFirestore(entry.sceneId, *bytes, entry.id);
        return;
    }
    const firebase::firestore::DocumentReference document = sceneDocument(entry.sceneId);
    if (!document.is_valid())
        return;
    trackOutboxSend(lmBindContinuation(this, FbBridge::convert(document.Get(), this, &contentHashOf),
        [this, sceneId = entry.sceneId, bytes = *bytes, base = entry.baseContentHash, entryId = entry.id](
            const FbResult<QString> &remoteHash) { settleSceneEntry(sceneId, bytes, base, entryId, remoteHash); }));
}

void FirebaseCaseDataProvider::settleSceneEntry(const QUuid &sceneId, const QByteArray &bytes,
    const QByteArray &baseHash, const QString &entryId, const FbResult<QString> &remoteHash)
{
    // Unread, the cloud may hold another device's newer edit: the entry waits for a read or a flush.
    if (!remoteHash.ok) {
        qCWarning(lmxLoggingCategory).noquote()
            << "Scene document could not be read, the write of" << sceneId.toString(QUuid::WithBraces)
            << "stays queued:" << remoteHash.errorMessage;
        return;
    }
    const QString remote = remoteHash.value;
    const QByteArray localDigest = sha256(bytes);
    if (remote.isEmpty()) {
        pushSceneToFirestore(sceneId, bytes, entryId);
    } else if (remote == hexOf(localDigest)) {
        settleSentScene(sceneId, localDigest, entryId);
    } else if (remote == hexOf(baseHash)) {
        pushSceneToFirestore(sceneId, bytes, entryId);
    } else {
        qCDebug(lmxLoggingCategory).noquote()
            << "Dropping stale local scene write for" << sceneId.toString(QUuid::WithBraces) << "(LWW)";
        m_remoteSceneHashes.insert(sceneId, QByteArray::fromHex(remote.toLatin1()));
        m_outbox->remove(entryId);
        // A newer local edit of the scene, queued meanwhile, keeps the file.
        if (m_outbox->indexOfSceneEntry(sceneId) < 0)
            setLocalSceneAside(sceneId);
    }
}

void FirebaseCaseDataProvider::setLocalSceneAside(const QUuid &sceneId)
{
    const QString path = localPath(sceneFileName(sceneId));
    if (!QFileInfo::exists(path))
        return;
    const QString stem = localPath(sceneId.toString(QUuid::WithBraces) + QStringLiteral(".conflict-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'")));
    QString aside = stem + QStringLiteral(".scene");
    for (int number = 2; QFileInfo::exists(aside); ++number)
        aside = stem + QLatin1Char('-') + QString::number(number) + QStringLiteral(".scene");
    if (QFile::rename(path, aside)) {
        qCWarning(lmxLoggingCategory).noquote()
            << "The cloud holds a newer version of scene" << sceneId.toString(QUuid::WithBraces)
            << "; the local edit was kept as" << aside;
    } else {
        qCCritical(lmxLoggingCategory).noquote() << "Stale local scene file could not be set aside:" << path;
    }
}

void FirebaseCaseDataProvider::pushSceneToFirestore(
    const QUuid &sceneId, const QByteArray &bytes, const QString &entryId)
{
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (!document.is_valid())
        return;
    const QByteArray digest = sha256(bytes);
    const MapFieldValue fields {
        { "scene_data", FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())) },
        { "content_hash", FieldValue::String(hexOf(digest).toStdString()) },
        { "lastModified", FieldValue::ServerTimestamp() },
        { "format", FieldValue::String(sceneFormat) },
    };
    const auto operation = [this, document, fields] { return FbBridge::convert(document.Set(fields), this); };
    trackOutboxSend(lmBindContinuation(
        this, FbPermissionRetry::run(operation, this), [this, sceneId, digest, entryId](const FbResult<void> &result) {
            if (!result.ok) {
                qCCritical(lmxLoggingCategory).noquote() << "Scene Firestore write failed:" << result.errorMessage;
                return;
            }
            qCDebug(lmxLoggingCategory) << "Scene written to Firestore successfully.";
            settleSentScene(sceneId, digest, entryId);
        }));
}

void FirebaseCaseDataProvider::settleSentScene(const QUuid &sceneId, const QByteArray &digest, const QString &entryId)
{
    m_remoteSceneHashes.insert(sceneId, digest);
    m_outbox->remove(entryId);
    if (m_outbox->indexOfSceneEntry(sceneId) < 0)
        removeLeftoverSceneFiles(sceneId);
}

void FirebaseCaseDataProvider::removeLeftoverSceneFiles(const QUuid &sceneId)
{
    const QString sceneName = sceneFileName(sceneId);
    const QString jsonName = sceneJsonFileName(sceneId);
    const bool sceneExisted = hasCaseFolder() && QFileInfo::exists(localPath(sceneName));
    const bool jsonExisted = hasCaseFolder() && QFileInfo::exists(localPath(jsonName));
    removeLocalFile(sceneName);
    removeLocalFile(jsonName);
    const bool firstClean = !m_cleanedSceneFiles.contains(sceneName);
    m_cleanedSceneFiles.insert(sceneName);
    if (sceneExisted)
        qCDebug(lmxLoggingCategory).noquote() << "Removed leftover local scene file" << sceneName;
    if (jsonExisted)
        qCDebug(lmxLoggingCategory).noquote() << "Removed leftover local scene json" << jsonName;
    if (!m_transferManager)
        return;
    if (sceneExisted || firstClean)
        m_transferManager->remove(sceneName);
    if (jsonExisted)
        m_transferManager->remove(jsonName);
}

QFuture<QJsonArray> FirebaseCaseDataProvider::readSceneMetaData()
{
    if (!hasCaseFolder())
        return QtFuture::makeReadyFuture(QJsonArray());
    QString path = localPath(sceneListFileName);
    if (!QFileInfo::exists(path))
        path += QStringLiteral(".temp");
    const std::optional<QByteArray> bytes = readWholeFile(path);
    return QtFuture::makeReadyFuture(bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray());
}

QFuture<bool> FirebaseCaseDataProvider::hasSceneFile()
{
    return QtFuture::makeReadyFuture(hasCaseFolder() && QFileInfo::exists(localPath(sceneListFileName)));
}

QFuture<QByteArray> FirebaseCaseDataProvider::readSceneDataJson(const QUuid &sceneId)
{
    const std::optional<QByteArray> bytes
        = hasCaseFolder() ? readWholeFile(localPath(sceneJsonFileName(sceneId))) : std::nullopt;
    return QtFuture::makeReadyFuture(bytes.value_or(QByteArray()));
}

QFuture<QByteArray> FirebaseCaseDataProvider::readSceneData(const QUuid &sceneId)
{
    if (sceneId == m_followedScene && !m_followedSceneBytes.isEmpty())
        return QtFuture::makeReadyFuture(m_followedSceneBytes);
    if (hasCaseFolder()) {
        if (const std::optional<QByteArray> bytes = readWholeFile(localPath(sceneFileName(sceneId)))) {
            qCDebug(lmxLoggingCategory).noquote()
                << "Scene data read from local file for scene:" << sceneId.toString(QUuid::WithBraces);
            return QtFuture::makeReadyFuture(*bytes);
        }
    }
    ensureListeningToScene(sceneId);
    if (sceneId != m_followedScene || m_followedSceneAnswered)
        return QtFuture::makeReadyFuture(sceneId == m_followedScene ? m_followedSceneBytes : QByteArray());

    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    m_pendingSceneReads.append({ sceneId, promise });
    // Without an answer from the cloud the read ends empty rather than never.
    QTimer::singleShot(m_sceneReadTimeLimitMs, this, [this, promise, sceneId] {
        for (qsizetype i = 0; i < m_pendingSceneReads.size(); ++i) {
            if (m_pendingSceneReads.at(i).promise != promise)
                continue;
            m_pendingSceneReads.removeAt(i);
            qCWarning(lmxLoggingCategory).noquote()
                << "No answer from the cloud for scene" << sceneId.toString(QUuid::WithBraces) << "in time";
            promise->addResult(QByteArray());
            promise->finish();
            return;
        }
    });
    return promise->future();
}

void FirebaseCaseDataProvider::resolvePendingSceneReads(const QUuid &sceneId, const QByteArray &bytes)
{
    for (qsizetype i = m_pendingSceneReads.size() - 1; i >= 0; --i) {
        if (m_pendingSceneReads.at(i).sceneId != sceneId)
            continue;
        const std::shared_ptr<QPromise<QByteArray>> promise = m_pendingSceneReads.takeAt(i).promise;
        promise->addResult(bytes);
        promise->finish();
    }
}

QFuture<bool> FirebaseCaseDataProvider::deleteSceneData(const QUuid &sceneId)
{
    QList<QFuture<void>> steps { deleteFile(sceneFileName(sceneId)), deleteFile(sceneJsonFileName(sceneId)),
        deleteFile(sceneThumbnailPath(sceneId)) };
    const QString textures = teethTextureFolder(sceneId);
    if (hasCaseFolder() && QFileInfo(localPath(textures)).isDir()) {
        QDir folder(localPath(textures));
        const QStringList files = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &file : files)
            steps.append(deleteFile(textures + QLatin1Char('/') + file));
        folder.removeRecursively();
    }
    if (m_outbox)
        m_outbox->removeSceneEntry(sceneId);
    m_localSceneHashes.remove(sceneId);
    m_remoteSceneHashes.remove(sceneId);

    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (document.is_valid()) {
        steps.append(lmBindContinuation(
            this, FbBridge::convert(document.Delete(), this), [sceneId](const FbResult<void> &result) {
                if (!result.ok)
                    qCCritical(lmxLoggingCategory).noquote()
                        << "Failed to delete scene document" << sceneId.toString(QUuid::WithBraces) << ":"
                        << result.errorMessage;
            }));
    }
    return lmBindContinuation(this, finishedAll(steps), [] { return true; });
}

void FirebaseCaseDataProvider::removeLocalSceneFiles(const QUuid &sceneId)
{
    if (m_outbox)
        m_outbox->removeSceneEntry(sceneId);
    m_localSceneHashes.remove(sceneId);
    m_remoteSceneHashes.remove(sceneId);
    if (m_outbox) {
        m_outbox->removeStorageEntry(sceneThumbnailPath(sceneId));
        m_outbox->removeStorageEntry(sceneJsonFileName(sceneId));
    }
    removeLocalFile(sceneFileName(sceneId));
    removeLocalFile(sceneJsonFileName(sceneId));
    removeLocalFile(sceneThumbnailPath(sceneId));
    if (hasCaseFolder())
        QDir(localPath(teethTextureFolder(sceneId))).removeRecursively();
}

QFuture<QString> FirebaseCaseDataProvider::teethTextureLocalPath(const QUuid &sceneId)
{
    if (!hasCaseFolder())
        return QtFuture::makeReadyFuture(QString());
    const QString folder = localPath(teethTextureFolder(sceneId));
    return QtFuture::makeReadyFuture(QDir().mkpath(folder) ? folder : QString());
}

QFuture<QString> FirebaseCaseDataProvider::teethTextureLocalPath(const QUuid &sceneId, int index, const QString &name)
{
    if (!isTeethTextureName(name)) {
        qCCritical(lmxLoggingCategory).noquote() << "Teeth texture name refused:" << name;
        return QtFuture::makeReadyFuture(QString());
    }
    const QString folder = teethTextureLocalPath(sceneId).result();
    if (folder.isEmpty())
        return QtFuture::makeReadyFuture(QString());
    return QtFuture::makeReadyFuture(
        folder + QLatin1Char('/') + QString::number(index) + QLatin1Char('_') + name + QStringLiteral(".jpg"));
}
