// The provider's scenes: the scene files of the case folder, their scene documents in the cloud with the
// last-writer-wins check of pending writes, scene reads, deletions and the teeth texture paths.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMCaseDataError.h"
#include "case/VariationTitle.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/SceneContent.h"
#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMContextGuard.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMOwnedSingleShot.h"
#include "platform/LMPrivateFiles.h"
#include "protocol/Transport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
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
    // The base is what the cloud held when this edit was made, as far as the provider heard. Without a
    // remembered one (a provider made since), a pending edit's base still describes it: the edit replaces
    // that one, which never reached the cloud.
    QByteArray base = m_remoteSceneHashes.value(sceneId);
    if (base.isEmpty() && m_outbox) {
        const int pending = m_outbox->indexOfSceneEntry(sceneId);
        if (pending >= 0)
            base = m_outbox->entries().at(pending).baseContentHash;
    }
    return writeScene(sceneId, bytes, base, SceneConflict::CloudVersionStays);
}

QFuture<void> FirebaseCaseDataProvider::writeSceneData(
    const QUuid &sceneId, const QByteArray &bytes, const QByteArray &loadedFrom)
{
    QByteArray base = loadedFrom;
    // An edit of this device that has not reached the cloud yet stands on the cloud's version its base
    // names, and so does this one. An edit that was not read from it (an editor that loaded an older
    // version) replaces it here: that unsent version is kept as a variation of its own first.
    if (!loadedFrom.isEmpty() && m_outbox && hasCaseFolder() && caseFolderExists() && !isDeletedInCloud()) {
        const int pending = m_outbox->indexOfSceneEntry(sceneId);
        if (pending >= 0) {
            base = m_outbox->entries().at(pending).baseContentHash;
            const std::optional<QByteArray> unsent = readWholeFile(localPath(sceneFileName(sceneId)));
            if (unsent && !unsent->isEmpty() && sha256(*unsent) != loadedFrom && sha256(*unsent) != sha256(bytes))
                keepUnreadVersion(sceneId, *unsent);
        }
    }
    return writeScene(sceneId, bytes, base, SceneConflict::EditStays, loadedFrom);
}

QFuture<void> FirebaseCaseDataProvider::writeScene(const QUuid &sceneId, const QByteArray &bytes,
    const QByteArray &base, SceneConflict rule, const QByteArray &readHash)
{
    // The entry first: a program stopped before the write sends the scene file as it was, never forgets it.
    const bool queued = m_outbox && !isDeletedInCloud() && caseFolderExists();
    std::optional<SyncOutbox::Entry> replaced;
    if (queued) {
        const int earlier = m_outbox->indexOfSceneEntry(sceneId);
        if (earlier >= 0)
            replaced = m_outbox->entries().at(earlier);
        m_outbox->enqueueSceneWrite(sceneId, base, readHash);
    }
    m_localSceneHashes.insert(sceneId, sha256(bytes));
    m_shownSceneHashes.insert(sceneId, sha256(bytes));
    if (!writeLocalFile(sceneFileName(sceneId), bytes)) {
        qCCritical(lmxLoggingCategory).noquote()
            << "Failed to write local scene file for" << sceneId.toString(QUuid::WithBraces);
        if (queued) {
            if (replaced)
                m_outbox->restore(*replaced);
            else
                m_outbox->removeSceneEntry(sceneId);
        }
        return QtFuture::makeExceptionalFuture(
            LMCaseDataError(QStringLiteral("Cannot write scene file: ") + localPath(sceneFileName(sceneId))));
    }
    if (sceneId == m_followedScene)
        m_followedSceneBytes = bytes;
    if (queued) {
        const int index = m_outbox->indexOfSceneEntry(sceneId);
        if (index >= 0) {
            const SyncOutbox::Entry entry = m_outbox->entries().at(index);
            if (!isDeletedInCloud() && isItsUserSignedIn())
                pushSceneToFirestore(sceneId, bytes, entry.baseContentHash, entry.id, rule);
        }
    }
    return QtFuture::makeReadyFuture();
}

void FirebaseCaseDataProvider::keepUnreadVersion(const QUuid &sceneId, const QByteArray &bytes)
{
    const QUuid copyId = QUuid::createUuid();
    // The entry first, as for every scene write.
    m_outbox->enqueueSceneCopy(copyId, sceneId);
    if (!writeLocalFile(sceneFileName(copyId), bytes)) {
        m_outbox->removeSceneEntry(copyId);
        return;
    }
    m_localSceneHashes.insert(copyId, sha256(bytes));
    qCWarning(lmxLoggingCategory).noquote()
        << "An edit of scene" << sceneId.toString(QUuid::WithBraces)
        << "was not made from this device's unsent version; that version is kept as" << copyId.toString(QUuid::WithBraces);
    const int index = m_outbox->indexOfSceneEntry(copyId);
    if (index >= 0 && isItsUserSignedIn())
        pushSceneToFirestore(copyId, bytes, {}, m_outbox->entries().at(index).id, SceneConflict::CloudVersionStays);
}

QFuture<void> FirebaseCaseDataProvider::writeSceneDataJson(const QUuid &sceneId, const QByteArray &bytes)
{
    return storeFile(sceneJsonFileName(sceneId), bytes);
}

void FirebaseCaseDataProvider::drainSceneEntry(const SyncOutbox::Entry &entry, bool)
{
    const std::optional<QByteArray> bytes
        = hasCaseFolder() ? readWholeFile(localPath(sceneFileName(entry.sceneId))) : std::nullopt;
    if (!bytes) {
        if (m_outbox)
            m_outbox->remove(entry.id);
        return;
    }
    if (isDeletedInCloud())
        return;
    // An editor's save keeps its rule when it is sent again.
    pushSceneToFirestore(entry.sceneId, *bytes, entry.baseContentHash, entry.id,
        entry.readContentHash.isEmpty() ? SceneConflict::CloudVersionStays : SceneConflict::EditStays);
}

void FirebaseCaseDataProvider::drainSceneEntryWhenFree(const SyncOutbox::Entry &entry, bool checkRemote)
{
    if (m_pushingEntries.contains(entry.id))
        m_pushesAskedAgain.insert(entry.id);
    else
        drainSceneEntry(entry, checkRemote);
}

QString FirebaseCaseDataProvider::conflictCopyName(
    const QString &sceneName, const QString &deviceName, const QDateTime &time)
{
    const QString name
        = sceneName.isEmpty() ? QCoreApplication::translate("FirebaseCaseDataProvider", "Variation") : sceneName;
    const QString when = time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (deviceName.isEmpty())
        return QCoreApplication::translate("FirebaseCaseDataProvider", "%1 (%2)").arg(name, when);
    return QCoreApplication::translate("FirebaseCaseDataProvider", "%1 (%2 %3)").arg(name, deviceName, when);
}

