// The provider's case information: "caseInfo.dat" in the case folder, the cloud case document, the
// scene list and the active scene.

#include "cloud/FirebaseCaseDataProvider.h"

#include "case/CpuPool.h"
#include "case/LMCaseDataError.h"
#include "case/CasePhotoEntry.h"
#include "case/LMCaseFile.h"
#include "case/LMCaseInfoFrame.h"
#include "cloud/FbBridge.h"
#include "cloud/FbPermissionRetry.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

const QString caseInfoFileName = QStringLiteral("caseInfo.dat");
const QString plainCaseInfoFileName = QStringLiteral("caseInfo.json");
const QString sceneListFileName = QStringLiteral("scenesInfo.json");
// Present while the cloud document may lack the case information of "caseInfo.dat": written before each
// cloud write with a token of its own (and the cloud's scene list as this provider knew it, the base of
// the merge when the write is sent again), dropped by the success of the write that holds the same text.
// Hidden, so that listings of the case's files pass it by.
const QString unsentMarkerFileName = QStringLiteral(".caseInfo.unsent");
// The cloud's scene list and photo slots as this device last saw them: the base of the next merge. Hidden
// like the marker.
const QString cloudListsFileName = QStringLiteral(".caseInfo.cloudLists");
const std::string scenesField = "scenes_meta";
const std::string photosField = "photos";

// The case information JSON of the case folder. Throws std::runtime_error for a frame that is not whole
// and for a folder without case information; a frame file that cannot be opened gives empty bytes.
QByteArray readCaseInfoBytes(const QDir &folder)
{
    const QString framedPath = folder.filePath(caseInfoFileName);
    if (QFileInfo::exists(framedPath)) {
        QFile file(framedPath);
        if (!file.open(QIODevice::ReadOnly)) {
            qCCritical(lmxLoggingCategory).noquote() << "Cannot open case information file:" << framedPath;
            return {};
        }
        QByteArray json;
        if (LMCaseInfoFrame::decode(file, &json) != LMCaseInfoFrame::Decoded::Whole)
            throw std::runtime_error("Error: Case information data corrupt");
        return json;
    }
    const QString plainPath = folder.filePath(plainCaseInfoFileName);
    if (!QFileInfo::exists(plainPath)) {
        const QString pendingPath = plainPath + QStringLiteral(".temp");
        if (!QFileInfo::exists(pendingPath))
            throw std::runtime_error("Case bundle malformed: no metadata");
        QFile::rename(pendingPath, plainPath);
    }
    QFile plainFile(plainPath);
    if (!plainFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("Error reading case metadata");
    return plainFile.readAll();
}

// The bytes of a "caseInfo.dat" file holding the JSON.
QByteArray encodeCaseInfo(const QByteArray &json)
{
    return LMCaseInfoFrame::encode(json);
}

// A scratch case, silent for its whole life, that normalises case information into its two forms:
// members the case does not keep are dropped, missing ones take its defaults.
class ScratchCase
{
public:
    ScratchCase() { m_case.blockSignals(true); }
    explicit ScratchCase(const QJsonObject &json)
        : ScratchCase()
    {
        m_case.readFromJson(json);
    }

    LMCaseFile &file() { return m_case; }
    QJsonObject json() const
    {
        QJsonObject object;
        m_case.writeCaseJson(object);
        return object;
    }

private:
    LMCaseFile m_case { static_cast<QObject *>(nullptr) };
};

// The cloud form of a scene list: its objects in order, every member as a string (other types as "").
FieldValue cloudSceneList(const QJsonArray &scenes)
{
    std::vector<FieldValue> entries;
    for (const QJsonValue &scene : scenes) {
        if (!scene.isObject())
            continue;
        MapFieldValue entry;
        const QJsonObject object = scene.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            entry[member.key().toStdString()] = FieldValue::String(member.value().toString().toStdString());
        entries.push_back(FieldValue::Map(std::move(entry)));
    }
    return FieldValue::Array(std::move(entries));
}

// True when the two forms of the case information differ in nothing but the time of their save.
bool sameSaveOfCaseInformation(QJsonObject local, QJsonObject cloud)
{
    local.remove(QStringLiteral("lastModifiedDate"));
    cloud.remove(QStringLiteral("lastModifiedDate"));
    return local == cloud;
}

QString readTextFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString sceneIdOf(const QJsonValue &entry)
{
    return entry.toObject().value(QStringLiteral("scene_id")).toString();
}

// The base of a scene list write made while this copy's last write is unanswered: that write may have
// listed variations of this copy's own making that the base, the cloud's list before it, lacks. Those the
// new list no longer holds were removed here; named in the base, the merge keeps them removed instead of
// taking the cloud's entry for another writer's addition. Likewise a variation removed here that the
// unanswered write renamed: the base names it as this copy showed it, so that its deletion does not take
// this copy's own name for another device's rename it never saw.
QJsonArray withUnansweredRemovals(QJsonArray base, const QJsonArray &unanswered, const QJsonArray &next)
{
    const auto find = [](const QJsonArray &scenes, const QString &id) {
        return std::find_if(scenes.begin(), scenes.end(), [&id](const QJsonValue &entry) { return sceneIdOf(entry) == id; });
    };
    for (const QJsonValue &entry : unanswered) {
        const QString id = sceneIdOf(entry);
        if (id.isEmpty() || find(next, id) != next.end())
            continue;
        const auto inBase = find(base, id);
        if (inBase == base.constEnd())
            base.append(entry);
        else
            base.replace(qsizetype(inBase - base.constBegin()), entry);
    }
    return base;
}

// The scene list a case document holds; empty when it holds none.
QJsonArray cloudListOf(const DocumentSnapshot &document)
{
    if (!document.exists())
        return {};
    return FirebaseCaseDataProvider::firestoreSceneListToJson(document.Get(scenesField));
}

// The photo slots a case document holds, as JSON objects; empty when it holds none.
QJsonArray photoListOf(const MapFieldValue &fields)
{
    QJsonArray photos;
    const auto listed = fields.find(photosField);
    if (listed == fields.end() || !listed->second.is_array())
        return photos;
    for (const FieldValue &photo : listed->second.array_value()) {
        if (photo.is_map())
            photos.append(FirebaseCaseDataProvider::firestoreMapToJson(photo.map_value()));
    }
    return photos;
}

// The cloud form of photo slots: every slot with all its members, typed as the case writes them.
FieldValue cloudPhotoList(const QJsonArray &photos)
{
    std::vector<FieldValue> entries;
    for (const QJsonValue &photo : photos) {
        CasePhotoEntry entry;
        entry.fromJson(photo.toObject());
        entries.push_back(FieldValue::Map(entry.toCloudMap()));
    }
    return FieldValue::Array(std::move(entries));
}

// What one run of a case document transaction found and wrote; every run rewrites it.
struct CaseDocumentOutcome
{
    bool hadChangeLog = false; // the document held a change counter
    std::optional<QJsonArray> sceneList; // the scene list as written, when the write held one
    std::optional<QJsonArray> photoList; // likewise the photo slots
    QStringList removedScenes; // scenes the write took out of the list: removed here since its base
    QStringList removedObjects; // the file-store objects of the large ones among them
    QList<std::pair<QString, QString>> lostRenames; // scene id, name: renamed here, deleted elsewhere
    QList<FirebaseCaseDataProvider::KeptCopy> keptCopies; // versions of removed scenes this copy never saw
};

} // namespace

