#pragma once

#include "case/CaseSceneEntry.h"
#include "case/FaceData.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "scene/SynchronizingScene.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class CasePhotosModel;
class LMCaseCalibrationInfo;
namespace LibVellox {
class Scene;
class UndoCommand;
class UndoStack;
} // namespace LibVellox

// The open case: one patient's identity fields, photo slots, calibration, frontal face data and the list
// of its designs (scenes). It keeps no storage of its own: everything goes through the data provider the
// document controller gives it. Shared through std::shared_ptr; QML uses its properties and invokables.
//
// Threads: the case lives on the GUI thread and its state is read and changed there. Work elsewhere
// returns through continuations bound to the case (lmBindContinuation), which end cancelled once the
// case is gone. The one exception is thumbnailForPhoto, which the QML image provider calls from its own
// thread; m_sharedMutex covers what that reaches.
//
// Changes of the case information set dirty bit 0, set lastModified to now and emit lastModifiedChanged
// before the field's own signal. Reading case information sets fields directly, without signals or
// dirty bits.
class LMCaseFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY idChanged)
    Q_PROPERTY(QString fname READ firstName WRITE setFirstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString lname READ lastName WRITE setLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString concerns READ primaryConcerns WRITE setPrimaryConcerns NOTIFY concernsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(
        bool scaleCalibrationSet READ scaleCalibrationSet WRITE setScaleCalibrationSet NOTIFY scaleCalibrationChanged)
    Q_PROPERTY(bool isSampleCase READ isSampleCase NOTIFY isSampleCaseChanged)
    Q_PROPERTY(QString sampleId READ sampleId NOTIFY sampleIdChanged)
    Q_PROPERTY(QVariant photosModel READ photosModelVariant NOTIFY photosModelChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY isReadOnlyChanged)
    Q_PROPERTY(QDateTime lastModified READ lastModified NOTIFY lastModifiedChanged)
    Q_PROPERTY(int currentVariationIndex READ currentVariationIndex WRITE setCurrentVariationIndex NOTIFY
            currentVariationIndexChanged)
    // How far the case has reached the cloud: LMAbstractCaseDataProvider::CloudSyncState.
    Q_PROPERTY(int cloudSyncState READ cloudSyncState NOTIFY cloudSyncStateChanged)
    // The case's writes still owed to the cloud: LMAbstractCaseDataProvider::waitingWrites.
    Q_PROPERTY(int waitingWrites READ waitingWrites NOTIFY waitingWritesChanged)

public:
    // The bits of m_dirtyFlags.
    enum DirtyFlag : quint8 {
        CaseInfoDirty = 1,
        SceneListDirty = 2,
    };

    // An empty case with a fresh id.
    explicit LMCaseFile(QObject *parent = nullptr);
    // An empty case with that id and no parent.
    explicit LMCaseFile(const QUuid &caseId);
    // Copies the id, names, sample state and (as its own copy) the calibration; nothing else.
    LMCaseFile(const LMCaseFile &other);
    ~LMCaseFile() override;

    // The id as braced, lower-case text: the case folder's name and the thumbnail addresses' key.
    QString id() const { return m_id.toString(QUuid::WithBraces); }
    QString ownerUid() const { return m_ownerUid; }
    QString firstName() const { return m_firstName; }
    QString lastName() const { return m_lastName; }
    QString primaryConcerns() const { return m_concerns; }
    QString notes() const { return m_notes; }
    bool scaleCalibrationSet() const;
    bool isSampleCase() const { return m_isSample; }
    QString sampleId() const { return m_sampleId; }
    std::shared_ptr<CasePhotosModel> photosModel() const { return m_photosModel; }
    QVariant photosModelVariant() const;
    bool isSyncing() const { return false; }
    bool readOnly() const { return m_readOnly; }
    QDateTime lastModified() const { return m_lastModified.toLocalTime(); }
    int currentVariationIndex() const { return m_currentVariationIndex; }
    // A sample case stays on this computer whatever its provider; a case without a provider too.
    int cloudSyncState() const;
    int waitingWrites() const;
    // Emits currentVariationIndexChanged, also when the index is unchanged.
    void setCurrentVariationIndex(int index);

    // Binds a provider, stopping the old one's listeners first.
    void setDataProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider);
    // Binds the provider (the old one is released, nothing stopped) and reads the case information
    // through it: true once read, false when the case has none. A provider error fails the future (case
    // information this installation cannot read among them); a case gone before the information arrives
    // ends it cancelled.
    QFuture<bool> loadCase(const std::shared_ptr<LMAbstractCaseDataProvider> &provider);

    // No signal when the value is unchanged; neither touches the dirty bits.
    void setReadOnly(bool readOnly);
    void setIsSampleCase(bool isSample);
    void setSampleId(const QString &sampleId);
    // Stores the id only: no signal, no dirty bit, no time stamp.
    void setOwnerUid(const QString &uid);
    // Marks the case changed, always.
    void setFrontalFaceData(const FaceData &faceData);
    const FaceData &frontalFaceData() const { return m_frontalFaceData; }
    // Callers change the calibration through the pointer, then call markCalibrationChanged.
    std::shared_ptr<LMCaseCalibrationInfo> calibrationInfo() const { return m_calibrationInfo; }
    void markCalibrationChanged();
    // The frontal photo was replaced or removed since the case's last face set-up: its work starts with a
    // new set-up. Stored with the case; a change marks the case changed.
    bool faceSetupDue() const { return m_faceSetupDue; }
    void setFaceSetupDue(bool due);
    // The designs laid out on an earlier frontal photo, whose guides and teeth still stand on that photo's
    // face until the design screen moves them onto the new one. Stored with the case.
    bool isDesignOnEarlierFrontal(const QString &sceneId) const { return m_designsOnEarlierFrontal.contains(sceneId); }
    // Every design the case has now (none: nothing changes).
    void markDesignsOnEarlierFrontal();
    void clearDesignOnEarlierFrontal(const QString &sceneId);
    // Marks the case changed and emits scaleCalibrationChanged, also when the value is unchanged.
    void setScaleCalibrationSet(bool isSet);
    // The gallery storage type: 0 (local) for a sample case, 1 (cloud) otherwise.
    int storageType() const;
    // Fills an empty photos model with the four standard slots.
    void createDefaultPhotoSlots();
    // The stored description of a standard slot that createDefaultPhotoSlots makes; empty for others.
    static QString defaultPhotoDescription(RequiredImageType type);
    // Follows remote changes of the variation list and the active variation (a sample case only stops
    // following): a changed list is taken unless the local list has unsaved changes, and
    // remoteVariationsChanged tells the screens.
    void startWatchingVariations();
    void stopWatchingVariations();
    // Follows remote changes of one scene's content (remoteSceneUpdated); an empty id or a sample case
    // stops following.
    void startWatchingScene(const QString &sceneId);
    void stopWatchingScene();

    // Saving: the scenes due, then the case information with the scene list; never two at once, a save
    // requested meanwhile runs after the last one requested. True when the save ran to its end; false
    // when refused (read-only), when there was nothing to do (not forced), and when a write failed, which
    // leaves everything due for the next save.
    QFuture<bool> save(bool forced);
    Q_INVOKABLE bool isSavingInProgress() const;
    // Neither dirty bit set and no scheduled scene changed.
    Q_INVOKABLE bool isClean() const;
    // A scheduled scene has changes its undo stack has not marked saved, or is not stored yet.
    Q_INVOKABLE bool hasUnsavedSceneChanges() const;
    // The provider's; a finished future without a provider.
    QFuture<void> flushPendingWrites(int timeoutMs);
    void stopSync();

    // The scene list. indexOfScene, and what looks ids up through it, ignores letter case; renameScene,
    // deleteScene and setActiveSceneId compare exactly.
    int indexOfScene(const QString &sceneId) const;
    // Empty for an unknown id.
    QString sceneDataType(const QString &sceneId) const;
    QString activeSceneId() const { return m_activeSceneId; }
    // Stores a non-empty new id and writes it through the provider, unless the case is read-only or a
    // sample case.
    void setActiveSceneId(const QString &sceneId);
    // A new variation at the end of the list, due for the next save, which serialises it; its new id.
    QString addScene(const LibVellox::SynchronizingScene &scene, const QString &name);
    // Takes the listed scene's payload now, under its lock, for the next save; false for an unknown id,
    // an empty or torn-down scene, or an empty payload.
    bool setScene(const LibVellox::SynchronizingScene &scene, const QString &sceneId);
    void renameScene(const QString &sceneId, const QString &name);
    // Removes the variation and saves; its stored data is deleted once a save wrote the list without it.
    void deleteScene(const QString &sceneId);

    // Reads the scene as the store holds it (never a payload handed over and not yet saved), decodes it on
    // the worker pool and prepares it here: the upgrade of older layouts, the calibration, the tooth fills
    // of another engine version, and the removal of layers whose photo the case no longer has. An empty
    // scene when the payload is empty or does not decode (a payload that does not decode also sets
    // lastSceneDeserializeError: the reader's text, or "Unsupported Format" for a data type this build
    // does not read), the provider's error when it cannot be read, cancelled when the case goes first.
    QFuture<LibVellox::SynchronizingScene> getScene(const QString &sceneId);
    // Why the last getScene could not decode its payload; emptied by every getScene.
    QString lastSceneDeserializeError() const;
    // getScene, then the callback on this thread, once, with the scene or an empty one.
    void loadSceneAsync(const QString &sceneId, std::function<void(LibVellox::SynchronizingScene)> callback);
    // Saves, loads the source as stored and adds it as a new variation; its id, or empty when the source
    // came back empty.
    QFuture<QString> duplicateScene(const QString &sourceSceneId, const QString &name);

    // The case information JSON object: sets the keys of that form in the object; other keys stay.
    void writeCaseJson(QJsonObject &caseInfo) const;
    void readFromJson(const QJsonObject &caseInfo);
    // The case's document in the cloud document database.
    firebase::firestore::MapFieldValue writeCaseFirestoreMap() const;
    void readFromFirestoreMap(const firebase::firestore::MapFieldValue &caseDocument);
    QJsonArray scenesMetaJson() const;
    // The names and the ids of the scenes, in scene-list order: entry n of both belongs to one scene.
    QStringList sceneNames() const;
    QStringList sceneIds() const;

    // Photos and thumbnails. A photo file name is a plain name in the case's photo folder.
    // The cached thumbnail of a photo file, asked of the provider on the first request; the first
    // request's size holds until the entry is dropped. A name that is not a plain file name, or a case
    // without a provider, gives a null image.
    Q_INVOKABLE QFuture<QImage> thumbnailForPhoto(const QString &filename, const QSize &requestedSize);
    Q_INVOKABLE QFuture<QImage> thumbnailForPhoto(const QString &filename);
    Q_INVOKABLE QFuture<QImage> thumbnailForRequiredImage(RequiredImageType imageType, const QSize &requestedSize);
    Q_INVOKABLE QFuture<QImage> thumbnailForRequiredImage(RequiredImageType imageType);
    // Renders the slot's thumbnail from its photo (size (-1, -1) for 256 x 256, never enlarged, turned by
    // the photo's base orientation), stores it, refreshes the slot and emits thumbnailChanged. The
    // future holds the new thumbnail once stored; a null image when the photo cannot be read.
    QFuture<QImage> updateThumbnailForRequiredImage(RequiredImageType imageType, const QSize &size);
    // Stores the slot's photo; the caller refreshes the slot's state and thumbnail.
    Q_INVOKABLE QFuture<void> setCasePhoto(
        const QImage &image, const QByteArray &exifData, RequiredImageType imageType);
    // Removes the photo, and the slot itself when it is a user photo; marks the case changed.
    Q_INVOKABLE QFuture<void> removeCasePhoto(RequiredImageType imageType);
    // Empty without a provider. QML passes the slot's tag as a number.
    QString localCasePhotoPath(RequiredImageType imageType) const;
    Q_INVOKABLE QString localCasePhotoPath(int tag) const { return localCasePhotoPath(RequiredImageType(tag)); }
    // The slot's is-set state from whether its photo file exists.
    void refreshPhotoSetState(int tag);
    // The slot's photo file, or only its thumbnail, was brought from another device: its cached thumbnail
    // is dropped (the file beside it came along), the slot is refreshed, and thumbnailChanged follows;
    // photoReplacedElsewhere too when the photo itself changed.
    void photoChangedElsewhere(int tag, bool photoReplaced);
    void setPhotoDescription(int tag, const QString &description);
    // Copies every slot's photo file into the folder; files already there are kept.
    QFuture<void> exportPhotos(const QString &folder);
    // Waits for the provider; empty when it fails.
    QString teethTextureLocalPath(const QString &sceneId);