namespace {

// Every variation deleted from a case has a document of its own under the case ("deleted_scenes/{id}",
// with the content hash its scene document held as it went), kept as long as the case. The case document
// lists the latest of them as well, in the order they went ("deleted_scenes"; "deleted_scene_contents"
// from earlier versions), for the versions of the program that read only that list; it keeps the newest
// only, so that it does not grow with every deletion.
const std::string deletedScenesField = "deleted_scenes";
const std::string deletedContentsField = "deleted_scene_contents";
const std::string tombstoneCollection = "deleted_scenes";
constexpr std::size_t deletedScenesListed = 64;

firebase::firestore::DocumentReference tombstoneOf(
    const firebase::firestore::DocumentReference &caseDocument, const std::string &sceneKey)
{
    return caseDocument.Collection(tombstoneCollection).Document(sceneKey);
}

// The content hash the case document's own list keeps for a deleted variation; empty when none.
std::string listedContentOf(const DocumentSnapshot &caseDocument, const std::string &sceneKey)
{
    const FieldValue contents = caseDocument.exists() ? caseDocument.Get(deletedContentsField) : FieldValue();
    if (!contents.is_map())
        return {};
    const MapFieldValue hashes = contents.map_value();
    const auto found = hashes.find(sceneKey);
    return found != hashes.end() && found->second.is_string() ? found->second.string_value() : std::string();
}

// What one run of a scene push's transaction found and did; every run rewrites it.
struct ScenePushOutcome
{
    enum Kind {
        Written,
        AlreadyThere,
        Copied, // the local edit became the copy
        CopiedCloud, // the cloud's version became the copy, the local edit took its place
        GoneWithItsVariation, // the variation was deleted elsewhere as it held just this content
    };
    Kind kind = Written;
    QByteArray cloudBytes; // Copied: the scene's content in the cloud, empty when it has no document
    QString cloudObject; // Copied: the object holding it instead, for a large scene
    qint64 cloudObjectSize = -1;
    QString cloudHash;
    QString replacedObject; // the object the document named before this write replaced it
    QString copyName;
    QJsonArray sceneList; // Copied, CopiedCloud: the case's scene list as written
};

QDateTime timeOf(const FieldValue &timestamp)
{
    if (!timestamp.is_timestamp())
        return QDateTime::currentDateTime();
    const firebase::Timestamp time = timestamp.timestamp_value();
    return QDateTime::fromMSecsSinceEpoch(time.seconds() * 1000 + time.nanoseconds() / 1000000);
}

} // namespace