void FirebaseCaseDataProvider::setLocalScenesBase(const std::optional<QJsonArray> &scenes)
{
    if (m_localScenesBase == scenes)
        return;
    m_localScenesBase = scenes;
    keepLocalBases();
}

void FirebaseCaseDataProvider::setLocalPhotosBase(const std::optional<QJsonArray> &photos)
{
    if (m_localPhotosBase == photos)
        return;
    m_localPhotosBase = photos;
    keepLocalBases();
}

void FirebaseCaseDataProvider::keepLocalBases()
{
    if (!caseFolderExists())
        return;
    QJsonObject kept;
    if (m_localScenesBase)
        kept.insert(QStringLiteral("scenes"), *m_localScenesBase);
    if (m_localPhotosBase)
        kept.insert(QStringLiteral("photos"), *m_localPhotosBase);
    writeLocalFile(cloudListsFileName, QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

void FirebaseCaseDataProvider::readKeptLocalBases()
{
    if (!hasCaseFolder())
        return;
    const QJsonObject kept = QJsonDocument::fromJson(readTextFile(localPath(cloudListsFileName)).toUtf8()).object();
    if (kept.value(QStringLiteral("scenes")).isArray())
        m_localScenesBase = kept.value(QStringLiteral("scenes")).toArray();
    if (kept.value(QStringLiteral("photos")).isArray())
        m_localPhotosBase = kept.value(QStringLiteral("photos")).toArray();
}

QString FirebaseCaseDataProvider::unsentMarker() const
{
    return hasCaseFolder() ? readTextFile(localPath(unsentMarkerFileName)) : QString();
}

QJsonArray FirebaseCaseDataProvider::mergeSceneLists(
    const QJsonArray &local, const std::optional<QJsonArray> &base, const QJsonArray &cloud)
{
    return mergeLists(local, base, cloud, QStringLiteral("scene_id"));
}

QJsonArray FirebaseCaseDataProvider::mergeLists(const QJsonArray &local, const std::optional<QJsonArray> &base,
    const QJsonArray &cloud, const QString &idMember)
{
    const auto idOf = [&idMember](const QJsonValue &entry) {
        const QJsonValue id = entry.toObject().value(idMember);
        return id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toInteger()) : QString();
    };
    QHash<QString, QJsonValue> baseEntries;
    if (base) {
        for (const QJsonValue &entry : *base)
            baseEntries.insert(idOf(entry), entry);
    }
    QHash<QString, QJsonValue> cloudEntries;
    for (const QJsonValue &entry : cloud)
        cloudEntries.insert(idOf(entry), entry);
    QJsonArray merged;
    QSet<QString> listed;
    // An entry without an id names nothing another writer could have changed: the local list's stay as
    // they are, the cloud's are not taken over.
    for (const QJsonValue &entry : local) {
        const QString id = idOf(entry);
        const auto inBase = baseEntries.constFind(id);
        const auto inCloud = cloudEntries.constFind(id);
        // Removed by another writer since this one last looked.
        if (!id.isEmpty() && inBase != baseEntries.constEnd() && inCloud == cloudEntries.constEnd())
            continue;
        // Left here as the base had it: another writer's change of it stands.
        const bool changedElsewhere = !id.isEmpty() && inBase != baseEntries.constEnd()
            && inCloud != cloudEntries.constEnd() && entry == inBase.value() && inCloud.value() != inBase.value();
        merged.append(changedElsewhere ? inCloud.value() : entry);
        listed.insert(id);
    }
    for (const QJsonValue &entry : cloud) {
        const QString id = idOf(entry);
        // Removed here since the base: stays removed. Added elsewhere: stays added.
        if (id.isEmpty() || listed.contains(id) || baseEntries.contains(id))
            continue;
        merged.append(entry);
        listed.insert(id);
    }
    return merged;
}

QJsonObject FirebaseCaseDataProvider::withOwnerUid(QJsonObject object) const
{
    return object.isEmpty() ? object : withSignedInOwner(std::move(object));
}

QJsonObject FirebaseCaseDataProvider::withSignedInOwner(QJsonObject object) const
{
    if (!object.value(QStringLiteral("owner_uid")).toString().isEmpty())
        return object;
    const QString userId = signedInUserId();
    if (!userId.isEmpty())
        object.insert(QStringLiteral("owner_uid"), userId);
    return object;
}

QFuture<QJsonObject> FirebaseCaseDataProvider::readCaseMetaData()
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid())
        return QtFuture::makeReadyFuture(withOwnerUid(readLocalCaseMetaData()));
    const QFuture<FbResult<MapFieldValue>> read = FbBridge::convert(m_caseDocument.Get(), this,
        [](const DocumentSnapshot &document) { return document.exists() ? document.GetData() : MapFieldValue(); });
    const auto local = [this] { return withOwnerUid(readLocalCaseMetaData()); };
    // A local edit not confirmed when the read left may reach the cloud after the read was answered.
    const bool unsentAtRead = !unsentMarker().isEmpty() || m_caseDocumentSends > 0;
    return lmBindContinuation(this, read,
        [this, local, unsentAtRead](const FbResult<MapFieldValue> &result) -> QFuture<QJsonObject> {
            if (!result.ok) {
                if (!isDeletedInCloud())
                    m_remoteDocumentState = DocumentUnknown;
                updateCloudSyncState();
                qCCritical(lmxLoggingCategory).noquote()
                    << "Error getting case document from Firestore:" << result.errorMessage;
                return QtFuture::makeReadyFuture(local());
            }
            if (isDeletedInCloud())
                return QtFuture::makeReadyFuture(local());
            m_remoteDocumentState = result.value.empty() ? DocumentAbsent : DocumentPresent;
            updateCloudSyncState();
            if (result.value.empty()) {
                // Absent, the case may be new or deleted: the answer waits for its tombstone.
                checkCaseStanding();
                return lmBindContinuation(this, caseStandingAnswered(), local);
            }
            const auto listed = result.value.find(scenesField);
            const QJsonArray cloudScenes
                = listed != result.value.end() ? firestoreSceneListToJson(listed->second) : QJsonArray();
            rememberSceneNames(cloudScenes);
            // A local edit the cloud has not confirmed is newer than the cloud's copy. Its lists stand on
            // the cloud's lists as they were when it was made (the marker keeps them): those stay the base
            // of the next merge, so that what another device removed since stays removed.
            const QString marker = unsentMarker();
            if (unsentAtRead || !marker.isEmpty()) {
                const QJsonObject localObject = readLocalCaseMetaData();
                if (!localObject.isEmpty()) {
                    const QJsonObject unsent = QJsonDocument::fromJson(marker.toUtf8()).object();
                    if (unsent.value(QStringLiteral("base")).isArray())
                        setLocalScenesBase(unsent.value(QStringLiteral("base")).toArray());
                    if (unsent.value(QStringLiteral("basePhotos")).isArray())
                        setLocalPhotosBase(unsent.value(QStringLiteral("basePhotos")).toArray());
                    return QtFuture::makeReadyFuture(withOwnerUid(localObject));
                }
            }
            // Another write of this device under way may replace the case folder's file with what it
            // read before: the local copy, and the lists it stands on, are what is answered then.
            if (ownCaseWritesUnderWay()) {
                const QJsonObject localObject = readLocalCaseMetaData();
                if (!localObject.isEmpty())
                    return QtFuture::makeReadyFuture(withOwnerUid(localObject));
            }
            try {
                ScratchCase scratch;
                scratch.file().readFromFirestoreMap(result.value);
                QJsonObject object = scratch.json();
                const auto photos = result.value.find("photos");
                if (photos == result.value.end() || !photos->second.is_array())
                    object.remove(QStringLiteral("photos"));
                if (!object.isEmpty()) {
                    // The case folder follows the cloud's case information, and the cloud's lists become
                    // the base of the next merge: the lists the local copy stands on, also for a change
                    // made offline from it. The cloud stamps each write with its own clock, so a copy that
                    // differs from the folder's in that stamp alone holds the same save: the folder's copy
                    // answers, and stays as it is.
                    if (object.contains(QStringLiteral("scenes_meta"))) {
                        const QJsonObject localObject
                            = QFileInfo::exists(localPath(caseInfoFileName)) ? readLocalCaseMetaData() : QJsonObject();
                        if (!localObject.isEmpty() && sameSaveOfCaseInformation(localObject, object))
                            object = localObject;
                        else
                            writeLocalCaseInformation(object);
                    }
                    setLocalScenesBase(cloudScenes);
                    setLocalPhotosBase(photoListOf(result.value));
                    return QtFuture::makeReadyFuture(withOwnerUid(object));
                }
            } catch (const std::exception &error) {
                qCCritical(lmxLoggingCategory).noquote() << "Error reading case file from Firestore:" << error.what();
            }
            return QtFuture::makeReadyFuture(local());
        })
        .unwrap();
}

