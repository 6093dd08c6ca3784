// The provider's followers of remote changes: the scene document of the scene being shown, and the case
// document's scene list and active scene. The client's listeners copy what they need out of a snapshot
// and queue it to the provider, which alone touches its state.

#include "cloud/FirebaseCaseDataProvider.h"

#include "cloud/FbBridge.h"
#include "cloud/FirebaseCaseGallery.h"
#include "cloud/SceneContent.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "platform/LMContextGuard.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

const QString scenesField = QStringLiteral("scenes_meta");
const QString activeSceneField = QStringLiteral("active_scene_id");
const QString photosField = QStringLiteral("photos");
const QString changeSequenceField = QStringLiteral("change_seq");

// Blobs as base64 text, references as their paths and arrays as their map elements; the plain kinds as the
// gallery reads them; every other kind as undefined, which leaves the field out.
QJsonValue jsonOf(const FieldValue &value)
{
    switch (value.type()) {
    case FieldValue::Type::kNull:
    case FieldValue::Type::kBoolean:
    case FieldValue::Type::kInteger:
    case FieldValue::Type::kDouble:
    case FieldValue::Type::kTimestamp:
    case FieldValue::Type::kString:
        return fieldValueToJson(value);
    case FieldValue::Type::kBlob:
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(value.blob_value()), qsizetype(value.blob_size())).toBase64());
    case FieldValue::Type::kReference:
        return QString::fromStdString(value.reference_value().path());
    case FieldValue::Type::kArray: {
        QJsonArray maps;
        for (const FieldValue &element : value.array_value()) {
            if (element.is_map())
                maps.append(FirebaseCaseDataProvider::firestoreMapToJson(element.map_value()));
        }
        return maps;
    }
    case FieldValue::Type::kMap:
        return FirebaseCaseDataProvider::firestoreMapToJson(value.map_value());
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

} // namespace

QJsonObject FirebaseCaseDataProvider::firestoreMapToJson(const FieldMap &map)
{
    QJsonObject object;
    for (const auto &[name, value] : map) {
        const QJsonValue converted = jsonOf(value);
        if (!converted.isUndefined())
            object.insert(QString::fromStdString(name), converted);
    }
    return object;
}

QJsonArray FirebaseCaseDataProvider::firestoreSceneListToJson(const FieldValue &value)
{
    QJsonArray scenes;
    if (!value.is_array())
        return scenes;
    for (const FieldValue &element : value.array_value()) {
        if (!element.is_map())
            continue;
        const QJsonObject entry = firestoreMapToJson(element.map_value());
        if (!entry.contains(QStringLiteral("scene_id")) || !entry.contains(QStringLiteral("name")))
            continue;
        const QJsonValue type = entry.value(QStringLiteral("scene_data_type"));
        scenes.append(QJsonObject { { QStringLiteral("scene_id"), entry.value(QStringLiteral("scene_id")).toString() },
            { QStringLiteral("name"), entry.value(QStringLiteral("name")).toString() },
            { QStringLiteral("scene_data_type"), type.isString() ? type.toString() : QStringLiteral("c_pbin") } });
    }
    return scenes;
}

QByteArray FirebaseCaseDataProvider::sceneDataOf(const DocumentSnapshot &snapshot)
{
    const FieldValue blob = snapshot.exists() ? snapshot.Get("scene_data") : FieldValue();
    return blob.is_blob() ? QByteArray(reinterpret_cast<const char *>(blob.blob_value()), qsizetype(blob.blob_size()))
                          : QByteArray();
}

FirebaseCaseDataProvider::ListedVariations FirebaseCaseDataProvider::variationsOf(const DocumentSnapshot &snapshot)
{
    ListedVariations listed;
    const FieldValue scenesValue = snapshot.Get(scenesField.toStdString());
    const FieldValue activeValue = snapshot.Get(activeSceneField.toStdString());
    const FieldValue photosValue = snapshot.Get(photosField.toStdString());
    if (scenesValue.is_array())
        listed.scenes = firestoreSceneListToJson(scenesValue);
    if (activeValue.is_string())
        listed.activeSceneId = QString::fromStdString(activeValue.string_value());
    if (photosValue.is_array())
        listed.photos = jsonOf(photosValue).toArray();
    const FieldValue sequenceValue = snapshot.Get(changeSequenceField.toStdString());
    if (sequenceValue.is_integer())
        listed.changeSequence = qint64(sequenceValue.integer_value());
    return listed;
}