void FirebaseCaseDataProvider::pushSceneToFirestore(const QUuid &sceneId, const QByteArray &bytes,
    const QByteArray &baseHash, const QString &entryId, SceneConflict rule, const QString &sceneObject)
{
    firebase::firestore::Firestore *firestore = cloudFirestore();
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (!document.is_valid() || !firestore || !isItsUserSignedIn())
        return;
    // A scene the file store cannot take either stays queued (nothing is lost here), and the case says so
    // once.
    if (qint64(bytes.size()) > lmcloud::kMaxObjectBytes) {
        qCCritical(lmxLoggingCategory).noquote() << "Scene" << sceneId.toString(QUuid::WithBraces) << "is too large"
                                                 << "for the cloud:" << bytes.size() << "bytes";
        if (!m_tooLargeScenes.contains(sceneId)) {
            m_tooLargeScenes.insert(sceneId);
            emit variationTooLargeForCloud(sceneId.toString(QUuid::WithBraces), qint64(bytes.size()));
        }
        updateCloudSyncState();
        return;
    }
    m_tooLargeScenes.remove(sceneId);
    // A scene past the document limit goes to the file store first, under a name of its own; the document
    // that names it is written as for every scene.
    if (qint64(bytes.size()) > SceneContent::maxInlineBytes && sceneObject.isEmpty()) {
        if (!m_storage || m_userId.isEmpty() || !caseFolderExists())
            return;
        const QString object = SceneContent::newObjectName();
        m_pushingEntries.insert(entryId);
        auto uploaded = std::make_shared<QPromise<void>>();
        uploaded->start();
        trackOutboxSend(uploaded->future());
        const LMContextGuard provider(this);
        SceneContent::upload(*m_storage, caseStorageFolder(), object, bytes, m_caseFolder,
            [provider, uploaded, sceneId, bytes, baseHash, entryId, rule, object](FbResult<void> result) {
                const bool posted = provider.postTo<FirebaseCaseDataProvider>(
                    [uploaded, sceneId, bytes, baseHash, entryId, rule, object, result](FirebaseCaseDataProvider *self) {
                        self->afterSceneUpload(sceneId, bytes, baseHash, entryId, rule, object, result);
                        uploaded->finish();
                    });
                if (!posted)
                    uploaded->finish();
            });
        return;
    }
    const QByteArray digest = sha256(bytes);
    const QString localHex = hexOf(digest);
    const MapFieldValue fields = sceneObject.isEmpty()
        ? MapFieldValue {
              { "scene_data", FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())) },
              { "content_hash", FieldValue::String(localHex.toStdString()) },
              { "lastModified", FieldValue::ServerTimestamp() },
              { "format", FieldValue::String(sceneFormat) },
          }
        : SceneContent::objectFields(sceneObject, qint64(bytes.size()), localHex);
    // The echo of this write reaches the scene's listener with the bytes it names already here.
    if (!sceneObject.isEmpty() && sceneId == m_followedScene && m_followedObject) {
        std::lock_guard lock(m_followedObject->mutex);
        m_followedObject->name = sceneObject;
        m_followedObject->bytes = bytes;
    }
    // What the cloud may hold for the edit to go over it: its base; for a write that waited, also what this
    // provider wrote itself (an earlier save whose answer has not come back yet included). An editor's save
    // names the version it was read from: its own earlier saves it did not read count as another version.
    QStringList &own = m_ownSceneContents[sceneId];
    std::set<std::string> accepted;
    if (rule == SceneConflict::CloudVersionStays) {
        for (const QString &content : std::as_const(own))
            accepted.insert(content.toStdString());
    }
    if (!baseHash.isEmpty())
        accepted.insert(hexOf(baseHash).toStdString());
    if (const SyncOutbox::Entry *entry = m_outbox ? m_outbox->find(entryId) : nullptr;
        entry && !entry->readContentHash.isEmpty())
        accepted.insert(hexOf(entry->readContentHash).toStdString());
    // Only a few saves are ever under way at once; older content of this provider's is long overwritten.
    constexpr qsizetype ownContentsKept = 16;
    own.append(localHex);
    if (own.size() > ownContentsKept)
        own.removeFirst();

    // A version kept as a variation of its own is listed beside its scene as it is written.
    const SyncOutbox::Entry *pushed = m_outbox ? m_outbox->find(entryId) : nullptr;
    const QUuid copyOf = pushed ? pushed->copyOf : QUuid();
    const std::string listBeside = copyOf.isNull() ? std::string() : copyOf.toString(QUuid::WithBraces).toStdString();
    const QString besideName = copyOf.isNull() ? QString() : knownSceneName(copyOf);
    const QUuid copyId = QUuid::createUuid();
    const firebase::firestore::DocumentReference copyDocument = sceneDocument(copyId);
    const std::string sceneKey = sceneId.toString(QUuid::WithBraces).toStdString();
    const std::string copyKey = copyId.toString(QUuid::WithBraces).toStdString();
    const QString deviceName = m_device.deviceName;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_device.nowMs());
    const bool hasBase = !baseHash.isEmpty();
    const bool editStays = rule == SceneConflict::EditStays;
    // The name the scene had here, for a scene the cloud's list no longer names (deleted elsewhere).
    const QString knownName = knownSceneName(sceneId);
    auto outcome = std::make_shared<ScenePushOutcome>();
    m_pushingEntries.insert(entryId);
    const auto operation = [this, firestore, document, copyDocument, caseDocument = m_caseDocument, fields,
                               localHex = localHex.toStdString(), accepted, hasBase, sceneKey, copyKey, deviceName, now,
                               editStays, knownName, listBeside, besideName, outcome] {
        // The function may run more than once: it keeps to its copies and the transaction, and every run
        // rewrites the outcome.
        const auto decide = [=](firebase::firestore::Transaction &transaction, std::string &message) {
            *outcome = ScenePushOutcome();
            firebase::firestore::Error code = firebase::firestore::kErrorOk;
            const DocumentSnapshot current = transaction.Get(document, &code, &message);
            if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                return code;
            const DocumentSnapshot caseSnapshot = transaction.Get(caseDocument, &code, &message);
            if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                return code;
            // A variation deleted elsewhere (its document may still be on its way out) is no place to write.
            std::map<QString, std::string> deletions;
            code = readDeletedScenes(
                transaction, caseDocument, caseSnapshot, { QString::fromStdString(sceneKey) }, deletions, message);
            if (code != firebase::firestore::kErrorOk)
                return code;
            const bool deleted = !deletions.empty();
            const bool exists = current.exists() && !deleted;
            const FieldValue hash = exists ? current.Get("content_hash") : FieldValue();
            const std::string remote = hash.is_string() ? hash.string_value() : std::string();
            // A kept version's entry in the scene list, when it has none yet.
            const auto listKeptVersion = [&] {
                if (listBeside.empty() || !caseSnapshot.exists())
                    return;
                const FieldValue listed = caseSnapshot.Get("scenes_meta");
                std::vector<FieldValue> scenes = listed.is_array() ? listed.array_value() : std::vector<FieldValue>();
                QString name = besideName;
                for (std::size_t place = 0; place < scenes.size(); ++place) {
                    if (!scenes[place].is_map())
                        continue;
                    const MapFieldValue members = scenes[place].map_value();
                    const auto id = members.find("scene_id");
                    if (id == members.end() || !id->second.is_string())
                        continue;
                    if (id->second.string_value() == sceneKey)
                        return;
                    const auto named = members.find("name");
                    if (id->second.string_value() == listBeside && named != members.end() && named->second.is_string())
                        name = variationTitle(QString::fromStdString(named->second.string_value()), int(place));
                }
                scenes.push_back(FieldValue::Map({ { "scene_id", FieldValue::String(sceneKey) },
                    { "name", FieldValue::String(conflictCopyName(name, deviceName, now).toStdString()) },
                    { "scene_data_type", FieldValue::String(sceneFormat) } }));
                outcome->sceneList = firestoreSceneListToJson(FieldValue::Array(scenes));
                transaction.Set(caseDocument, { { "scenes_meta", FieldValue::Array(std::move(scenes)) } },
                    firebase::firestore::SetOptions::Merge());
            };
            if (!remote.empty() && remote == localHex) {
                outcome->kind = ScenePushOutcome::AlreadyThere;
                listKeptVersion();
                return firebase::firestore::kErrorOk;
            }
            // The edit reached the cloud before and its answer was lost; whoever deleted the variation
            // then saw it, and it goes with the variation.
            if (deleted && deletions.begin()->second == localHex) {
                outcome->kind = ScenePushOutcome::GoneWithItsVariation;
                return firebase::firestore::kErrorOk;
            }
            // A scene whose document went (deleted elsewhere) while this edit was based on it, or whose
            // document holds another writer's content, keeps the cloud's version.
            const bool conflict = exists ? !remote.empty() && accepted.count(remote) == 0 : hasBase || deleted;
            const auto noteReplaced = [&] {
                if (current.exists())
                    outcome->replacedObject = SceneContent::of(current).object;
            };
            if (!conflict) {
                noteReplaced();
                transaction.Set(document, fields);
                listKeptVersion();
                return firebase::firestore::kErrorOk;
            }
            const FieldValue listed = caseSnapshot.exists() ? caseSnapshot.Get("scenes_meta") : FieldValue();
            std::vector<FieldValue> scenes = listed.is_array() ? listed.array_value() : std::vector<FieldValue>();
            QString sceneName = knownName;
            for (std::size_t place = 0; place < scenes.size(); ++place) {
                if (!scenes[place].is_map())
                    continue;
                const MapFieldValue members = scenes[place].map_value();
                const auto id = members.find("scene_id");
                const auto name = members.find("name");
                // Named as the variation bar shows it ("Design 2" for a design left unnamed).
                if (id != members.end() && id->second.is_string() && id->second.string_value() == sceneKey
                    && name != members.end() && name->second.is_string())
                    sceneName = variationTitle(QString::fromStdString(name->second.string_value()), int(place));
            }
            // An editor's save keeps its place; the version it did not know is kept beside it, named for
            // when it was written. A scene deleted elsewhere keeps no place: the edit becomes the copy.
            const bool cloudVersionMoves = editStays && exists;
            outcome->kind = cloudVersionMoves ? ScenePushOutcome::CopiedCloud : ScenePushOutcome::Copied;
            outcome->copyName = cloudVersionMoves
                ? conflictCopyName(sceneName, QString(), timeOf(current.Get("lastModified")))
                : conflictCopyName(sceneName, deviceName, now);
            scenes.push_back(FieldValue::Map({ { "scene_id", FieldValue::String(copyKey) },
                { "name", FieldValue::String(outcome->copyName.toStdString()) },
                { "scene_data_type", FieldValue::String(sceneFormat) } }));
            outcome->sceneList = firestoreSceneListToJson(FieldValue::Array(scenes));
            if (exists) {
                const SceneContent::Stored stored = SceneContent::of(current);
                outcome->cloudBytes = stored.bytes;
                outcome->cloudObject = stored.object;
                outcome->cloudObjectSize = stored.size;
                outcome->cloudHash = stored.contentHash;
            }
            if (cloudVersionMoves) {
                transaction.Set(copyDocument, current.GetData());
                noteReplaced();
                transaction.Set(document, fields);
            } else {
                transaction.Set(copyDocument, fields);
            }
            transaction.Set(caseDocument, { { "scenes_meta", FieldValue::Array(std::move(scenes)) } },
                firebase::firestore::SetOptions::Merge());
            return firebase::firestore::kErrorOk;
        };
        return FbBridge::convert(firestore->RunTransaction(decide), this);
    };
    trackOutboxSend(lmBindContinuation(this, FbPermissionRetry::run(operation, this),
        [this, sceneId, digest, localHex, copyId, entryId, outcome, sceneObject](const FbResult<void> &result) {
            m_pushingEntries.remove(entryId);
            const bool askedAgain = m_pushesAskedAgain.remove(entryId);
            if (!result.ok) {
                m_ownSceneContents[sceneId].removeAll(localHex);
                if (result.errorCode == firebase::firestore::kErrorPermissionDenied)
                    m_refusedScenePushes.insert(entryId);
                qCCritical(lmxLoggingCategory).noquote() << "Scene Firestore write failed:" << result.errorMessage;
                onCloudRefusal(result.errorCode);
                // The write failed offline, say, and the drain that came with the network passed it by.
                const SyncOutbox::Entry *entry = m_outbox ? m_outbox->find(entryId) : nullptr;
                if (askedAgain && entry) {
                    const SyncOutbox::Entry pending = *entry;
                    drainSceneEntry(pending, false);
                } else if (entry) {
                    retryDrainLaterAfter(result.errorCode);
                }
                return;
            }
            m_drainRetries = 0;
            // The object no document names any more, and this write's own when the write did not use it.
            if (!outcome->replacedObject.isEmpty() && outcome->replacedObject != sceneObject)
                releaseSceneObject(outcome->replacedObject);
            if (!sceneObject.isEmpty()
                && (outcome->kind == ScenePushOutcome::AlreadyThere
                    || outcome->kind == ScenePushOutcome::GoneWithItsVariation))
                releaseSceneObject(sceneObject);
            switch (outcome->kind) {
            case ScenePushOutcome::Written:
                qCDebug(lmxLoggingCategory) << "Scene written to Firestore successfully.";
                rememberSceneNames(outcome->sceneList);
                settleSentScene(sceneId, digest, entryId);
                break;
            case ScenePushOutcome::AlreadyThere:
                rememberSceneNames(outcome->sceneList);
                settleSentScene(sceneId, digest, entryId);
                break;
            case ScenePushOutcome::Copied:
                m_ownSceneContents[sceneId].removeAll(localHex);
                if (!outcome->cloudObject.isEmpty() && m_storage) {
                    // The cloud's version is a large scene: it is fetched before the entry settles, which
                    // stays under way meanwhile (a drain would make a second copy).
                    SceneContent::Stored stored;
                    stored.object = outcome->cloudObject;
                    stored.size = outcome->cloudObjectSize;
                    stored.contentHash = outcome->cloudHash;
                    m_pushingEntries.insert(entryId);
                    auto fetched = std::make_shared<QPromise<void>>();
                    fetched->start();
                    trackOutboxSend(fetched->future());
                    const LMContextGuard provider(this);
                    SceneContent::fetch(*m_storage, caseStorageFolder(), stored,
                        [provider, fetched, sceneId, copyId, entryId, outcome](FbResult<QByteArray> cloud) {
                            const bool posted = provider.postTo<FirebaseCaseDataProvider>(
                                [fetched, sceneId, copyId, entryId, outcome, cloud](FirebaseCaseDataProvider *self) {
                                    self->m_pushingEntries.remove(entryId);
                                    self->m_pushesAskedAgain.remove(entryId);
                                    self->settleConflict(sceneId, copyId, outcome->copyName, cloud.value, entryId,
                                        outcome->sceneList);
                                    // Unread, the cloud's version is still known by its digest.
                                    const QByteArray digest = QByteArray::fromHex(outcome->cloudHash.toLatin1());
                                    if (cloud.value.isEmpty() && digest.size() == 32)
                                        self->m_remoteSceneHashes.insert(sceneId, digest);
                                    fetched->finish();
                                });
                            if (!posted)
                                fetched->finish();
                        });
                    break;
                }
                settleConflict(sceneId, copyId, outcome->copyName, outcome->cloudBytes, entryId, outcome->sceneList);
                break;
            case ScenePushOutcome::CopiedCloud:
                settleKeptEdit(sceneId, digest, copyId, outcome->copyName, entryId, outcome->sceneList);
                break;
            case ScenePushOutcome::GoneWithItsVariation:
                qCDebug(lmxLoggingCategory).noquote() << "Scene" << sceneId.toString(QUuid::WithBraces)
                                                      << "was deleted elsewhere with this edit in it";
                m_ownSceneContents[sceneId].removeAll(localHex);
                m_remoteSceneHashes.remove(sceneId);
                m_localSceneHashes.remove(sceneId);
                m_outbox->remove(entryId);
                if (m_outbox->indexOfSceneEntry(sceneId) < 0)
                    removeLeftoverSceneFiles(sceneId);
                break;
            }
        }));
}

