// The case information's two forms: the JSON object of the case store and the cloud case document.

#include "case/LMCaseFile.h"

#include "case/CasePhotosModel.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataKeys.h"
#include "platform/LMLogging.h"

#include <QMutexLocker>

namespace Keys = LMCaseDataKeys;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

// A key's text when it holds a String, else an empty text.
QString cloudText(const MapFieldValue &map, const QString &key)
{
    // A missing key and a value of another type both give an empty text, so a caller that assigns
    // the result directly clears its field in either case.
    const auto it = map.find(key.toStdString());
    return it != map.end() && it->second.is_string() ? QString::fromStdString(it->second.string_value()) : QString();
}

// Null for a missing key, whatever the type of one that is present: callers test the pointer, then
// the type, before they take the value. The pointer leads into the map itself, so the map must
// outlive it unchanged.
const FieldValue *cloudValue(const MapFieldValue &map, const QString &key)
{
    const auto it = map.find(key.toStdString());
    return it == map.end() ? nullptr : &it->second;
}

FieldValue cloudString(const QString &text)
{
    return FieldValue::String(text.toStdString());
}

// Gives an invalid time for a null pointer or a value that is no timestamp, which lets
// readFromFirestoreMap try one source after another.
QDateTime timeOfTimestamp(const FieldValue *value)
{
    if (!value || !value->is_timestamp())
        return {};
    // Whole seconds: the fraction is dropped.
    return QDateTime::fromSecsSinceEpoch(value->timestamp_value().seconds(), Qt::UTC);
}

// Face data travels as Base64 of its JSON text; undecodable characters are skipped, as Qt's lenient
// decoding does.
void readFaceData(const QString &base64, FaceData &faceData)
{
    faceData.fromJson(QByteArray::fromBase64(base64.toUtf8()));
}

} // namespace

// Optional parts are inserted only when they hold something. The reader copes with their absence:
// a missing flag or design list reads as cleared, while a missing sample id, face data or active
// scene leaves the field as it was.
void LMCaseFile::writeCaseJson(QJsonObject &caseInfo) const
{
    caseInfo.insert(Keys::id, this->id());
    caseInfo.insert(Keys::ownerUid, m_ownerUid);
    caseInfo.insert(Keys::firstName, m_firstName);
    caseInfo.insert(Keys::lastName, m_lastName);
    caseInfo.insert(Keys::concerns, m_concerns);
    caseInfo.insert(Keys::notes, m_notes);
    caseInfo.insert(Keys::isSample, m_isSample);
    if (!m_sampleId.isEmpty())
        caseInfo.insert(Keys::sampleId, m_sampleId);
    // Stored as UTC text in whole seconds: 14:30:00 at UTC+2 is written as 12:30:00 with a Z, and
    // readFromJson turns it back into local time. An invalid time becomes an empty text, which
    // reads back as invalid.
    caseInfo.insert(
        Keys::lastModifiedDate, m_lastModified.isValid() ? m_lastModified.toUTC().toString(Qt::ISODate) : QString());
    QJsonObject calibration;
    m_calibrationInfo->toJson(calibration);
    caseInfo.insert(Keys::calibrationInfo, calibration);
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    if (!m_frontalFaceData.isEmpty())
        caseInfo.insert(Keys::frontalFaceData, QString::fromLatin1(m_frontalFaceData.toJson().toBase64()));
    QJsonArray photoArray;
    m_photosModel->writeJson(photoArray);
    caseInfo.insert(Keys::photos, photoArray);
    // Must stay text: readFromJson takes the tag through toString, which gives an empty text for a
    // JSON number, and the tag would then read 0.
    caseInfo.insert(Keys::lastUserTag, QString::number(m_photosModel->lastUserTag()));
    qCDebug(lmxLoggingCategory) << "Writing scenes metadata to JSON, count:" << m_scenes.size();
    caseInfo.insert(Keys::scenesMeta, scenesMetaJson());
    if (!m_activeSceneId.isEmpty())
        caseInfo.insert(Keys::activeSceneId, m_activeSceneId);
    if (m_faceSetupDue)
        caseInfo.insert(Keys::faceSetupDue, true);
    if (!m_designsOnEarlierFrontal.isEmpty())
        caseInfo.insert(Keys::designsOnEarlierFrontal, QJsonArray::fromStringList(m_designsOnEarlierFrontal));
}