QJsonObject FirebaseCaseDataProvider::readLocalCaseMetaData() const
{
    if (!hasCaseFolder())
        return {};
    return readCaseFolderInformation(m_caseFolder);
}

QJsonObject FirebaseCaseDataProvider::readCaseFolderInformation(const QString &caseFolder)
{
    if (!QFileInfo(caseFolder).isDir())
        return {};
    const QDir folder(caseFolder);
    QByteArray bytes;
    try {
        bytes = readCaseInfoBytes(folder);
    } catch (const std::exception &error) {
        qCCritical(lmxLoggingCategory).noquote() << "Error reading local case metadata:" << error.what();
        return {};
    }
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const QJsonValue scenes = object.value(QStringLiteral("scenes_meta"));
    if (!scenes.isArray() || scenes.toArray().isEmpty()) {
        QFile sceneList(folder.filePath(sceneListFileName));
        if (sceneList.open(QIODevice::ReadOnly)) {
            const QJsonDocument list = QJsonDocument::fromJson(sceneList.readAll());
            if (list.isArray() && !list.array().isEmpty())
                object.insert(QStringLiteral("scenes_meta"), list.array());
        }
    }
    return object;
}

bool FirebaseCaseDataProvider::writeLocalCaseInformation(const QJsonObject &json)
{
    const ScratchCase scratch(json);
    return writeLocalFile(caseInfoFileName, encodeCaseInfo(QJsonDocument(scratch.json()).toJson(QJsonDocument::Indented)));
}

