#pragma once

#include "case/RequiredImageType.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class LMCaseCalibrationInfo;
class QIODevice;

// The storage of one case: case information, scenes, photos, thumbnails, processing images and teeth
// textures, and the following of remote changes. Implemented by the local case folder and by the cloud
// provider; owned through std::shared_ptr and always made without a parent.
// Operations that return a future return at once; the work runs on a pool thread, so implementations
// copy every argument into the task. Storage failures travel in the future as LMCaseDataError; results
// documented as empty or null (an empty case information object, a null image, an empty path) are not
// failures.
class LMAbstractCaseDataProvider : public QObject
{
    Q_OBJECT

public:
    // How far the case has reached the cloud, as its provider knows it.
    enum CloudSyncState : int {
        OnlyOnThisComputer = 0, // the case is not kept in the cloud (a sample case, a case deleted there)
        WaitingToSend = 1, // changes made here have not all reached the cloud yet
        InCloud = 2, // the cloud holds the case as it is here
    };
    Q_ENUM(CloudSyncState)

    // What the variations callback receives. A provider delivers a snapshot only when at least one of
    // the two flags is set, and from then on compares with the list and id it delivered.
    struct VariationsSnapshot
    {
        QJsonArray variations; // the remote "scenes_meta" list
        QString activeSceneId;
        bool hasVariations = false; // variations differs from the list known before
        bool hasActiveSceneId = false; // activeSceneId differs from the id known before
        // The list known before (the one delivered last, or the cloud's as the case was read): what the
        // case's own list was based on, so that it can tell changes made elsewhere from its own.
        QJsonArray previousVariations;
        // The case's photo slots in the same way ("photos", as JSON objects); set only by a store that
        // follows them.
        QJsonArray photos;
        QJsonArray previousPhotos;
        bool hasPhotos = false;
    };
    using SceneChangeCallback = std::function<void(const QUuid &, const QByteArray &)>;
    using VariationsChangeCallback = std::function<void(const VariationsSnapshot &)>;

    LMAbstractCaseDataProvider();
    ~LMAbstractCaseDataProvider() override;

    // The file name of a slot's photo: the fixed names of slots 0 to 5, "user_photo_<value>.jpg" for
    // every other value, negative ones included. Never empty.
    static QString photoFileName(RequiredImageType type);

    // The case's local folder.
    virtual QString casePath() const = 0;
    // The case information object; an empty object stands for a case without information.
    virtual QFuture<QJsonObject> readCaseMetaData() = 0;
    // The stand-alone scene list.
    virtual QFuture<QJsonArray> readSceneMetaData() = 0;
    // The stored scene payload, byte for byte; fails when the scene is not stored or cannot be read.
    virtual QFuture<QByteArray> readSceneData(const QUuid &sceneId) = 0;
    // The stored JSON form of a scene; fails like readSceneData.
    virtual QFuture<QByteArray> readSceneDataJson(const QUuid &sceneId) = 0;
    // Whether the case has its stand-alone scene list file.
    virtual QFuture<bool> hasSceneFile() = 0;

    // Stores the image as the slot's photo and, when exif is not empty, the EXIF block beside it.
    virtual QFuture<void> setCasePhoto(const QImage &image, const QByteArray &exif, RequiredImageType type) = 0;
    // The slot's photo becomes a copy of the file. The local store takes only a photo that decodes whole
    // (photoFileProblem) and otherwise keeps what the slot had; photos imported by the user are checked
    // before either store sees them.
    virtual QFuture<void> setCasePhoto(const QString &sourcePath, RequiredImageType type) = 0;
    // Why the photo file on the device cannot take a slot's place: it does not decode, announces more
    // than the pixel limit, or is a JPEG cut short (which decoders fill with grey without an error).
    // Empty for a photo that decodes whole. Reads the device from its start.
    static QString photoFileProblem(QIODevice &source);
    virtual QFuture<void> removeCasePhoto(RequiredImageType type) = 0;
    // The slot's photo at full size; a null image when there is none.
    virtual QFuture<QImage> casePhoto(RequiredImageType type) = 0;
    // Where the slot's photo is or would be stored; answers at once.
    virtual QString localCasePhotoPath(RequiredImageType type) const = 0;
    // Where the thumbnail of a photo file name is or would be stored; answers at once.
    virtual QString localThumbnailPath(const QString &fileName) const = 0;

