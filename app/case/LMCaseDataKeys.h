#pragma once

#include <QString>

// The strings a case is stored under, shared by the case document, both case data providers, the
// gallery and the cloud code. Made once at start-up; compare case-sensitively.
namespace LMCaseDataKeys {

// Case information.
extern const QString id;
extern const QString ownerUid;
extern const QString firstName;
extern const QString lastName;
extern const QString concerns;
extern const QString notes;
extern const QString isSample;
extern const QString sampleId;
extern const QString lastModifiedDate;
extern const QString calibrationInfo;
extern const QString frontalFaceData;
extern const QString photos;
extern const QString scenesMeta;
extern const QString lastUserTag;
extern const QString activeSceneId;
// The face set-up is due, and the designs laid out on an earlier frontal photo (the case information
// holds them only while set, the cloud document always).
extern const QString faceSetupDue;
extern const QString designsOnEarlierFrontal;
// Fields of the cloud case document only, not of the case information.
extern const QString lastOpened;
extern const QString lastModified;

// Scene entries of "scenes_meta".
extern const QString sceneName;
extern const QString sceneId;
extern const QString sceneDataType;

// Scene data types: "b_binary" for an entry without a type; "c_pbin" is the default and what saving
// writes; "c_xml" is a name only, neither produced nor accepted.
extern const QString sceneDataTypeBinary;
extern const QString sceneDataTypePortableBinary;
extern const QString sceneDataTypeJson;
extern const QString sceneDataTypeXml;

// Case sub-folders: the processing images, and the landmark files the cloud provider removes with them.
extern const QString photoIntermediatesFolder;
extern const QString facialLandmarksFolder;

// Photo file names of the slots 0 to 5; every other slot is named by
// LMAbstractCaseDataProvider::photoFileName.
extern const QString requiredFrontalFileName;
extern const QString requiredRetractedFileName;
extern const QString requiredOcclusalFileName;
extern const QString required12OClockFileName;
extern const QString optionalLeftProfileFileName;
extern const QString optionalRightProfileFileName;

} // namespace LMCaseDataKeys