QFuture<void> FirebaseCaseDataProvider::writeCaseMetaData(const QJsonObject &json)
{
    return lmBindContinuation(
        this, writeCaseMetaDataImpl(json, false, {}, false), [path = localPath(caseInfoFileName)](bool written) {
            if (!written)
                throw LMCaseDataError(QStringLiteral("Cannot write case info file: ") + path);
        });
}

QFuture<bool> FirebaseCaseDataProvider::writeCaseMetaDataWithFields(
    const QJsonObject &json, FieldMap extraFields, bool documentExists)
{
    return writeCaseMetaDataImpl(json, true, std::move(extraFields), documentExists);
}

QFuture<bool> FirebaseCaseDataProvider::writeCaseMetaDataImpl(
    const QJsonObject &caseJson, bool awaitCloudResult, FieldMap extraFields, bool omitLastModifiedDate)
{
    // A case that names no owner is the signed-in user's: the cloud takes no other owner from its writer.
    const QJsonObject json = withSignedInOwner(caseJson);
    rememberSceneNames(json.value(QStringLiteral("scenes_meta")).toArray());
    bool isSample = false;
    QByteArray text;
    {
        ScratchCase scratch(json);
        isSample = scratch.file().isSampleCase();
        text = QJsonDocument(scratch.json()).toJson(QJsonDocument::Indented);
    }

    // Counted from here: a snapshot of the document taken meanwhile may not hold this edit yet.
    ++m_caseInfoPreparations;
    updateCloudSyncState();
    // Enciphering is slow enough to keep off this thread.
    auto encoded = std::make_shared<QPromise<QByteArray>>();
    encoded->start();
    const QFuture<QByteArray> frame = encoded->future();
    cpuPool()->start([encoded, guard = QPointer<FirebaseCaseDataProvider>(this), text] {
        encoded->addResult(guard ? encodeCaseInfo(text) : QByteArray());
        encoded->finish();
    });

    const QPointer<FirebaseCaseDataProvider> guard(this);
    return lmBindContinuation(this, frame,
        [this, guard, isSample, json, awaitCloudResult, extraFields = std::move(extraFields), omitLastModifiedDate](
            const QByteArray &bytes) mutable -> QFuture<bool> {
            if (!guard)
                return QtFuture::makeReadyFuture(false);
            --m_caseInfoPreparations;
            // The lists this edit stands on (no snapshot is taken in, and no read moves them, while it is
            // prepared).
            std::optional<QJsonArray> sceneBase = sceneListBase();
            const QJsonValue nextScenes = json.value(QStringLiteral("scenes_meta"));
            if (sceneBase && nextScenes.isArray() && !unsentMarker().isEmpty())
                sceneBase = withUnansweredRemovals(*sceneBase,
                    readLocalCaseMetaData().value(QStringLiteral("scenes_meta")).toArray(), nextScenes.toArray());
            const std::optional<QJsonArray> photoBase = photoListBase();
            const bool written = !bytes.isEmpty() && writeLocalFile(caseInfoFileName, bytes);
            // The local copy now stands on those lists.
            if (written) {
                setLocalScenesBase(sceneBase);
                setLocalPhotosBase(photoBase);
            }
            if (isSample || !hasCaseFolder() || isDeletedInCloud()) {
                ownCaseWriteEnded();
                return QtFuture::makeReadyFuture(written);
            }

            MapFieldValue fields;
            {
                ScratchCase scratch(json);
                fields = scratch.file().writeCaseFirestoreMap();
            }
            if (omitLastModifiedDate)
                fields.erase("lastModifiedDate");
            for (auto &[name, value] : extraFields)
                fields[name] = value;

            // Only a local file that holds this edit may be sent again later.
            QString marker;
            if (written) {
                QJsonObject unsent { { QStringLiteral("token"), QUuid::createUuid().toString(QUuid::WithoutBraces) } };
                if (sceneBase)
                    unsent.insert(QStringLiteral("base"), *sceneBase);
                if (photoBase)
                    unsent.insert(QStringLiteral("basePhotos"), *photoBase);
                marker = QString::fromUtf8(QJsonDocument(unsent).toJson(QJsonDocument::Compact));
                writeLocalFile(unsentMarkerFileName, marker.toUtf8());
                // One send at a time: the edit goes once the send under way has brought back what the
                // cloud took of the edit before it (this one stands on that too).
                if (m_caseDocumentSends > 0 && extraFields.empty() && !awaitCloudResult) {
                    ownCaseWriteEnded();
                    return QtFuture::makeReadyFuture(written);
                }
            }
            const QFuture<bool> sent = sendCaseDocument(fields, marker, sceneBase, photoBase);
            // The send counts itself from here (none starts without a cloud document).
            ownCaseWriteEnded();
            return awaitCloudResult ? sent : QtFuture::makeReadyFuture(written);
        })
        .unwrap();
}