QString FirebaseCaseDataProvider::caseStorageFolder() const
{
    return QStringLiteral("lmx_cases/%1/%2").arg(m_userId, m_caseId);
}

void FirebaseCaseDataProvider::afterSceneUpload(const QUuid &sceneId, const QByteArray &bytes,
    const QByteArray &baseHash, const QString &entryId, SceneConflict rule, const QString &object,
    const FbResult<void> &uploaded)
{
    m_pushingEntries.remove(entryId);
    const SyncOutbox::Entry *entry = m_outbox ? m_outbox->find(entryId) : nullptr;
    if (!uploaded.ok) {
        const bool askedAgain = m_pushesAskedAgain.remove(entryId);
        qCCritical(lmxLoggingCategory).noquote() << "Scene upload to the file store failed:" << uploaded.errorMessage;
        if (askedAgain && entry) {
            const SyncOutbox::Entry pending = *entry;
            drainSceneEntry(pending, false);
        } else if (entry) {
            // The transfers tried it again already. A refusal may mean that the case was deleted
            // meanwhile: the next drain asks first.
            onCloudRefusal(firebase::firestore::kErrorPermissionDenied);
            retryDrainLater();
        }
        return;
    }
    // A later save took the entry's place (its own push sends it), or the case went: no document will name
    // this object.
    if (!entry || isDeletedInCloud() || !isItsUserSignedIn()) {
        m_pushesAskedAgain.remove(entryId);
        releaseSceneObject(object);
        return;
    }
    // A drain that asked for the entry meanwhile is still heard by the document write's end.
    pushSceneToFirestore(sceneId, bytes, baseHash, entryId, rule, object);
}