void FirebaseCaseDataProvider::startListeningToScene(const QUuid &sceneId, SceneChangeCallback onChange)
{
    if (sceneId.isNull()) {
        stopListeningToScene();
        return;
    }
    ensureListeningToScene(sceneId);
    if (sceneId == m_followedScene)
        m_sceneChanged = std::move(onChange);
}

void FirebaseCaseDataProvider::ensureListeningToScene(const QUuid &sceneId)
{
    if (sceneId.isNull() || (sceneId == m_followedScene && m_sceneListener.is_valid()))
        return;
    stopListeningToScene();
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (!document.is_valid())
        return;
    m_followedScene = sceneId;
    m_followedSceneBytes.clear();
    m_followedSceneAnswered = false;
    const LMContextGuard provider(this);
    // A large scene's object is fetched before its snapshot is handed on; a later snapshot makes the fetch
    // of an earlier one moot (snapshots come one at a time, in order).
    auto latest = std::make_shared<std::atomic<quint64>>(0);
    m_followedObject = std::make_shared<FollowedObject>();
    m_sceneListener = document.AddSnapshotListener([this, provider, sceneId, latest, storage = m_storage,
                                                       folder = caseStorageFolder(), known = m_followedObject](
                                                       const DocumentSnapshot &snapshot,
                                                       firebase::firestore::Error error, const std::string &message) {
        const quint64 number = ++*latest;
        const SceneContent::Stored stored
            = error == firebase::firestore::kErrorOk ? SceneContent::of(snapshot) : SceneContent::Stored();
        const bool pending = snapshot.metadata().has_pending_writes();
        const bool fromCache = snapshot.metadata().is_from_cache();
        const int code = int(error);
        const QString text = QString::fromUtf8(message);
        const auto handOn = [this, provider, sceneId, pending, fromCache](
                                const QByteArray &data, int code, const QString &text) {
            provider.post([this, sceneId, data, pending, fromCache, code,
                              text] { onSceneSnapshot(sceneId, data, pending, fromCache, code, text); },
                LMContextGuard::Delivery::Queued);
        };
        if (stored.object.isEmpty() || pending || !storage) {
            handOn(stored.bytes, code, text);
            return;
        }
        {
            std::lock_guard lock(known->mutex);
            if (known->name == stored.object) {
                handOn(known->bytes, code, text);
                return;
            }
        }
        SceneContent::fetch(*storage, folder, stored, [latest, number, handOn, known, object = stored.object](
                                                          FbResult<QByteArray> fetched) {
            if (latest->load() != number)
                return;
            if (fetched.ok) {
                {
                    std::lock_guard lock(known->mutex);
                    known->name = object;
                    known->bytes = fetched.value;
                }
                handOn(fetched.value, 0, QString());
            } else if (fetched.errorCode != firebase::storage::kErrorObjectNotFound) {
                handOn(QByteArray(), fetched.errorCode, fetched.errorMessage);
            }
            // A missing object: the document moved on, and its next snapshot is on its way.
        });
    });
    qCDebug(lmxLoggingCategory).noquote()
        << "Started Firestore scene listener for" << sceneId.toString(QUuid::WithBraces);
}

void FirebaseCaseDataProvider::stopListeningToScene()
{
    firebase::firestore::ListenerRegistration registration = std::exchange(m_sceneListener, {});
    if (registration.is_valid())
        registration.Remove();
    if (!m_followedScene.isNull()) {
        // Reads the listener has not answered yet learn what the scene holds from its document: an empty
        // answer would say that it holds nothing.
        if (m_followedSceneAnswered || !m_followedSceneBytes.isEmpty())
            resolvePendingSceneReads(m_followedScene, m_followedSceneBytes);
        else
            answerPendingSceneReadsFromDocument(m_followedScene);
    }
    m_sceneChanged = nullptr;
    m_followedObject.reset();
    m_followedScene = QUuid();
    m_followedSceneBytes.clear();
    m_followedSceneAnswered = false;
}