QFuture<bool> FirebaseCaseDataProvider::sendCaseDocument(const FieldMap &fields, const QString &marker,
    const std::optional<QJsonArray> &base, const std::optional<QJsonArray> &photoBase)
{
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!firestore || !m_caseDocument.is_valid() || !isItsUserSignedIn())
        return QtFuture::makeReadyFuture(false);
    auto outcome = std::make_shared<CaseDocumentOutcome>();
    const auto sentScenes = fields.find(scenesField);
    const std::optional<QJsonArray> localScenes = sentScenes != fields.end()
        ? std::optional<QJsonArray>(firestoreSceneListToJson(sentScenes->second))
        : std::nullopt;
    const std::optional<QJsonArray> localPhotos
        = fields.count(photosField) > 0 ? std::optional<QJsonArray>(photoListOf(fields)) : std::nullopt;
    // What this device knew of the variations the write removes: a later version stays as a copy.
    QStringList removing;
    if (base && localScenes) {
        for (const QJsonValue &entry : *base) {
            const QString id = sceneIdOf(entry);
            if (!id.isEmpty() && std::none_of(localScenes->begin(), localScenes->end(),
                                     [&id](const QJsonValue &listed) { return sceneIdOf(listed) == id; }))
                removing.append(id);
        }
    }
    const KnownContents known = knownContentsOfDeleted(removing);
    const KnownNames knownNames = knownNamesIn(base, removing);
    ++m_caseDocumentSends;
    updateCloudSyncState();
    const auto operation = [this, firestore, document = m_caseDocument, fields, base, photoBase, known, knownNames,
                               outcome] {
        // Merged into the document in a transaction, so that the scene list and the photo slots it carries
        // are merged with the cloud's as they are when the write lands.
        return FbBridge::convert(
            firestore->RunTransaction([document, fields, base, photoBase, known, knownNames, outcome](
                                          firebase::firestore::Transaction &transaction, std::string &message) {
                    *outcome = CaseDocumentOutcome();
                    firebase::firestore::Error code = firebase::firestore::kErrorOk;
                    const DocumentSnapshot current = transaction.Get(document, &code, &message);
                    if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                        return code;
                    outcome->hadChangeLog = current.exists() && current.GetData().count("change_seq") > 0;
                    MapFieldValue merged = fields;
                    const auto listed = merged.find(scenesField);
                    if (listed != merged.end()) {
                        const QJsonArray scenes = withoutDeletedScenes(
                            mergeSceneLists(firestoreSceneListToJson(listed->second), base, cloudListOf(current)),
                            transaction, document, current, message, &code);
                        if (code != firebase::firestore::kErrorOk)
                            return code;
                        listed->second = cloudSceneList(scenes);
                        outcome->sceneList = scenes;
                        // Renamed here while another device deleted it: the name has nothing left to go on.
                        if (base) {
                            for (const QJsonValue &entry : firestoreSceneListToJson(fields.at(scenesField))) {
                                const QString id = sceneIdOf(entry);
                                const auto before = std::find_if(base->begin(), base->end(),
                                    [&id](const QJsonValue &known) { return sceneIdOf(known) == id; });
                                const auto after = std::find_if(scenes.begin(), scenes.end(),
                                    [&id](const QJsonValue &kept) { return sceneIdOf(kept) == id; });
                                const QString name = entry.toObject().value(QStringLiteral("name")).toString();
                                if (!id.isEmpty() && before != base->end() && after == scenes.end()
                                    && before->toObject().value(QStringLiteral("name")).toString() != name)
                                    outcome->lostRenames.append({ id, name });
                            }
                        }
                        if (base) {
                            const QJsonArray local = firestoreSceneListToJson(fields.at(scenesField));
                            for (const QJsonValue &entry : *base) {
                                const QString id = sceneIdOf(entry);
                                const bool kept = std::any_of(local.begin(), local.end(),
                                    [&id](const QJsonValue &listed) { return sceneIdOf(listed) == id; });
                                if (!id.isEmpty() && !kept)
                                    outcome->removedScenes.append(id);
                            }
                            // The list that drops a variation takes its document with it: this send is made
                            // again after a stop or offline, a deletion issued on its own is not.
                            code = deleteScenesInTransaction(transaction, document, current,
                                outcome->removedScenes, known, knownNames, outcome->keptCopies, message,
                                &outcome->removedObjects);
                            if (code != firebase::firestore::kErrorOk)
                                return code;
                            if (!outcome->keptCopies.isEmpty()) {
                                std::vector<FieldValue> entries = listed->second.array_value();
                                for (const KeptCopy &copy : std::as_const(outcome->keptCopies))
                                    entries.push_back(sceneListEntryOf(copy));
                                listed->second = FieldValue::Array(std::move(entries));
                                outcome->sceneList = firestoreSceneListToJson(listed->second);
                            }
                        }
                    }
                    const auto photos = merged.find(photosField);
                    if (photos != merged.end()) {
                        const QJsonArray photoSlots = mergeLists(photoListOf(merged), photoBase,
                            current.exists() ? photoListOf(current.GetData()) : QJsonArray(), QStringLiteral("imageTag"));
                        photos->second = cloudPhotoList(photoSlots);
                        outcome->photoList = photoSlots;
                    }
                    transaction.Set(document, merged, firebase::firestore::SetOptions::Merge());
                    return firebase::firestore::kErrorOk;
                }),
            this);
    };
    return lmBindContinuation(
        this, FbPermissionRetry::run(operation, this),
        [this, marker, outcome, localScenes, localPhotos](const FbResult<void> &result) {
            --m_caseDocumentSends;
            if (!result.ok) {
                qCCritical(lmxLoggingCategory) << "Error writing case metadata:" << result.errorMessage;
                onCloudRefusal(result.errorCode);
                ownCaseWriteEnded();
                updateCloudSyncState();
                resendAfterSends();
                retryDrainLaterAfter(result.errorCode);
                return false;
            }
            m_drainRetries = 0;
            m_remoteDocumentState = DocumentPresent;
            for (const auto &[sceneId, name] : std::as_const(outcome->lostRenames)) {
                qCWarning(lmxLoggingCategory).noquote()
                    << "A variation renamed here was deleted elsewhere; its new name is not kept:" << sceneId;
                emit variationRenameLost(sceneId, name);
            }
            // A variation removed here goes with its files once the list without it (and its document) is
            // in the cloud, also when this write is the resend of one a stopped program made. An edit of it
            // queued since stays: its send finds the variation deleted and keeps it as one of its own.
            for (const QString &removed : std::as_const(outcome->removedScenes))
                deleteSceneFiles(QUuid::fromString(removed), true);
            for (const QString &object : std::as_const(outcome->removedObjects))
                releaseSceneObject(object);
            announceKeptCopies(outcome->keptCopies);
            forgetDeletedHere(outcome->removedScenes);
            // What this device changed is in the cloud's lists now: the local copy, and any later edit made
            // from it, stand on the lists as sent (what others changed meanwhile is no change of this copy).
            const QString current = unsentMarker();
            const bool later = !current.isEmpty() && current != marker;
            if (later) {
                QJsonObject unsent = QJsonDocument::fromJson(current.toUtf8()).object();
                if (localScenes)
                    unsent.insert(QStringLiteral("base"), *localScenes);
                if (localPhotos)
                    unsent.insert(QStringLiteral("basePhotos"), *localPhotos);
                writeLocalFile(unsentMarkerFileName, QJsonDocument(unsent).toJson(QJsonDocument::Compact));
            }
            if (localScenes)
                setLocalScenesBase(localScenes);
            if (localPhotos)
                setLocalPhotosBase(localPhotos);
            // So do the followed case's lists: what others changed meanwhile is still told as a change.
            if (m_variationsChanged) {
                if (localScenes)
                    m_knownScenes = *localScenes;
                if (localPhotos)
                    m_knownPhotos = localPhotos;
            }
            if (!later && !current.isEmpty())
                removeLocalFile(unsentMarkerFileName);
            ownCaseWriteEnded();
            if (!outcome->hadChangeLog) {
                noteCaseDocumentCreated();
                // The back-end refuses a case's scenes until its document is there: those refused before
                // (a new case saves its designs first) go now.
                if (m_outbox) {
                    const QList<SyncOutbox::Entry> entries = m_outbox->entries();
                    for (const SyncOutbox::Entry &entry : entries) {
                        if (entry.kind == SyncOutbox::FirestoreSetScene && m_refusedScenePushes.contains(entry.id))
                            drainSceneEntryWhenFree(entry, false);
                    }
                }
                m_refusedScenePushes.clear();
            }
            updateCloudSyncState();
            // An edit that waited for this send goes now, as does the resend a drain asked for meanwhile.
            if (later)
                resendUnsentCaseInformation();
            else
                resendAfterSends();
            return true;
        });
}