void FirebaseCaseDataProvider::releaseSceneObject(const QString &object)
{
    if (object.isEmpty() || m_userId.isEmpty())
        return;
    SceneContent::release(m_caseDocument, m_storage, caseStorageFolder(), object);
}

void FirebaseCaseDataProvider::settleSentScene(const QUuid &sceneId, const QByteArray &digest, const QString &entryId)
{
    m_remoteSceneHashes.insert(sceneId, digest);
    m_outbox->remove(entryId);
    if (m_outbox->indexOfSceneEntry(sceneId) < 0)
        removeLeftoverSceneFiles(sceneId);
}

void FirebaseCaseDataProvider::settleConflict(const QUuid &sceneId, const QUuid &copyId, const QString &copyName,
    const QByteArray &cloudBytes, const QString &entryId, const QJsonArray &sceneList)
{
    qCWarning(lmxLoggingCategory).noquote()
        << "The cloud holds another version of scene" << sceneId.toString(QUuid::WithBraces)
        << "; the local edit was kept as the variation" << copyName << copyId.toString(QUuid::WithBraces);
    if (cloudBytes.isEmpty()) {
        m_remoteSceneHashes.remove(sceneId);
        m_localSceneHashes.remove(sceneId);
    } else {
        m_remoteSceneHashes.insert(sceneId, sha256(cloudBytes));
        m_localSceneHashes.insert(sceneId, sha256(cloudBytes));
    }
    m_outbox->remove(entryId);
    rememberSceneNames(sceneList);
    emit variationVersionKept(
        sceneId.toString(QUuid::WithBraces), copyId.toString(QUuid::WithBraces), copyName, true);
    // A newer local edit of the scene, queued meanwhile, keeps the file; else the scene is read from the
    // cloud again.
    if (m_outbox->indexOfSceneEntry(sceneId) >= 0)
        return;
    removeLocalFile(sceneFileName(sceneId));
    if (sceneId == m_followedScene && !cloudBytes.isEmpty()) {
        m_followedSceneBytes = cloudBytes;
        if (m_sceneChanged) {
            m_shownSceneHashes.insert(sceneId, sha256(cloudBytes));
            m_sceneChanged(sceneId, cloudBytes);
        }
    }
}

void FirebaseCaseDataProvider::settleKeptEdit(const QUuid &sceneId, const QByteArray &digest, const QUuid &copyId,
    const QString &copyName, const QString &entryId, const QJsonArray &sceneList)
{
    qCWarning(lmxLoggingCategory).noquote()
        << "Another version of scene" << sceneId.toString(QUuid::WithBraces) << "met this edit; it was kept as"
        << copyName << copyId.toString(QUuid::WithBraces);
    rememberSceneNames(sceneList);
    settleSentScene(sceneId, digest, entryId);
    m_localSceneHashes.insert(sceneId, digest);
    emit variationVersionKept(
        sceneId.toString(QUuid::WithBraces), copyId.toString(QUuid::WithBraces), copyName, false);
}

QString FirebaseCaseDataProvider::knownSceneName(const QUuid &sceneId) const
{
    return m_sceneNames.value(sceneId);
}

void FirebaseCaseDataProvider::rememberSceneNames(const QJsonArray &scenes)
{
    for (qsizetype place = 0; place < scenes.size(); ++place) {
        const QJsonObject scene = scenes.at(place).toObject();
        const QUuid id = QUuid::fromString(scene.value(QStringLiteral("scene_id")).toString());
        // As the variation bar shows it, for the copy named after a variation deleted elsewhere.
        const QString name = variationTitle(scene.value(QStringLiteral("name")).toString(), int(place));
        if (!id.isNull())
            m_sceneNames.insert(id, name);
    }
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
    if (sceneId == m_followedScene && !m_followedSceneBytes.isEmpty()) {
        m_shownSceneHashes.insert(sceneId, sha256(m_followedSceneBytes));
        return QtFuture::makeReadyFuture(m_followedSceneBytes);
    }
    if (hasCaseFolder()) {
        if (const std::optional<QByteArray> bytes = readWholeFile(localPath(sceneFileName(sceneId)))) {
            qCDebug(lmxLoggingCategory).noquote()
                << "Scene data read from local file for scene:" << sceneId.toString(QUuid::WithBraces);
            if (!bytes->isEmpty())
                m_shownSceneHashes.insert(sceneId, sha256(*bytes));
            return QtFuture::makeReadyFuture(*bytes);
        }
    }
    // A scene followed for its remote edits is the one shown. A read of another scene (the source of a
    // copy, a panel of an export) is answered from that scene's document, read once: moving the one
    // listener to it would leave edits of the shown scene made elsewhere unheard.
    const bool shownSceneKept = m_sceneChanged && !m_followedScene.isNull() && sceneId != m_followedScene;
    bool askDocument = shownSceneKept;
    if (!shownSceneKept) {
        ensureListeningToScene(sceneId);
        if (sceneId != m_followedScene)
            return QtFuture::makeReadyFuture(QByteArray());
        // Answered without keeping the content (the local file was newer then, and has gone since): the
        // document says what the scene holds.
        askDocument = m_followedSceneAnswered && m_followedSceneBytes.isEmpty();
        if (m_followedSceneAnswered && !askDocument)
            return QtFuture::makeReadyFuture(m_followedSceneBytes);
    }

    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    m_pendingSceneReads.append({ sceneId, promise });
    if (askDocument)
        answerPendingSceneReadsFromDocument(sceneId);
    // Without an answer from the cloud the read fails rather than waiting for ever. It does not end empty:
    // an empty read means the scene has no data, and its variation would be replaced.
    lmOwnedSingleShot(this, m_sceneReadTimeLimitMs, [this, promise, sceneId] {
        for (qsizetype i = 0; i < m_pendingSceneReads.size(); ++i) {
            if (m_pendingSceneReads.at(i).promise != promise)
                continue;
            m_pendingSceneReads.removeAt(i);
            const QString reason = QStringLiteral("No answer from the cloud for scene %1 in time")
                                       .arg(sceneId.toString(QUuid::WithBraces));
            qCWarning(lmxLoggingCategory).noquote() << reason;
            promise->setException(std::make_exception_ptr(LMCaseDataError(reason)));
            promise->finish();
            return;
        }
    });
    return promise->future();
}

void FirebaseCaseDataProvider::failPendingSceneReads(const QUuid &sceneId, const QString &reason)
{
    for (qsizetype i = m_pendingSceneReads.size() - 1; i >= 0; --i) {
        if (m_pendingSceneReads.at(i).sceneId != sceneId)
            continue;
        const std::shared_ptr<QPromise<QByteArray>> promise = m_pendingSceneReads.takeAt(i).promise;
        promise->setException(std::make_exception_ptr(LMCaseDataError(reason)));
        promise->finish();
    }
}