void LMCaseFile::readFromJson(const QJsonObject &caseInfo)
{
    // An id that is no UUID (or the null one) keeps the case's own: a null id would be shared by every
    // case read that way, in its saves, thumbnail addresses and cloud paths.
    const QUuid readId = QUuid::fromString(caseInfo.value(Keys::id).toString());
    if (!readId.isNull())
        setCaseId(readId);
    if (caseInfo.contains(Keys::ownerUid))
        m_ownerUid = caseInfo.value(Keys::ownerUid).toString();
    // Both names are taken without asking whether the key exists, so a missing one empties the
    // name. The fields tested with contains keep their present value instead.
    m_firstName = caseInfo.value(Keys::firstName).toString();
    m_lastName = caseInfo.value(Keys::lastName).toString();
    if (caseInfo.contains(Keys::concerns))
        m_concerns = caseInfo.value(Keys::concerns).toString();
    if (caseInfo.contains(Keys::notes))
        m_notes = caseInfo.value(Keys::notes).toString();
    // Only a JSON true counts; a text or a number under this key reads as false.
    if (caseInfo.contains(Keys::isSample))
        m_isSample = caseInfo.value(Keys::isSample).toBool(false);
    if (caseInfo.contains(Keys::sampleId))
        m_sampleId = caseInfo.value(Keys::sampleId).toString();
    if (caseInfo.contains(Keys::lastModifiedDate))
        m_lastModified
            = QDateTime::fromString(caseInfo.value(Keys::lastModifiedDate).toString(), Qt::ISODate).toLocalTime();

    // A new object: holders of the old one keep it as it was.
    auto calibration = std::make_shared<LMCaseCalibrationInfo>();
    // A missing or wrongly typed key gives an empty object here, so the new calibration starts
    // from its defaults and never from the values of the one it replaces.
    calibration->readJson(caseInfo.value(Keys::calibrationInfo).toObject());
    {
        // Parsing is finished before the lock is taken, so the image provider's thread waits at
        // most for the pointer to be exchanged and cannot meet a half-read calibration.
        QMutexLocker lock(&m_sharedMutex);
        m_calibrationInfo = calibration;
    }

    if (caseInfo.contains(Keys::frontalFaceData))
        readFaceData(caseInfo.value(Keys::frontalFaceData).toString(), m_frontalFaceData);
    // The test is for the key alone: an empty list, or a value that is no array, goes to the model
    // as an empty array and does not bring in the default slots.
    if (caseInfo.contains(Keys::photos))
        m_photosModel->readJson(caseInfo.value(Keys::photos).toArray());
    else
        createDefaultPhotoSlots();
    if (caseInfo.contains(Keys::lastUserTag)) {
        // Only text counts; anything that is no decimal int reads 0.
        bool isNumber = false;
        // For example, the text "7" gives 7, while "7a" and an unquoted 7 both give 0.
        const int tag = caseInfo.value(Keys::lastUserTag).toString().toInt(&isNumber, 10);
        m_photosModel->setLastUserTag(isNumber ? tag : 0);
    }
    if (caseInfo.contains(Keys::scenesMeta)) {
        const QJsonArray scenes = caseInfo.value(Keys::scenesMeta).toArray();
        qCDebug(lmxLoggingCategory) << "Reading scenes metadata from JSON, count:" << scenes.size();
        readScenesMeta(scenes);
    }
    if (caseInfo.contains(Keys::activeSceneId))
        m_activeSceneId = caseInfo.value(Keys::activeSceneId).toString();
    m_faceSetupDue = caseInfo.value(Keys::faceSetupDue).toBool(false);
    // Cleared before the key is looked at, so case information without the list leaves no designs
    // from an earlier read.
    m_designsOnEarlierFrontal.clear();
    for (const QJsonValue element : caseInfo.value(Keys::designsOnEarlierFrontal).toArray()) {
        if (element.isString())
            m_designsOnEarlierFrontal.append(element.toString());
    }
}

// Keeps the order of m_scenes, which readScenesMeta restores by appending; positions in the list,
// such as the current variation index, depend on it.
QJsonArray LMCaseFile::scenesMetaJson() const
{
    QJsonArray scenes;
    for (const CaseSceneEntry &entry : m_scenes)
        scenes.append(QJsonObject { { Keys::sceneId, entry.sceneId }, { Keys::sceneName, entry.name },
            { Keys::sceneDataType, entry.sceneDataType } });
    return scenes;
}