void FirebaseCaseDataProvider::resendUnsentCaseInformation()
{
    const QString marker = unsentMarker();
    if (marker.isEmpty() || !m_caseDocument.is_valid())
        return;
    // A write under way answers the marker itself; if it fails, this drain's resend follows it.
    if (m_caseDocumentSends > 0) {
        m_resendAfterSends = true;
        return;
    }
    m_resendAfterSends = false;
    const QJsonObject local = withOwnerUid(readLocalCaseMetaData());
    if (local.isEmpty()) {
        qCCritical(lmxLoggingCategory).noquote() << "Unsent case information cannot be read:" << m_caseId;
        return;
    }
    MapFieldValue fields;
    {
        ScratchCase scratch(local);
        if (scratch.file().isSampleCase()) {
            removeLocalFile(unsentMarkerFileName);
            return;
        }
        fields = scratch.file().writeCaseFirestoreMap();
    }
    const QJsonObject unsent = QJsonDocument::fromJson(marker.toUtf8()).object();
    std::optional<QJsonArray> base;
    if (unsent.value(QStringLiteral("base")).isArray())
        base = unsent.value(QStringLiteral("base")).toArray();
    std::optional<QJsonArray> photoBase;
    if (unsent.value(QStringLiteral("basePhotos")).isArray())
        photoBase = unsent.value(QStringLiteral("basePhotos")).toArray();
    qCDebug(lmxLoggingCategory).noquote() << "Sending unsent case information of" << m_caseId;
    sendCaseDocument(fields, marker, base, photoBase);
}