void FirebaseCaseDataProvider::answerPendingSceneReadsFromDocument(const QUuid &sceneId)
{
    const bool waiting = std::any_of(m_pendingSceneReads.cbegin(), m_pendingSceneReads.cend(),
        [&](const PendingSceneRead &read) { return read.sceneId == sceneId; });
    if (!waiting)
        return;
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    if (!document.is_valid()) {
        failPendingSceneReads(sceneId, QStringLiteral("The cloud could not read the scene"));
        return;
    }
    qCDebug(lmxLoggingCategory).noquote() << "Reading scene document for" << sceneId.toString(QUuid::WithBraces);
    // The reads stay listed meanwhile, so that the time limit still ends them when no answer comes.
    const LMContextGuard provider(this);
    SceneContent::read(document, m_storage, caseStorageFolder(), [provider, sceneId](FbResult<SceneContent::Stored> read) {
        provider.postTo<FirebaseCaseDataProvider>([sceneId, read](FirebaseCaseDataProvider *self) {
            if (read.ok)
                self->resolvePendingSceneReads(sceneId, read.value.bytes);
            else
                self->failPendingSceneReads(sceneId,
                    read.errorMessage.isEmpty() ? QStringLiteral("The cloud could not read the scene")
                                                : read.errorMessage);
        });
    });
}

void FirebaseCaseDataProvider::resolvePendingSceneReads(const QUuid &sceneId, const QByteArray &bytes)
{
    const bool anyWaiting = std::any_of(m_pendingSceneReads.cbegin(), m_pendingSceneReads.cend(),
        [&sceneId](const PendingSceneRead &read) { return read.sceneId == sceneId; });
    if (anyWaiting && !bytes.isEmpty())
        m_shownSceneHashes.insert(sceneId, sha256(bytes));
    for (qsizetype i = m_pendingSceneReads.size() - 1; i >= 0; --i) {
        if (m_pendingSceneReads.at(i).sceneId != sceneId)
            continue;
        const std::shared_ptr<QPromise<QByteArray>> promise = m_pendingSceneReads.takeAt(i).promise;
        promise->addResult(bytes);
        promise->finish();
    }
}

QList<QFuture<void>> FirebaseCaseDataProvider::deleteSceneFiles(const QUuid &sceneId, bool keepPendingEdit)
{
    const bool keepEdit = keepPendingEdit && m_outbox && m_outbox->indexOfSceneEntry(sceneId) >= 0;
    QList<QFuture<void>> steps { deleteFile(sceneJsonFileName(sceneId)), deleteFile(sceneThumbnailPath(sceneId)) };
    if (!keepEdit)
        steps.append(deleteFile(sceneFileName(sceneId)));
    const QString textures = teethTextureFolder(sceneId);
    if (hasCaseFolder() && QFileInfo(localPath(textures)).isDir()) {
        QDir folder(localPath(textures));
        const QStringList files = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &file : files)
            steps.append(deleteFile(textures + QLatin1Char('/') + file));
        folder.removeRecursively();
    }
    if (!keepEdit) {
        if (m_outbox)
            m_outbox->removeSceneEntry(sceneId);
        m_localSceneHashes.remove(sceneId);
    }
    m_remoteSceneHashes.remove(sceneId);
    return steps;
}

QFuture<bool> FirebaseCaseDataProvider::deleteSceneData(const QUuid &sceneId)
{
    const QString key = sceneId.toString(QUuid::WithBraces);
    // What this device knew of it, before its files (and what it remembers of them) go.
    const KnownContents known = knownContentsOfDeleted({ key });
    const KnownNames knownNames = knownNamesIn(sceneListBase(), { key });
    QList<QFuture<void>> steps = deleteSceneFiles(sceneId, false);
    const firebase::firestore::DocumentReference document = sceneDocument(sceneId);
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (document.is_valid() && firestore) {
        // The case document names the deleted variation as its document goes, in one transaction: an edit
        // of it that another device (or a program stopped before) sends later finds it there and is kept as
        // a variation of its own, instead of bringing back a document that no list names.
        auto kept = std::make_shared<QList<KeptCopy>>();
        auto objects = std::make_shared<QStringList>();
        const auto deleted = firestore->RunTransaction([caseDocument = m_caseDocument, key, known, knownNames, kept,
                                                           objects](
                                                           firebase::firestore::Transaction &transaction, std::string &message) {
            firebase::firestore::Error code = firebase::firestore::kErrorOk;
            const DocumentSnapshot current = transaction.Get(caseDocument, &code, &message);
            if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                return code;
            code = deleteScenesInTransaction(
                transaction, caseDocument, current, { key }, known, knownNames, *kept, message, objects.get());
            if (code != firebase::firestore::kErrorOk || kept->isEmpty())
                return code;
            const FieldValue listed = current.Get("scenes_meta");
            std::vector<FieldValue> scenes = listed.is_array() ? listed.array_value() : std::vector<FieldValue>();
            for (const KeptCopy &copy : std::as_const(*kept))
                scenes.push_back(sceneListEntryOf(copy));
            transaction.Set(caseDocument, { { "scenes_meta", FieldValue::Array(std::move(scenes)) } },
                firebase::firestore::SetOptions::Merge());
            return firebase::firestore::kErrorOk;
        });
        steps.append(lmBindContinuation(this, FbBridge::convert(deleted, this),
            [this, sceneId, key, kept, objects](const FbResult<void> &result) {
                if (result.ok) {
                    for (const QString &object : std::as_const(*objects))
                        releaseSceneObject(object);
                    announceKeptCopies(*kept);
                    forgetDeletedHere({ key });
                    return;
                }
                // Offline, the document goes with the list that no longer names the variation, when it is
                // sent: a blind deletion queued here would take edits made elsewhere meanwhile with it.
                qCWarning(lmxLoggingCategory).noquote() << "Could not delete scene"
                                                        << sceneId.toString(QUuid::WithBraces)
                                                        << "with its name in the case:" << result.errorMessage;
            }));
    }
    return lmBindContinuation(this, finishedAll(steps), [] { return true; });
}