// Appends to m_scenes without clearing it or looking for ids already there, so the list must be
// empty beforehand if it is to match the array.
void LMCaseFile::readScenesMeta(const QJsonArray &scenesMeta)
{
    for (const QJsonValue element : scenesMeta) {
        const QJsonObject scene = element.toObject();
        CaseSceneEntry entry;
        // Three cases: no key means the binary type, a text is taken as it stands, even one this
        // build does not know, and a key holding anything else means the portable binary type. The
        // cloud form differs: there a missing key also means portable binary.
        if (!scene.contains(Keys::sceneDataType))
            entry.sceneDataType = Keys::sceneDataTypeBinary;
        else if (scene.value(Keys::sceneDataType).isString())
            entry.sceneDataType = scene.value(Keys::sceneDataType).toString();
        else
            entry.sceneDataType = Keys::sceneDataTypePortableBinary;
        entry.name = scene.value(Keys::sceneName).toString();
        entry.sceneId = scene.value(Keys::sceneId).toString();
        m_scenes.append(entry);
    }
}

// The active scene is not part of this map, though readFromFirestoreMap reads it from the
// document: setActiveSceneId writes it through the provider on its own.
MapFieldValue LMCaseFile::writeCaseFirestoreMap() const
{
    // The modification time is a placeholder that the server replaces with its own clock when it
    // stores the document, so m_lastModified is not sent and the time read back can differ from
    // it.
    MapFieldValue document {
        { Keys::id.toStdString(), cloudString(this->id()) },
        { Keys::ownerUid.toStdString(), cloudString(m_ownerUid) },
        { Keys::firstName.toStdString(), cloudString(m_firstName) },
        { Keys::lastName.toStdString(), cloudString(m_lastName) },
        { Keys::concerns.toStdString(), cloudString(m_concerns) },
        { Keys::notes.toStdString(), cloudString(m_notes) },
        { Keys::isSample.toStdString(), FieldValue::Boolean(m_isSample) },
        { Keys::lastModifiedDate.toStdString(), FieldValue::ServerTimestamp() },
        { Keys::calibrationInfo.toStdString(), FieldValue::Map(m_calibrationInfo->toFirestoreMap()) },
        { Keys::photos.toStdString(), m_photosModel->toFirestoreValue() },
    };
    if (!m_sampleId.isEmpty())
        document.emplace(Keys::sampleId.toStdString(), cloudString(m_sampleId));
    if (!m_frontalFaceData.isEmpty())
        document.emplace(Keys::frontalFaceData.toStdString(),
            FieldValue::String(m_frontalFaceData.toJson().toBase64().toStdString()));
    if (!m_scenes.isEmpty()) {
        qCDebug(lmxLoggingCategory) << "Writing scenes metadata to Firestore, count:" << m_scenes.size();
        std::vector<FieldValue> scenes;
        for (const CaseSceneEntry &entry : m_scenes)
            scenes.push_back(FieldValue::Map({ { Keys::sceneId.toStdString(), cloudString(entry.sceneId) },
                { Keys::sceneName.toStdString(), cloudString(entry.name) },
                { Keys::sceneDataType.toStdString(), cloudString(entry.sceneDataType) } }));
        document.emplace(Keys::scenesMeta.toStdString(), FieldValue::Array(std::move(scenes)));
    }
    // Written cleared as well: the cloud merges a write into the document, where a key left out would keep
    // the value written before.
    document.emplace(Keys::faceSetupDue.toStdString(), FieldValue::Boolean(m_faceSetupDue));
    // Stays an empty array when no design is listed, and writing that array is what clears the
    // list in the cloud.
    std::vector<FieldValue> designs;
    for (const QString &sceneId : m_designsOnEarlierFrontal)
        designs.push_back(cloudString(sceneId));
    document.emplace(Keys::designsOnEarlierFrontal.toStdString(), FieldValue::Array(std::move(designs)));
    return document;
}