void FirebaseCaseDataProvider::resendAfterSends()
{
    // A drain that came while writes were in flight (the network came back meanwhile) sends what they left
    // unsent once the last has ended; without one, an edit they left waits for the next drain.
    if (m_resendAfterSends && m_caseDocumentSends == 0 && !isDeletedInCloud())
        resendUnsentCaseInformation();
}

QFuture<void> FirebaseCaseDataProvider::writeScenesMetaData(const QJsonArray &scenes)
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid())
        return QtFuture::makeReadyFuture();
    rememberSceneNames(scenes);
    QSaveFile file(localPath(sceneListFileName));
    if (openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QJsonDocument(scenes).toJson(QJsonDocument::Indented));
        file.commit();
    }
    firebase::firestore::Firestore *firestore = cloudFirestore();
    if (!firestore || isDeletedInCloud() || !isItsUserSignedIn())
        return QtFuture::makeReadyFuture();
    auto written = std::make_shared<QJsonArray>();
    ++m_caseFieldWrites;
    updateCloudSyncState();
    const auto update
        = firestore->RunTransaction([document = m_caseDocument, scenes, base = sceneListBase(), written](
                                        firebase::firestore::Transaction &transaction, std::string &message) {
              firebase::firestore::Error code = firebase::firestore::kErrorOk;
              const DocumentSnapshot current = transaction.Get(document, &code, &message);
              if (code != firebase::firestore::kErrorOk && code != firebase::firestore::kErrorNotFound)
                  return code;
              // As a field update: the document must exist.
              if (!current.exists()) {
                  message = "No document to update: " + document.path();
                  return firebase::firestore::kErrorNotFound;
              }
              *written = withoutDeletedScenes(
                  mergeSceneLists(scenes, base, cloudListOf(current)), transaction, document, current, message, &code);
              if (code != firebase::firestore::kErrorOk)
                  return code;
              transaction.Set(
                  document, { { scenesField, cloudSceneList(*written) } }, firebase::firestore::SetOptions::Merge());
              message.clear();
              return firebase::firestore::kErrorOk;
          });
    return lmBindContinuation(this, FbBridge::convert(update, this), [this, scenes](const FbResult<void> &result) {
        --m_caseFieldWrites;
        if (!result.ok) {
            qCCritical(lmxLoggingCategory) << "Failed to write scene metadata to Firestore:" << result.errorMessage;
            onCloudRefusal(result.errorCode);
            ownCaseWriteEnded();
            return;
        }
        // The list as sent is in the cloud now: the local copy stands on it.
        setLocalScenesBase(firestoreSceneListToJson(cloudSceneList(scenes)));
        ownCaseWriteEnded();
    });
}

QFuture<void> FirebaseCaseDataProvider::writeActiveSceneId(const QString &sceneId)
{
    if (!hasCaseFolder() || !m_caseDocument.is_valid() || !isItsUserSignedIn())
        return QtFuture::makeReadyFuture();
    const MapFieldValue fields { { "active_scene_id", FieldValue::String(sceneId.toStdString()) } };
    const auto operation = [this, fields] { return FbBridge::convert(m_caseDocument.Update(fields), this); };
    ++m_caseFieldWrites;
    updateCloudSyncState();
    return lmBindContinuation(this, FbPermissionRetry::run(operation, this), [this](const FbResult<void> &result) {
        --m_caseFieldWrites;
        if (!result.ok)
            qCCritical(lmxLoggingCategory) << "Failed to write active scene id:" << result.errorMessage;
        ownCaseWriteEnded();
    });
}