void FirebaseCaseDataProvider::onSceneSnapshot(const QUuid &sceneId, const QByteArray &data, bool hasPendingWrites,
    bool isFromCache, int errorCode, const QString &errorMessage)
{
    if (sceneId != m_followedScene || hasPendingWrites)
        return;
    if (errorCode != 0)
        qCCritical(lmxLoggingCategory).noquote() << "Scene snapshot listener error:" << errorMessage;
    if (data.isEmpty()) {
        if (errorCode == 0 && isFromCache)
            return;
        if (errorCode != 0) {
            // A listener that failed has not said the scene is empty: the reads fail and a later one asks
            // again.
            failPendingSceneReads(
                sceneId, errorMessage.isEmpty() ? QStringLiteral("The cloud could not read the scene") : errorMessage);
            return;
        }
        m_followedSceneAnswered = true;
        resolvePendingSceneReads(sceneId, QByteArray());
        return;
    }
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    bool changed = false;
    const bool ownEarlierSave = m_ownSceneContents.value(sceneId).contains(QString::fromLatin1(digest.toHex()));
    if (!m_followedSceneAnswered) {
        m_followedSceneAnswered = true;
        if (!QFileInfo::exists(localPath(sceneFileName(sceneId))))
            m_followedSceneBytes = data;
        resolvePendingSceneReads(sceneId, m_followedSceneBytes.isEmpty() ? data : m_followedSceneBytes);
        // Followed again after a pause (the design page hidden), the scene may have been saved elsewhere
        // meanwhile: a version other than the one this device showed last is a change, not just the answer,
        // unless it is the cloud's version this device knew already (the one an unsent edit stands on).
        // Unsent edits of this device go over a change as over any later one, and the push keeps both.
        QByteArray known = m_remoteSceneHashes.value(sceneId);
        if (known.isEmpty() && m_outbox) {
            const int pending = m_outbox->indexOfSceneEntry(sceneId);
            if (pending >= 0)
                known = m_outbox->entries().at(pending).baseContentHash;
        }
        const QByteArray shown = m_shownSceneHashes.value(sceneId);
        if (!shown.isEmpty() && shown != digest && digest != known && !ownEarlierSave) {
            m_followedSceneBytes = data;
            changed = true;
        }
    } else if (m_localSceneHashes.value(sceneId) != digest) {
        // A version this device saved itself before its newest save: the cloud's answer from before that
        // save, which is still under way, and no change of another device. Taken, it would bring the older
        // design back, and the next save would write it over the newer one.
        if (ownEarlierSave)
            return;
        m_followedSceneBytes = data;
        changed = true;
    }
    m_localSceneHashes.insert(sceneId, digest);
    m_remoteSceneHashes.insert(sceneId, digest);
    if (changed && m_sceneChanged) {
        m_shownSceneHashes.insert(sceneId, digest);
        m_sceneChanged(sceneId, m_followedSceneBytes);
    }
}

void FirebaseCaseDataProvider::startListeningToVariations(
    const QJsonArray &scenesMeta, const QString &activeSceneId, VariationsChangeCallback onChange)
{
    stopListeningToVariations();
    // What the case stands on: the cloud's lists as the case was read, when this provider read them.
    m_knownScenes = m_localScenesBase.value_or(scenesMeta);
    m_knownActiveSceneId = activeSceneId;
    m_knownPhotos = m_localPhotosBase;
    m_variationsChanged = std::move(onChange);
    if (!m_caseDocument.is_valid())
        return;
    const LMContextGuard provider(this);
    m_variationsListener = m_caseDocument.AddSnapshotListener(firebase::firestore::MetadataChanges::kInclude,
        [this, provider](
            const DocumentSnapshot &snapshot, firebase::firestore::Error error, const std::string &message) {
            if (error != firebase::firestore::kErrorOk) {
                qCCritical(lmxLoggingCategory).noquote() << "Variations listener error:" << QString::fromUtf8(message);
                return;
            }
            if (!snapshot.exists() || snapshot.metadata().has_pending_writes() || snapshot.metadata().is_from_cache())
                return;
            const ListedVariations listed = variationsOf(snapshot);
            // This object is touched only on its own thread, once the call arrives there.
            provider.post(
                [this, listed] {
                    ++m_variationsHeard;
                    onVariationsSnapshot(listed);
                },
                LMContextGuard::Delivery::Queued);
        });
    qCDebug(lmxLoggingCategory).noquote() << "Started Firestore variations listener for case" << m_caseId;
}