public slots:
    // Marks the case information changed without changing a field.
    void setCaseMetaDirty();
    // No signal when the text is unchanged.
    void setFirstName(const QString &fname);
    void setLastName(const QString &lname);
    void setPrimaryConcerns(const QString &concerns);
    void setNotes(const QString &notes);

signals:
    void idChanged();
    void firstNameChanged();
    void lastNameChanged();
    void concernsChanged();
    void notesChanged();
    void thumbnailChanged(int tag);
    void scaleCalibrationChanged();
    void isSampleCaseChanged();
    void sampleIdChanged();
    void photosModelChanged();
    void isSyncingChanged();
    void isCloudLinkedChanged();
    void sceneChanged();
    void remoteSceneUpdated(QString sceneId);
    void remoteVariationsChanged();
    // Two versions of a variation met and one was kept as the variation copyId (the store's
    // variationVersionKept); ownEditMoved: the copy holds this device's edit.
    void variationVersionKept(QString sceneId, QString copyId, QString copyName, bool ownEditMoved);
    // This device's photo of a slot gave way to another device's and is kept as an extra photo.
    void photoKeptAsCopy(int slotTag, int copyTag, QString copyName);
    // The case's change log grew (the provider's remoteFilesChanged): a photo may have changed elsewhere.
    void remoteFilesChanged();
    // The slot's photo file now holds another device's photo: whatever shows the old one shows it anew.
    void photoReplacedElsewhere(int tag);
    // A variation renamed here was deleted on another device: the new name was not kept.
    void variationRenameLost(QString sceneId, QString name);
    // A variation too large for the cloud stays on this computer only (the provider's
    // variationTooLargeForCloud).
    void variationTooLargeForCloud(QString sceneId, qint64 bytes);
    void isReadOnlyChanged();
    void lastModifiedChanged();
    void currentVariationIndexChanged();
    void caseSavedSuccessfully();
    void cloudSyncStateChanged();
    void waitingWritesChanged();