// Unlike the JSON form, text fields missing from the document are emptied, not kept. Calibration
// and face data do keep their present state when their key is missing or has another type.
void LMCaseFile::readFromFirestoreMap(const MapFieldValue &caseDocument)
{
    // As in the JSON form, an id that is no UUID keeps the case's own.
    const QUuid readId = QUuid::fromString(cloudText(caseDocument, Keys::id));
    if (!readId.isNull())
        setCaseId(readId);
    m_ownerUid = cloudText(caseDocument, Keys::ownerUid);
    m_firstName = cloudText(caseDocument, Keys::firstName);
    m_lastName = cloudText(caseDocument, Keys::lastName);
    m_concerns = cloudText(caseDocument, Keys::concerns);
    m_notes = cloudText(caseDocument, Keys::notes);
    const FieldValue *sample = cloudValue(caseDocument, Keys::isSample);
    // The type is tested before the value is taken because a FieldValue accessor may be called
    // only on a value of its own type; the tests below follow the same order.
    m_isSample = sample && sample->is_boolean() && sample->boolean_value();
    m_sampleId = cloudText(caseDocument, Keys::sampleId);

    // The time is looked for in turn: a timestamp under the date key, a timestamp under the other
    // key, then ISO text under the date key. A document that holds text there fails the first test
    // and, without the second key, reaches the third.
    QDateTime modified = timeOfTimestamp(cloudValue(caseDocument, Keys::lastModifiedDate));
    if (!modified.isValid())
        modified = timeOfTimestamp(cloudValue(caseDocument, Keys::lastModified));
    if (!modified.isValid())
        modified = QDateTime::fromString(cloudText(caseDocument, Keys::lastModifiedDate), Qt::ISODate);
    // With no usable time at all the case counts as modified now, so after this read lastModified
    // is always valid; readFromJson can leave it invalid.
    m_lastModified = modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
    // Emitted on every read, also when the time is the same as before.
    emit lastModifiedChanged();

    const FieldValue *calibration = cloudValue(caseDocument, Keys::calibrationInfo);
    // Reads into the existing calibration object, so everyone holding the pointer sees the new
    // values. readFromJson puts a new object in its place and therefore needs the lock.
    if (calibration && calibration->is_map())
        m_calibrationInfo->readFirestoreMap(calibration->map_value());
    const FieldValue *faceData = cloudValue(caseDocument, Keys::frontalFaceData);
    if (faceData && faceData->is_string())
        readFaceData(QString::fromStdString(faceData->string_value()), m_frontalFaceData);
    const FieldValue *photoList = cloudValue(caseDocument, Keys::photos);
    if (photoList && photoList->is_array())
        m_photosModel->readFirestoreValue(*photoList);
    else
        createDefaultPhotoSlots();

    const FieldValue *scenes = cloudValue(caseDocument, Keys::scenesMeta);
    if (scenes && scenes->is_array()) {
        for (const FieldValue &element : scenes->array_value()) {
            if (!element.is_map())
                continue;
            // A named copy, because the pointers taken from it below must stay valid until the
            // entry has been appended.
            const MapFieldValue scene = element.map_value();
            const FieldValue *name = cloudValue(scene, Keys::sceneName);
            const FieldValue *sceneIdValue = cloudValue(scene, Keys::sceneId);
            // An entry needs both a name and an id as text, though either may be empty; otherwise
            // it is skipped and the rest of the list is still read.
            if (!name || !name->is_string() || !sceneIdValue || !sceneIdValue->is_string())
                continue;
            const FieldValue *dataType = cloudValue(scene, Keys::sceneDataType);
            // The values are matched by position: name, id, data type. All three are texts, so a
            // changed order would still compile and mix them up.
            m_scenes.append(
                { QString::fromStdString(name->string_value()), QString::fromStdString(sceneIdValue->string_value()),
                    dataType && dataType->is_string() ? QString::fromStdString(dataType->string_value())
                                                      : Keys::sceneDataTypePortableBinary });
        }
    }
    // A document without the key empties the active scene, whereas the JSON form keeps the one
    // already set.
    m_activeSceneId = cloudText(caseDocument, Keys::activeSceneId);
    const FieldValue *setupDue = cloudValue(caseDocument, Keys::faceSetupDue);
    m_faceSetupDue = setupDue && setupDue->is_boolean() && setupDue->boolean_value();
    m_designsOnEarlierFrontal.clear();
    const FieldValue *earlier = cloudValue(caseDocument, Keys::designsOnEarlierFrontal);
    if (earlier && earlier->is_array()) {
        for (const FieldValue &element : earlier->array_value()) {
            if (element.is_string())
                m_designsOnEarlierFrontal.append(QString::fromStdString(element.string_value()));
        }
    }
}
