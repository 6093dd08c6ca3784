#pragma once

#include "case/LMAbstractCaseDataProvider.h"

#include <memory>

class LMLocalCaseFolder;

// A case kept in a folder on the local disk:
//   caseInfo.dat          the case information JSON, enciphered and framed
//   caseInfo.json         the older plain form, converted on its first read
//   scenesInfo.json       the stand-alone scene list
//   {scene id}.scene      a scene payload; {scene id}.json its JSON form
//   requiredImages/       the slots' photos (JPEG) with their EXIF blocks (.exf)
//   thumbnails/           thumbnails of photos (by photo file name) and scenes ({scene id}.jpg)
//   photoIntermediates/   the processing image of each slot
//   teethTextures/        {id}/ and {id}/{index}/ folders of texture images
// Every file is replaced atomically. Operations run on Qt's global pool, one at a time per store object
// (processing images may be deleted alongside); running tasks keep what they need, so holders may drop
// the store without waiting for them.
class LMLocalFileCaseDataProvider : public LMAbstractCaseDataProvider
{
public:
    // The folder path ends with "/". The folder is made when it is missing; when that fails the
    // operations report the missing folder.
    explicit LMLocalFileCaseDataProvider(const QString &folderPath);
    ~LMLocalFileCaseDataProvider() override;

    // Reads a folder's case information at once, in the calling thread and without the store's lock;
    // an empty object when the folder is missing or has no readable case information. Case information
    // that is whole but not readable by this installation (another key, a newer version) reads as empty
    // too, and *notReadableHere then says why (it is emptied otherwise).
    static QJsonObject readCaseMetaDataSync(const QString &folderPath, QString *notReadableHere = nullptr);
    // Decodes the image no larger than maxSize ((-1, -1) for 256 x 256), keeping its aspect ratio and
    // never enlarging it; a null image when it cannot be read.
    static QImage readScaledImage(const QString &path, const QSize &maxSize);
    // The scaled read turned upright by the file's EXIF orientation.
    static QImage readOrientedImage(const QString &path, const QSize &maxSize);

    QString casePath() const override;
    // An empty object for a case without readable information; fails with the LMCaseDataError of case
    // information this installation cannot read (another key, a newer version), which is never empty.
    QFuture<QJsonObject> readCaseMetaData() override;
    QFuture<QJsonArray> readSceneMetaData() override;
    QFuture<QByteArray> readSceneData(const QUuid &sceneId) override;
    QFuture<QByteArray> readSceneDataJson(const QUuid &sceneId) override;
    QFuture<bool> hasSceneFile() override;

    QFuture<void> setCasePhoto(const QImage &image, const QByteArray &exif, RequiredImageType type) override;
    QFuture<void> setCasePhoto(const QString &sourcePath, RequiredImageType type) override;
    QFuture<void> removeCasePhoto(RequiredImageType type) override;
    QFuture<QImage> casePhoto(RequiredImageType type) override;
    QString localCasePhotoPath(RequiredImageType type) const override;
    QString localThumbnailPath(const QString &fileName) const override;

    QFuture<QImage> thumbnailForScene(const QUuid &sceneId, const QSize &maxSize) override;
    QFuture<QImage> thumbnailForCasePhoto(RequiredImageType type, const QSize &maxSize) override;
    QFuture<QImage> thumbnailForCasePhoto(const QString &fileName, const QSize &maxSize) override;
    QFuture<QImage> thumbnailForCasePhoto(const QString &fileName,
        const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize) override;
    QFuture<void> setThumbnailForScene(const QImage &image, const QUuid &sceneId) override;
    QFuture<void> setThumbnailForCasePhoto(const QImage &image, RequiredImageType type) override;
    QFuture<void> deleteThumbnailForScene(const QUuid &sceneId) override;

    QFuture<QImage> generateCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    QFuture<QString> getCVProcessingImagePath(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    QFuture<QImage> getCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    QFuture<QImage> setCVProcessingImage(const QImage &image, RequiredImageType type) override;
    QFuture<void> deleteCVProcessingImage(RequiredImageType type) override;

    QFuture<QString> teethTextureLocalPath(const QUuid &id) override;
    QFuture<QString> teethTextureLocalPath(const QUuid &id, int index, const QString &name) override;

    QFuture<void> writeCaseMetaData(const QJsonObject &caseInfo) override;
    QFuture<void> writeScenesMetaData(const QJsonArray &scenesMeta) override;
    QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &data) override;
    QFuture<void> writeSceneDataJson(const QUuid &sceneId, const QByteArray &data) override;
    QFuture<bool> deleteSceneData(const QUuid &sceneId) override;

private:
    // Folders inside the case folder, made on the caller's thread before a task starts.
    QString subfolderPath(const QString &name) const;
    QString makeSubfolder(const QString &name) const;
    // Paths of the image files, each made ready by making its folder.
    QString photoPathForWriting(RequiredImageType type) const;
    QString sceneThumbnailPath(const QUuid &sceneId) const;
    QString processingImagePath(RequiredImageType type) const;

    std::shared_ptr<LMLocalCaseFolder> m_folder;
};