    // Stored thumbnails, no larger than maxSize; (-1, -1) asks for the default size. Null when missing.
    virtual QFuture<QImage> thumbnailForScene(const QUuid &sceneId, const QSize &maxSize) = 0;
    virtual QFuture<QImage> thumbnailForCasePhoto(RequiredImageType type, const QSize &maxSize) = 0;
    virtual QFuture<QImage> thumbnailForCasePhoto(const QString &fileName, const QSize &maxSize) = 0;
    // Turned by the photo's base orientation when a calibration is given.
    virtual QFuture<QImage> thumbnailForCasePhoto(
        const QString &fileName, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize)
        = 0;
    virtual QFuture<void> setThumbnailForScene(const QImage &image, const QUuid &sceneId) = 0;
    virtual QFuture<void> setThumbnailForCasePhoto(const QImage &image, RequiredImageType type) = 0;
    virtual QFuture<void> deleteThumbnailForScene(const QUuid &sceneId) = 0;

    // The processing image: the slot's photo reduced for face detection and turned upright. Each answers
    // a null image or an unmade path on failure rather than an error.
    virtual QFuture<QImage> generateCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
        = 0;
    virtual QFuture<QString> getCVProcessingImagePath(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
        = 0;
    virtual QFuture<QImage> getCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
        = 0;
    virtual QFuture<QImage> setCVProcessingImage(const QImage &image, RequiredImageType type) = 0;
    virtual QFuture<void> deleteCVProcessingImage(RequiredImageType type) = 0;

    // A local folder, ready for use, for the teeth textures of an id; empty when it cannot be made.
    virtual QFuture<QString> teethTextureLocalPath(const QUuid &id) = 0;
    // The local file of one teeth texture image; empty when its folder cannot be made and for a name
    // that isTeethTextureName refuses.
    virtual QFuture<QString> teethTextureLocalPath(const QUuid &id, int index, const QString &name) = 0;
    // The names a teeth texture may have: letters, digits, "_" and "-" only. The name becomes part of a
    // file name, so nothing that could leave the folder or hide the file passes.
    static bool isTeethTextureName(const QString &name);

    virtual QFuture<void> writeCaseMetaData(const QJsonObject &caseInfo) = 0;
    virtual QFuture<void> writeScenesMetaData(const QJsonArray &scenesMeta) = 0;
    virtual QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &data) = 0;
    // The same for an editor's save: loadedFrom is the SHA-256 of the content the editor's scene was read
    // from (empty for a scene it made), so that a store which follows other writers can tell a save that
    // never saw their version. A purely local store takes it like the plain form.
    virtual QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &data, const QByteArray &loadedFrom);
    virtual QFuture<void> writeSceneDataJson(const QUuid &sceneId, const QByteArray &data) = 0;
    // True when the scene was stored and is gone.
    virtual QFuture<bool> deleteSceneData(const QUuid &sceneId) = 0;

    // The remote side. A purely local store has none: these bodies do nothing, and the futures are
    // finished at once.
    virtual void stopSync();
    virtual QFuture<void> flushPendingWrites(int timeoutMs);
    // A null scene id stops following, as stopListeningToScene does.
    virtual void startListeningToScene(const QUuid &sceneId, SceneChangeCallback onChange);
    virtual void stopListeningToScene();
    virtual void startListeningToVariations(
        const QJsonArray &scenesMeta, const QString &activeSceneId, VariationsChangeCallback onChange);
    virtual void stopListeningToVariations();
    virtual QFuture<void> writeActiveSceneId(const QString &sceneId);
    virtual void removeLocalSceneFiles(const QUuid &sceneId);
    // The local case folder keeps a case on this computer only; the cloud provider tells its own.
    virtual CloudSyncState cloudSyncState() const { return OnlyOnThisComputer; }
    // The writes of the case still owed to the cloud (its outbox, and case information not confirmed).
    virtual int waitingWrites() const { return 0; }

signals:
    // Two versions of a variation met: one stays under sceneId, the other is kept as the new variation
    // copyId named copyName, listed for every device. ownEditMoved: the copy holds this device's edit (the
    // other device's version stayed); otherwise it holds the other device's version.
    void variationVersionKept(const QString &sceneId, const QString &copyId, const QString &copyName, bool ownEditMoved);
    // This device's photo of a slot gave way to another device's and is kept as the extra photo copyTag.
    void photoKeptAsCopy(int slotTag, int copyTag, const QString &copyName);
    // The case's change log has grown while the case is followed: files of the case (photos) may have
    // changed on another device.
    void remoteFilesChanged();
    // A variation renamed here was deleted on another device as the new name was sent: the name is lost.
    void variationRenameLost(const QString &sceneId, const QString &name);
    // A variation saved here is larger than the cloud takes (bytes): it stays on this computer only, and
    // its outbox entry waits, until it is saved smaller.
    void variationTooLargeForCloud(const QString &sceneId, qint64 bytes);
    // cloudSyncState has changed; emitted on the provider's thread.
    void cloudSyncStateChanged();
    // waitingWrites has changed; emitted on the provider's thread.
    void waitingWritesChanged();
};