firebase::firestore::Error FirebaseCaseDataProvider::deleteScenesInTransaction(
    firebase::firestore::Transaction &transaction, const firebase::firestore::DocumentReference &caseDocument,
    const DocumentSnapshot &current, const QStringList &sceneIds, const KnownContents &known,
    const KnownNames &knownNames, QList<KeptCopy> &keptCopies, std::string &message, QStringList *objects)
{
    keptCopies.clear();
    if (objects)
        objects->clear();
    if (sceneIds.isEmpty())
        return firebase::firestore::kErrorOk;
    const QJsonArray cloudScenes = current.exists() ? firestoreSceneListToJson(current.Get("scenes_meta")) : QJsonArray();
    const auto cloudNameOf = [&cloudScenes](const QString &sceneId) -> std::optional<QString> {
        for (const QJsonValue &entry : cloudScenes) {
            if (entry.toObject().value(QStringLiteral("scene_id")).toString() == sceneId)
                return entry.toObject().value(QStringLiteral("name")).toString();
        }
        return std::nullopt;
    };
    // What each document held as it went, read before anything is written.
    std::vector<std::pair<std::string, std::string>> contents;
    struct Unseen
    {
        QString sceneId;
        DocumentSnapshot scene;
        bool edited; // its content, not only its name, is one the deleter never saw
    };
    std::vector<Unseen> unseen; // documents that hold what the deleter never saw
    for (const QString &sceneId : sceneIds) {
        firebase::firestore::Error code = firebase::firestore::kErrorOk;
        const DocumentSnapshot scene
            = transaction.Get(caseDocument.Collection("scenes").Document(sceneId.toStdString()), &code, &message);
        if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
            return code;
        if (const QString object = SceneContent::of(scene).object; objects && !object.isEmpty())
            objects->append(object);
        const FieldValue hash = scene.exists() ? scene.Get("content_hash") : FieldValue();
        if (!hash.is_string() || hash.string_value().empty())
            continue;
        contents.emplace_back(sceneId.toStdString(), hash.string_value());
        const auto seen = known.find(sceneId.toStdString());
        const bool edited = seen != known.end() && !seen->second.empty() && seen->second.count(hash.string_value()) == 0;
        const auto shown = knownNames.find(sceneId.toStdString());
        const std::optional<QString> cloudName = cloudNameOf(sceneId);
        const bool renamed = shown != knownNames.end() && cloudName && *cloudName != shown->second;
        if (edited || renamed)
            unseen.push_back({ sceneId, scene, edited });
    }
    message.clear();
    // A case deleted meanwhile gets no document back.
    if (current.exists()) {
        std::map<std::string, std::string> hashes(contents.begin(), contents.end());
        const FieldValue listed = current.Get(deletedScenesField);
        std::vector<FieldValue> names = listed.is_array() ? listed.array_value() : std::vector<FieldValue>();
        for (const QString &sceneId : sceneIds) {
            const std::string key = sceneId.toStdString();
            names.erase(std::remove_if(names.begin(), names.end(),
                            [&key](const FieldValue &id) { return id.is_string() && id.string_value() == key; }),
                names.end());
            names.push_back(FieldValue::String(key));
            MapFieldValue tombstone { { "deleted", FieldValue::Boolean(true) } };
            if (const auto hash = hashes.find(key); hash != hashes.end())
                tombstone.emplace("content_hash", FieldValue::String(hash->second));
            transaction.Set(tombstoneOf(caseDocument, key), tombstone, firebase::firestore::SetOptions::Merge());
        }
        // The oldest leave the case document's list; each has its own document (one listed by an earlier
        // version gets it now, with the content hash that version kept).
        if (names.size() > deletedScenesListed) {
            const auto first = names.begin();
            const auto last = names.end() - std::ptrdiff_t(deletedScenesListed);
            for (auto name = first; name != last; ++name) {
                if (!name->is_string())
                    continue;
                MapFieldValue tombstone { { "deleted", FieldValue::Boolean(true) } };
                if (const std::string hash = listedContentOf(current, name->string_value()); !hash.empty())
                    tombstone.emplace("content_hash", FieldValue::String(hash));
                transaction.Set(
                    tombstoneOf(caseDocument, name->string_value()), tombstone, firebase::firestore::SetOptions::Merge());
            }
            names.erase(first, last);
        }
        transaction.Set(caseDocument, { { deletedScenesField, FieldValue::Array(std::move(names)) } },
            firebase::firestore::SetOptions::Merge());
        // Another device's edit that reached the variation after what this device saw of it stays, as a
        // variation of its own named for when it was written; one that only renamed it keeps its new name.
        for (const auto &[sceneId, scene, edited] : unseen) {
            QString name;
            for (qsizetype place = 0; place < cloudScenes.size(); ++place) {
                const QJsonObject entry = cloudScenes.at(place).toObject();
                if (entry.value(QStringLiteral("scene_id")).toString() == sceneId)
                    name = variationTitle(entry.value(QStringLiteral("name")).toString(), int(place));
            }
            const KeptCopy copy { sceneId, QUuid::createUuid().toString(QUuid::WithBraces),
                edited ? conflictCopyName(name, QString(), timeOf(scene.Get("lastModified"))) : name };
            transaction.Set(caseDocument.Collection("scenes").Document(copy.id.toStdString()), scene.GetData());
            keptCopies.append(copy);
        }
    }
    for (const QString &sceneId : sceneIds)
        transaction.Delete(caseDocument.Collection("scenes").Document(sceneId.toStdString()));
    return firebase::firestore::kErrorOk;
}

FirebaseCaseDataProvider::KnownNames FirebaseCaseDataProvider::knownNamesIn(
    const std::optional<QJsonArray> &scenes, const QStringList &sceneIds)
{
    KnownNames names;
    if (!scenes)
        return names;
    for (const QJsonValue &entry : *scenes) {
        const QString id = entry.toObject().value(QStringLiteral("scene_id")).toString();
        if (!id.isEmpty() && sceneIds.contains(id))
            names[id.toStdString()] = entry.toObject().value(QStringLiteral("name")).toString();
    }
    return names;
}

FieldValue FirebaseCaseDataProvider::sceneListEntryOf(const KeptCopy &copy)
{
    return FieldValue::Map({ { "scene_id", FieldValue::String(copy.id.toStdString()) },
        { "name", FieldValue::String(copy.name.toStdString()) },
        { "scene_data_type", FieldValue::String(sceneFormat) } });
}