private:
    void createPhotosModel();
    // Binds the provider and relays its notices.
    void adoptProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider);
    // What a scene object of this case was last read from or written as: the SHA-256 of that payload, which
    // its next write names as what it was based on.
    QByteArray versionOf(const QString &sceneId, const LibVellox::SynchronizingScene &scene) const;
    void noteVersion(const QString &sceneId, const LibVellox::SynchronizingScene &scene, const QByteArray &digest);
    void mergeRemotePhotos(const QJsonArray &remote, const QJsonArray &base);
    // Follows the provider's cloud state; the previous provider's is no longer heard.
    void followProvider(const std::shared_ptr<LMAbstractCaseDataProvider> &provider);
    // lastModified now, dirty bit 0, lastModifiedChanged.
    void markChanged();
    // Stores a text field and marks the case changed when the text differs; true when it did.
    bool changeText(QString &field, const QString &text);
    void setCaseId(const QUuid &id);
    // Writes a slot of the photos model, making sure the case is marked changed.
    void writePhotoSlot(int tag, const QVariant &value, int role);
    void dropThumbnail(const QString &fileName);
    void readScenesMeta(const QJsonArray &scenesMeta);
    // Saving, step by step (LMCaseFileSaving.cpp).
    // Where a scene's history stood when its payload was taken: a write marks the history saved only
    // while it still stands there, so that an edit made after the payload was taken stays unsaved.
    struct HistoryMark
    {
        int index = -1;
        std::weak_ptr<LibVellox::UndoCommand> step;
        std::uint64_t revision = 0;
        bool taken = false;

        static HistoryMark of(const LibVellox::UndoStack &history);
        bool standsAt(const LibVellox::UndoStack &history) const;
    };
    struct SceneWrite;
    QFuture<bool> internalSave(bool forced);
    QFuture<bool> writeScenes(const QList<SceneWrite> &writes, const QMap<QString, QByteArray> &handedOver);
    QFuture<bool> writeCaseInformation(const QMap<QString, QByteArray> &handedOver);
    void completeSave(const QMap<QString, QByteArray> &handedOver);
    void forgetScheduledScene(const QString &sceneId);
    // Brings a decoded scene up to date for this case; why it cannot be used, empty when it can.
    QString prepareLoadedScene(LibVellox::Scene &scene);
    void mergeRemoteVariations(const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot);

    QUuid m_id;
    QString m_ownerUid;
    bool m_isSample = false;
    QString m_sampleId;
    bool m_readOnly = false;
    QString m_firstName;
    QString m_lastName;
    QString m_concerns;
    QString m_notes;
    QDateTime m_lastModified;
    std::shared_ptr<LMCaseCalibrationInfo> m_calibrationInfo;
    FaceData m_frontalFaceData;
    bool m_faceSetupDue = false;
    QStringList m_designsOnEarlierFrontal;
    QMap<QString, QFuture<QImage>> m_thumbnailFutures;
    std::shared_ptr<CasePhotosModel> m_photosModel;
    std::shared_ptr<LMAbstractCaseDataProvider> m_caseDataProvider;
    QList<CaseSceneEntry> m_scenes;
    int m_currentVariationIndex = 0;
    QString m_activeSceneId;
    // The scenes due for the next save, by listed id, and the payloads setScene took of them.
    QMap<QString, LibVellox::SynchronizingScene> m_scheduledScenes;
    QMap<QString, QByteArray> m_pendingSceneData;
    QMap<QString, HistoryMark> m_pendingHistoryMarks;
    // Scheduled scenes the store does not hold as they are: new ones and ones whose last write failed.
    // The next save writes them, clean or not, so that the list it writes never names a missing scene.
    QSet<QString> m_unwrittenScenes;
    // Deleted variations whose stored data goes once a save has written the list without them.
    QSet<QString> m_scenesToDelete;
    QString m_lastSceneDeserializeError;
    // Per listed scene id, the scene objects read or written and the digest of that payload.
    struct SceneVersion
    {
        std::weak_ptr<LibVellox::Scene> scene;
        QByteArray digest;
    };
    QMap<QString, QList<SceneVersion>> m_sceneVersions;
    quint8 m_dirtyFlags = 0;
    QFuture<bool> m_saveFuture;
    // Counts the times the case was marked changed, so a photo slot write can tell whether the model's
    // dataChanged did it already.
    quint64 m_changeMarks = 0;
    // Guards m_thumbnailFutures, and the replacing of m_caseDataProvider and m_calibrationInfo, which the
    // case's thread alone does and reads without it.
    mutable QMutex m_sharedMutex;
    QMetaObject::Connection m_syncStateConnection;
    QMetaObject::Connection m_waitingConnection;
};

using LMCaseFileRef = std::shared_ptr<LMCaseFile>;

Q_DECLARE_METATYPE(LMCaseFile)
