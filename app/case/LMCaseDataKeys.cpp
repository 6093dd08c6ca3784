/*
 * Defines the strings that name a case's stored fields, scene types, folders and photo files. They
 * are part of the stored data: a changed value would no longer find what was saved under the old
 * one. Static objects in other source files must not use them while being constructed, because the
 * order of such initialisation across files is not fixed.
 */
#include "case/LMCaseDataKeys.h"

namespace LMCaseDataKeys {

const QString id = QStringLiteral("id");
const QString ownerUid = QStringLiteral("owner_uid");
const QString firstName = QStringLiteral("firstName");
const QString lastName = QStringLiteral("lastName");
const QString concerns = QStringLiteral("concerns");
const QString notes = QStringLiteral("notes");
const QString isSample = QStringLiteral("isSample");
const QString sampleId = QStringLiteral("sampleId");
// A different key from lastModified below; the two are not interchangeable.
const QString lastModifiedDate = QStringLiteral("lastModifiedDate");
const QString calibrationInfo = QStringLiteral("calibrationInfo");
const QString frontalFaceData = QStringLiteral("frontalFaceData");
const QString photos = QStringLiteral("photos");
const QString scenesMeta = QStringLiteral("scenes_meta");
const QString lastUserTag = QStringLiteral("lastUserTag");
const QString activeSceneId = QStringLiteral("active_scene_id");
const QString faceSetupDue = QStringLiteral("faceSetupDue");
const QString designsOnEarlierFrontal = QStringLiteral("designsOnEarlierFrontal");
const QString lastOpened = QStringLiteral("lastOpened");
const QString lastModified = QStringLiteral("lastModified");

// The stored key is plain "name", so it has a meaning only inside a scene entry.
const QString sceneName = QStringLiteral("name");
const QString sceneId = QStringLiteral("scene_id");
const QString sceneDataType = QStringLiteral("scene_data_type");

const QString sceneDataTypeBinary = QStringLiteral("b_binary");
const QString sceneDataTypePortableBinary = QStringLiteral("c_pbin");
const QString sceneDataTypeJson = QStringLiteral("c_json");
const QString sceneDataTypeXml = QStringLiteral("c_xml");

const QString photoIntermediatesFolder = QStringLiteral("photoIntermediates");
const QString facialLandmarksFolder = QStringLiteral("facial_landmarks");

// The capitals matter, since some file systems tell "RequiredFrontal.jpg" from
// "requiredfrontal.jpg".
const QString requiredFrontalFileName = QStringLiteral("RequiredFrontal.jpg");
const QString requiredRetractedFileName = QStringLiteral("RequiredRetracted.jpg");
const QString requiredOcclusalFileName = QStringLiteral("RequiredOcclusal.jpg");
const QString required12OClockFileName = QStringLiteral("Required12OClock.jpg");
const QString optionalLeftProfileFileName = QStringLiteral("OptionalLeftProfile.jpg");
const QString optionalRightProfileFileName = QStringLiteral("OptionalRightProfile.jpg");

} // namespace LMCaseDataKeys