namespace {

QString deletedHerePath(const QString &galleryRoot, const QString &caseId)
{
    return QDir::cleanPath(galleryRoot + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/deleted_here"));
}

QJsonObject readDeletedHere(const QString &galleryRoot, const QString &caseId)
{
    QFile file(deletedHerePath(galleryRoot, caseId));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void writeDeletedHere(const QString &galleryRoot, const QString &caseId, const QJsonObject &deleted)
{
    const QString path = deletedHerePath(galleryRoot, caseId);
    if (deleted.isEmpty()) {
        QFile::remove(path);
        return;
    }
    makePrivateFolder(QFileInfo(path).absolutePath());
    AtomicFileReplacement file(path);
    if (!file.open() || !file.write(QJsonDocument(deleted).toJson(QJsonDocument::Compact)) || !file.commit())
        qCWarning(lmxLoggingCategory).noquote() << "Could not keep what this device knew of deleted variations in"
                                                << path;
}

} // namespace

FirebaseCaseDataProvider::KnownContents FirebaseCaseDataProvider::knownContentsOfDeleted(const QStringList &sceneIds)
{
    KnownContents known;
    if (sceneIds.isEmpty() || lastSeqMarkerRoot().isEmpty() || !hasCaseFolder())
        return known;
    QJsonObject kept = readDeletedHere(lastSeqMarkerRoot(), m_caseId);
    bool changed = false;
    for (const QString &sceneId : sceneIds) {
        if (!kept.contains(sceneId)) {
            const QUuid id = QUuid::fromString(sceneId);
            // What the case folder holds of it: the version on disk and, for an edit not sent yet, the
            // cloud's version it was made from (a provider made after a restart knows the scene only from
            // there). Without such an edit, also the version this provider last showed; with one, the
            // device shows its own version. A later version the listener heard meanwhile was never shown.
            QList<QByteArray> seen;
            if (const std::optional<QByteArray> held = readWholeFile(localPath(sceneFileName(id)));
                held && !held->isEmpty())
                seen.append(sha256(*held));
            if (const int pending = m_outbox ? m_outbox->indexOfSceneEntry(id) : -1; pending >= 0) {
                seen.append(m_outbox->entries().at(pending).baseContentHash);
                seen.append(m_outbox->entries().at(pending).readContentHash);
            } else {
                seen.append(m_shownSceneHashes.value(id));
            }
            QJsonArray hashes;
            for (const QByteArray &hash : std::as_const(seen)) {
                if (!hash.isEmpty() && !hashes.contains(hexOf(hash)))
                    hashes.append(hexOf(hash));
            }
            if (hashes.isEmpty())
                continue;
            kept.insert(sceneId, hashes);
            changed = true;
        }
        std::set<std::string> &contents = known[sceneId.toStdString()];
        for (const QJsonValue &hash : kept.value(sceneId).toArray())
            contents.insert(hash.toString().toStdString());
    }
    if (changed)
        writeDeletedHere(lastSeqMarkerRoot(), m_caseId, kept);
    return known;
}

void FirebaseCaseDataProvider::forgetDeletedHere(const QStringList &sceneIds)
{
    if (sceneIds.isEmpty() || lastSeqMarkerRoot().isEmpty() || !hasCaseFolder())
        return;
    QJsonObject kept = readDeletedHere(lastSeqMarkerRoot(), m_caseId);
    const qsizetype before = kept.size();
    for (const QString &sceneId : sceneIds)
        kept.remove(sceneId);
    if (kept.size() != before)
        writeDeletedHere(lastSeqMarkerRoot(), m_caseId, kept);
}

void FirebaseCaseDataProvider::announceKeptCopies(const QList<KeptCopy> &copies)
{
    for (const KeptCopy &copy : copies) {
        qCWarning(lmxLoggingCategory).noquote() << "The variation" << copy.from << "deleted here held another device's"
                                                << "later edit or name; it is kept as" << copy.id << copy.name;
        rememberSceneNames(QJsonArray { QJsonObject { { QStringLiteral("scene_id"), copy.id },
            { QStringLiteral("name"), copy.name }, { QStringLiteral("scene_data_type"), QString::fromLatin1(sceneFormat) } } });
        emit variationVersionKept(copy.from, copy.id, copy.name, false);
    }
}

firebase::firestore::Error FirebaseCaseDataProvider::readDeletedScenes(firebase::firestore::Transaction &transaction,
    const firebase::firestore::DocumentReference &caseDocument, const DocumentSnapshot &current,
    const QStringList &sceneIds, std::map<QString, std::string> &deleted, std::string &message)
{
    deleted.clear();
    const FieldValue listed = current.exists() ? current.Get(deletedScenesField) : FieldValue();
    const std::vector<FieldValue> names = listed.is_array() ? listed.array_value() : std::vector<FieldValue>();
    for (const QString &sceneId : sceneIds) {
        const std::string key = sceneId.toStdString();
        // Only a scene id names a deletion's document (a list may hold anything).
        const bool sceneKey = QUuid::fromString(sceneId).toString(QUuid::WithBraces) == sceneId;
        firebase::firestore::Error code = firebase::firestore::kErrorOk;
        const DocumentSnapshot tombstone
            = sceneKey ? transaction.Get(tombstoneOf(caseDocument, key), &code, &message) : DocumentSnapshot();
        if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
            return code;
        if (tombstone.exists()) {
            const FieldValue hash = tombstone.Get("content_hash");
            deleted[sceneId] = hash.is_string() ? hash.string_value() : listedContentOf(current, key);
            continue;
        }
        if (std::any_of(names.begin(), names.end(),
                [&key](const FieldValue &id) { return id.is_string() && id.string_value() == key; }))
            deleted[sceneId] = listedContentOf(current, key);
    }
    message.clear();
    return firebase::firestore::kErrorOk;
}

QJsonArray FirebaseCaseDataProvider::withoutDeletedScenes(const QJsonArray &scenes,
    firebase::firestore::Transaction &transaction, const firebase::firestore::DocumentReference &caseDocument,
    const DocumentSnapshot &current, std::string &message, firebase::firestore::Error *code)
{
    QStringList ids;
    for (const QJsonValue &entry : scenes)
        ids.append(entry.toObject().value(QStringLiteral("scene_id")).toString());
    std::map<QString, std::string> deleted;
    *code = readDeletedScenes(transaction, caseDocument, current, ids, deleted, message);
    if (*code != firebase::firestore::kErrorOk || deleted.empty())
        return scenes;
    QJsonArray kept;
    for (const QJsonValue &entry : scenes) {
        if (deleted.count(entry.toObject().value(QStringLiteral("scene_id")).toString()) == 0)
            kept.append(entry);
    }
    return kept;
}

void FirebaseCaseDataProvider::removeLocalSceneFiles(const QUuid &sceneId)
{
    // An edit of the scene not sent yet stays with its file: its send finds the scene gone and keeps the
    // edit as a variation of its own.
    const bool editPending = m_outbox && m_outbox->indexOfSceneEntry(sceneId) >= 0;
    m_localSceneHashes.remove(sceneId);
    m_remoteSceneHashes.remove(sceneId);
    if (m_outbox) {
        m_outbox->removeStorageEntry(sceneThumbnailPath(sceneId));
        m_outbox->removeStorageEntry(sceneJsonFileName(sceneId));
    }
    if (!editPending)
        removeLocalFile(sceneFileName(sceneId));
    removeLocalFile(sceneJsonFileName(sceneId));
    removeLocalFile(sceneThumbnailPath(sceneId));
    if (hasCaseFolder())
        QDir(localPath(teethTextureFolder(sceneId))).removeRecursively();
}

QFuture<QString> FirebaseCaseDataProvider::teethTextureLocalPath(const QUuid &sceneId)
{
    if (!caseFolderExists())
        return QtFuture::makeReadyFuture(QString());
    const QString folder = localPath(teethTextureFolder(sceneId));
    return QtFuture::makeReadyFuture(makePrivateFolder(folder) ? folder : QString());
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
        QDir(folder).filePath(QString::number(index) + QLatin1Char('_') + name + QStringLiteral(".jpg")));
}