void FirebaseCaseDataProvider::stopListeningToVariations()
{
    firebase::firestore::ListenerRegistration registration = std::exchange(m_variationsListener, {});
    if (registration.is_valid())
        registration.Remove();
    m_variationsChanged = nullptr;
}

bool FirebaseCaseDataProvider::ownCaseWritesUnderWay() const
{
    return m_caseInfoPreparations > 0 || m_caseDocumentSends > 0 || m_caseFieldWrites > 0;
}

void FirebaseCaseDataProvider::ownCaseWriteEnded()
{
    if (!ownCaseWritesUnderWay() && std::exchange(m_variationsHeld, false))
        rereadVariations();
    updateCloudSyncState();
}

void FirebaseCaseDataProvider::rereadVariations()
{
    if (!m_variationsChanged || !m_caseDocument.is_valid())
        return;
    // Nothing when the document has gone.
    const auto fields = [](const DocumentSnapshot &snapshot) {
        return snapshot.exists() ? std::optional<ListedVariations>(variationsOf(snapshot)) : std::nullopt;
    };
    // The read and the listener answer apart: a snapshot the listener hands on while the read is under way
    // may be newer than the read's answer (a scene push of this device that added a conflict copy to the
    // list, say), which would then take it back. The listener's snapshots come in order and it hears every
    // later change, so a read it has overtaken has nothing to add.
    const quint64 heard = m_variationsHeard;
    lmBindContinuation(this, FbBridge::convert(m_caseDocument.Get(), this, fields),
        [this, heard](const FbResult<std::optional<ListedVariations>> &read) {
            if (!read.ok || !read.value || m_variationsHeard != heard)
                return;
            onVariationsSnapshot(*read.value);
        });
}

void FirebaseCaseDataProvider::onVariationsSnapshot(const ListedVariations &listed)
{
    // Taken while this provider's own write of the document was under way, the snapshot may predate it:
    // its scene list and active scene would take back what this device has just saved (a variation just
    // made would go). The document is read again once the own writes have ended.
    if (ownCaseWritesUnderWay()) {
        m_variationsHeld = true;
        return;
    }
    // A file changed elsewhere (a photo imported there) is in the change log; the case's files follow it
    // only through a pull, which whoever holds the case starts.
    if (listed.changeSequence && *listed.changeSequence != m_knownChangeSequence) {
        m_knownChangeSequence = *listed.changeSequence;
        emit remoteFilesChanged();
    }
    // The case folder's lists, and what they stand on, change only as the case writes them.
    if (listed.scenes)
        rememberSceneNames(*listed.scenes);
    if (!m_variationsChanged)
        return;
    const QJsonArray scenes = listed.scenes.value_or(m_knownScenes);
    const QString activeSceneId = listed.activeSceneId.value_or(m_knownActiveSceneId);
    VariationsSnapshot snapshot;
    snapshot.variations = scenes;
    snapshot.activeSceneId = activeSceneId;
    snapshot.hasVariations = scenes != m_knownScenes;
    snapshot.hasActiveSceneId = activeSceneId != m_knownActiveSceneId;
    snapshot.previousVariations = m_knownScenes;
    if (listed.photos) {
        snapshot.photos = *listed.photos;
        snapshot.previousPhotos = m_knownPhotos.value_or(QJsonArray());
        snapshot.hasPhotos = !m_knownPhotos || *listed.photos != *m_knownPhotos;
        m_knownPhotos = *listed.photos;
    }
    m_knownScenes = scenes;
    m_knownActiveSceneId = activeSceneId;
    if (snapshot.hasVariations || snapshot.hasActiveSceneId || snapshot.hasPhotos)
        m_variationsChanged(snapshot);
}

std::optional<QJsonArray> FirebaseCaseDataProvider::sceneListBase() const
{
    return m_variationsChanged ? std::optional<QJsonArray>(m_knownScenes) : m_localScenesBase;
}

std::optional<QJsonArray> FirebaseCaseDataProvider::photoListBase() const
{
    return m_variationsChanged ? m_knownPhotos : m_localPhotosBase;
}
