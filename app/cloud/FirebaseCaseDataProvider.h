#pragma once

#include "case/LMAbstractCaseDataProvider.h"
#include "cloud/CaseFileClaims.h"
#include "cloud/FbResult.h"
#include "cloud/FirebaseDeviceContext.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/ListenerRegistration.h"

#include <QDateTime>
#include <QHash>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class FirebaseStorageTransferManager;

namespace firebase::firestore {
class DocumentSnapshot;
class Firestore;
class Transaction;
}
namespace firebase::storage {
class Storage;
}

// The store of one user case kept in the cloud. Every write lands in the local case folder
// (<gallery root>/<case id>) first; what the cloud still owes is kept in the case's outbox and sent
// afterwards: the case document ("lmx_cases/<case id>") with merge, files through the case's transfer
// queue to "lmx_cases/<user id>/<case id>/<path>", each finished transfer recorded in the case's change
// log. Whatever is not confirmed is sent again by the next drain (a new provider of the case, or a
// flush). Reads come from the local folder, the case information from the cloud document first.
//
// A case id that is not a braced UUID, written back identically, names no folder and no document: such
// a provider reads and writes nothing.
//
// Nothing the cloud holds is overwritten by what this device wrote without knowing it: a scene write is
// conditional on the content it was based on, and when the cloud moved on meanwhile the cloud's version
// stays and the local one becomes a new variation of the case (a conflict copy, named after this device
// and the time). Scene lists are merged, never replaced blindly. A case deleted in the cloud gets nothing
// more from here.
//
// Lives on the thread that made it (the GUI thread) and is used there only; cloud results come back to
// it through the cloud bridge. Cloud failures are logged, never thrown.
class FirebaseCaseDataProvider : public LMAbstractCaseDataProvider
{
    Q_OBJECT

public:
    using FieldMap = firebase::firestore::MapFieldValue;

    // Standing of the cloud case document, as the last read or write found it.
    enum RemoteDocumentState {
        DocumentUnknown = 0, // not read successfully yet, or the last read failed
        DocumentAbsent = 1, // read: no document, or one without fields
        DocumentPresent = 2, // read with fields, or written
        DocumentDeleted = 3, // the case was deleted in the cloud: nothing more is sent
    };

    // Sets up the case folder, the transfer queue and the outbox on the device's cloud app, and sends
    // again what the outbox still holds once the cloud has confirmed that the case was not deleted.
    explicit FirebaseCaseDataProvider(
        const QString &caseId, const FirebaseDeviceContext &device = FirebaseDeviceContext::current());
    ~FirebaseCaseDataProvider() override;

    QString casePath() const override;

    // The case information: the cloud document's when it can be read and has fields, else the local
    // file's. While a local edit has not reached the cloud, the local file's. Always an object, never an
    // error; empty when nothing could be read.
    QFuture<QJsonObject> readCaseMetaData() override;
    // The case information in the case folder ("caseInfo.dat", or the plain form of older bundles),
    // with the stand-alone scene list when it has none of its own; empty when it cannot be read.
    QJsonObject readLocalCaseMetaData() const;
    // The case information a case folder holds on disk, as readLocalCaseMetaData reads it.
    static QJsonObject readCaseFolderInformation(const QString &caseFolder);

    // Writes the case information to "caseInfo.dat", then merges it into the cloud document (never for
    // a sample case). Finishes once the local file is written and the cloud write issued; fails with
    // LMCaseDataError when the local file could not be written, while the cloud write goes on.
    QFuture<void> writeCaseMetaData(const QJsonObject &json) override;
    // awaitCloudResult: the future tells the cloud write's outcome; else whether the local file was
    // written, as soon as the cloud write is issued. extraFields are set over the document's fields;
    // omitLastModifiedDate leaves the cloud document's own modification date alone.
    QFuture<bool> writeCaseMetaDataImpl(
        const QJsonObject &json, bool awaitCloudResult, FieldMap extraFields, bool omitLastModifiedDate);
    // For the uploader: true once the cloud document holds the case information with the extra fields.
    // documentExists keeps the cloud document's own modification date.
    QFuture<bool> writeCaseMetaDataWithFields(const QJsonObject &json, FieldMap extraFields, bool documentExists);
    // The scene list in "scenesInfo.json" and the cloud's "scenes_meta" (the document must exist).
    // Variations another device added or removed since this one last saw the cloud's list stay added
    // or removed. Finishes once the cloud write is handled; reports nothing.
    QFuture<void> writeScenesMetaData(const QJsonArray &scenes) override;
    // The cloud's "active_scene_id" only (an update); finishes once the write is handled.
    QFuture<void> writeActiveSceneId(const QString &sceneId) override;

    // Photos and thumbnails: written to the case folder, then stored in the cloud. The futures carry no
    // error. A photo's future finishes once its transfers have ended, a photo thumbnail's once its upload
    // has, a scene thumbnail's once it is written and queued.
    QFuture<void> setCasePhoto(const QImage &image, const QByteArray &exif, RequiredImageType type) override;
    // The file's bytes unchanged, without an EXIF block.
    QFuture<void> setCasePhoto(const QString &sourcePath, RequiredImageType type) override;
    QFuture<void> removeCasePhoto(RequiredImageType type) override;
    QFuture<void> setThumbnailForScene(const QImage &image, const QUuid &sceneId) override;
    QFuture<void> setThumbnailForCasePhoto(const QImage &image, RequiredImageType type) override;
    QFuture<void> deleteThumbnailForScene(const QUuid &sceneId) override;
    // Read from the case folder only; a null image when the file is missing or unreadable. A size with a
    // negative dimension reads the image as stored; else it is decoded at exactly that size, except for
    // the calibrated form, which turns the photo by its stored quarter turns and fits it into the size.
    QFuture<QImage> casePhoto(RequiredImageType type) override;
    QString localCasePhotoPath(RequiredImageType type) const override;
    // Makes the thumbnail folder.
    QString localThumbnailPath(const QString &fileName) const override;
    QFuture<QImage> thumbnailForScene(const QUuid &sceneId, const QSize &size) override;
    QFuture<QImage> thumbnailForCasePhoto(RequiredImageType type, const QSize &size) override;
    QFuture<QImage> thumbnailForCasePhoto(const QString &fileName, const QSize &size) override;
    QFuture<QImage> thumbnailForCasePhoto(
        const QString &fileName, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &size) override;

    // A photo's processing image ("photoIntermediates"): the photo turned by its base orientation and
    // reduced to fit 1200 x 1200, stored like every case file. The stored file serves every later
    // request; a photo that cannot be read gives a null image and stores nothing. The futures carry no
    // error and end once the transfers have.
    QFuture<QImage> generateCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    // The path, also when no file could be made.
    QFuture<QString> getCVProcessingImagePath(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    QFuture<QImage> getCVProcessingImage(
        RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration) override;
    // The image passed in once stored; null when it could not be encoded or the provider went first.
    QFuture<QImage> setCVProcessingImage(const QImage &image, RequiredImageType type) override;
    // With the frontal photo's landmark picture.
    QFuture<void> deleteCVProcessingImage(RequiredImageType type) override;

    // Scenes. A binary scene ("{id}.scene" in the case folder) is written locally, queued in the outbox
    // and sent to its scene document ("scenes/{id}" under the case document) at once; once the document
    // holds it and no other write of the scene is pending, the local file goes and the scene is read from
    // its document. Fails with LMCaseDataError when the local file cannot be written; the cloud's outcome
    // is not reported.
    QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &bytes) override;
    // An editor's save, based on the content it read (loadedFrom, a SHA-256; empty for a new scene): the
    // save is checked against that version, not against what this provider heard of since. When another
    // writer's version is found in its place, the edit stays there and the other version is kept as a new
    // variation listed for every device ("<name> (<time of that version>)"); variationVersionKept tells.
    QFuture<void> writeSceneData(const QUuid &sceneId, const QByteArray &bytes, const QByteArray &loadedFrom) override;
    // A JSON scene travels as a file ("{id}.json") through the file store.
    QFuture<void> writeSceneDataJson(const QUuid &sceneId, const QByteArray &bytes) override;
    // "scenesInfo.json" (or its interrupted-write companion) of the case folder; empty when unreadable.
    QFuture<QJsonArray> readSceneMetaData() override;
    // The followed scene's bytes in memory, else the local scene file, else the scene document: through
    // the scene listener, which moves to the scene, unless another scene is followed for its remote edits;
    // then the document is read once. A read waiting for the cloud fails at the scene read time limit.
    QFuture<QByteArray> readSceneData(const QUuid &sceneId) override;
    QFuture<QByteArray> readSceneDataJson(const QUuid &sceneId) override;
    QFuture<bool> hasSceneFile() override;
    // Local files, their file-store copies, the pending write and the scene document; true once every
    // step has ended, whatever its outcome.
    QFuture<bool> deleteSceneData(const QUuid &sceneId) override;
    // Only the local traces and the pending work of a scene deleted elsewhere.
    void removeLocalSceneFiles(const QUuid &sceneId) override;
    // The folder "teethTextures/{id}" of the case folder, made; and a file in it named
    // "<index>_<name>.jpg". The name may hold only letters, digits, "_" and "-": any other name gives an
    // empty path (logged).
    QFuture<QString> teethTextureLocalPath(const QUuid &sceneId) override;
    QFuture<QString> teethTextureLocalPath(const QUuid &sceneId, int index, const QString &name) override;

    // Remote changes: one scene document and the case document's scene list and active scene.
    void startListeningToScene(const QUuid &sceneId, SceneChangeCallback onChange) override;
    void stopListeningToScene() override;
    void startListeningToVariations(
        const QJsonArray &scenesMeta, const QString &activeSceneId, VariationsChangeCallback onChange) override;
    void stopListeningToVariations() override;

    void stopSync() override;
    // The provider leaves the case folder's files it was made with to its owner, which compares them with
    // the cloud itself (the background uploader): no repair of unsent local files at start.
    void leaveRepairToOwner() { m_repaired = true; }
    // Sends the outbox again and waits for the transfer queue to stop draining, at most timeoutMs.
    QFuture<void> flushPendingWrites(int timeoutMs) override;

    // Hands every outbox entry to its sender; removes nothing itself (the senders do once confirmed).
    // An entry whose change record is in flight is left alone, and an upload whose local file has gone
    // is dropped. checkRemote (construction, reconnection): first asks the cloud whether the case was
    // deleted; the drain then waits for the answer, and a deleted case is not drained. The first such
    // drain that can read the change log (made offline, the provider repairs once the network is back)
    // also repairs the case folder: a local file that changed without an outbox entry (a program of an
    // older version stopped between the two) is sent as a change of what this device last held, a file
    // the log lists and the folder lacks comes back, and one the log deleted goes.
    void drainOutbox(bool checkRemote);

    // Sends the outbox entry of a case file (an upload or a delete). The device first claims the path in
    // the case document (CaseFileClaims) and looks at the change log: a transfer whose record exists
    // already (a program stopped before it dropped the entry) is settled without a second one; a change
    // made while another device changed the file unseen, or while another device is sending it, gives
    // way: the cloud's version stays, this device's copy of a photo is kept as an extra photo of the case
    // ("<slot> (<device> <time>)"), and the local file is made the cloud's again. Otherwise the file is
    // transferred and recorded, and the record frees the claim. Finished once the transfer has ended, or
    // when the send stopped before it (offline, refused, given way); a send under way for the path is
    // joined.
    QFuture<void> sendStorageEntry(const QString &path);
    // One record of the case's change log as the provider reads it.
    struct LogRecord
    {
        qint64 sequence = 0;
        QString operation;
        qint64 timestampMs = 0; // the writing device's clock
        QString entryId; // the outbox entry whose transfer the record tells of; empty: none known
    };
    // This device's key in file claims: random, kept in the gallery folder ("cloud_cache/device").
    static QString deviceKeyOf(const QString &galleryRoot);
    // The tag of the extra photo that keeps the photo of an outbox entry that gave way: the same for the
    // same entry, so that a send repeated after a restart makes no second copy.
    static int extraPhotoTag(const QString &entryId);

    // Sends one pending scene write, in a transaction on the scene document, whose "content_hash"
    // decides: the local content, settled without a write; none (or no document while the entry has no
    // base), the entry's base, or content this provider wrote itself, the local bytes are written;
    // anything else, another writer got there first: the cloud's version stays, and the local bytes
    // become a new scene listed in the case's "scenes_meta" as "<name> (<device> <time>)", written in the
    // same transaction. A failed transaction leaves the entry queued. checkRemote is kept for the callers;
    // every push is conditional.
    void drainSceneEntry(const SyncOutbox::Entry &entry, bool checkRemote);
    // drainSceneEntry, unless the entry's write is under way: then it is sent again should that write fail
    // (its failure may be heard after the drain that asked, and nothing else would send it).
    void drainSceneEntryWhenFree(const SyncOutbox::Entry &entry, bool checkRemote);
    // Removes the local scene and scene JSON files of a scene its document holds, with their file-store
    // copies.
    void removeLeftoverSceneFiles(const QUuid &sceneId);
    static QString sceneFileName(const QUuid &sceneId);
    // Raw SHA-256 digests per scene: of the content last written or received, and of the content last
    // known to be in the scene document.
    const QMap<QUuid, QByteArray> &localSceneHashes() const { return m_localSceneHashes; }
    const QMap<QUuid, QByteArray> &remoteSceneHashes() const { return m_remoteSceneHashes; }
    // How long a scene read waits for the cloud before it ends with empty bytes.
    void setSceneReadTimeLimit(int milliseconds) { m_sceneReadTimeLimitMs = milliseconds; }

    // For the background uploader. Whether the scene document exists, on this thread.
    QFuture<FbResult<bool>> sceneDocumentExists(const QUuid &sceneId);
    // The case folder's files that travel as files, relative, sorted. Hidden entries and symbolic links
    // are passed by.
    QStringList listLocalFiles() const;
    // The same for any case folder.
    static QStringList listCaseFolderFiles(const QString &caseFolder);
    // The scenes with a non-empty "{id}.scene" file directly in the case folder.
    QList<QUuid> listLocalSceneIds() const;
    // Queues an existing file's upload.
    void enqueueFileUpload(const QString &relativePath);
    // Queues a scene write without a base and drains it with the remote check.
    void enqueueScenePush(const QUuid &sceneId);
    // The transfer queue's drain, without sending the outbox again; finished at once without a queue.
    QFuture<void> waitForTransfers(int timeoutMs);
    // A transfer has failed since the queue was made, or the queue stalled.
    bool transfersStalled() const;
    // Finished once the outbox sends under way (change records of finished transfers, scene reads and
    // pushes, with those they start) have ended, whatever their outcome.
    QFuture<void> outboxSendsSettled();
    // A send (a file's, the case information's, a scene's) that failed for a passing reason (the cloud out
    // of reach, its database down for a moment) waits to be tried again.
    bool hasSendsToRetry() const { return !m_sendsToRetry.isEmpty() || m_drainToRetry; }
    // Entries that the cloud has not confirmed yet.
    bool hasPendingOutboxEntries() const;
    // In the cloud once the case document has been read or written there and nothing made here waits
    // (outbox entries, case information not sent or not confirmed); only on this computer once the case
    // was deleted in the cloud; else waiting to send.
    CloudSyncState cloudSyncState() const override;
    int waitingWrites() const override;
    // The cloud has said that the case was deleted (its tombstone exists, or a write was refused for it).
    bool isDeletedInCloud() const { return m_remoteDocumentState == DocumentDeleted; }
    // The name of a conflict copy of a variation named sceneName, made on the named device at the time.
    static QString conflictCopyName(const QString &sceneName, const QString &deviceName, const QDateTime &time);
    // The three-way merge of scene lists behind every scenes_meta write: the local list, less the scenes
    // another writer removed since `base` (the list last seen in the cloud), plus those it added. Without
    // a base nothing the cloud lists is dropped.
    static QJsonArray mergeSceneLists(
        const QJsonArray &local, const std::optional<QJsonArray> &base, const QJsonArray &cloud);
    // The same for any list of objects that name themselves by one member (scenes by "scene_id", photo
    // slots by "imageTag"). An entry this writer left as the base had it takes the cloud's version of it.
    static QJsonArray mergeLists(const QJsonArray &local, const std::optional<QJsonArray> &base,
        const QJsonArray &cloud, const QString &idMember);

    // Within a transaction that read the case document as `current` and has written nothing yet: the
    // variations removed from the case are named in its "deleted_scenes", with the content each document
    // held, and their scene documents deleted. An edit of one sent later (from another device, or a
    // program stopped before) then finds it deleted and is kept as a variation of its own, unless it holds
    // just what the deleted document held (its answer was lost); no document outlives the list that
    // dropped it. Not kErrorOk when a document could not be read. `objects`, when given, gets the
    // file-store objects of the large scenes deleted (releaseSceneObject once committed).
    // A document whose content is none this device knew of the variation (`known`, by braced id: the
    // content hashes it had seen; a variation without any is deleted whatever it holds) holds another
    // device's edit made meanwhile: it is kept as a variation of its own, added to `keptCopies` as a
    // scene list entry, which the caller lists. So is one the cloud lists under another name than this
    // device's list showed it (`knownNames`, by braced id): renamed elsewhere meanwhile, it keeps that name.
    using KnownContents = std::map<std::string, std::set<std::string>>;
    using KnownNames = std::map<std::string, QString>;
    struct KeptCopy
    {
        QString from; // the deleted variation
        QString id;
        QString name;
    };
    static firebase::firestore::Error deleteScenesInTransaction(firebase::firestore::Transaction &transaction,
        const firebase::firestore::DocumentReference &caseDocument, const firebase::firestore::DocumentSnapshot &current,
        const QStringList &sceneIds, const KnownContents &known, const KnownNames &knownNames,
        QList<KeptCopy> &keptCopies, std::string &message, QStringList *objects = nullptr);
    // The names `scenes` gives the variations among `sceneIds` that it lists.
    static KnownNames knownNamesIn(const std::optional<QJsonArray> &scenes, const QStringList &sceneIds);
    // A kept copy as the case document's scene list holds it.
    static firebase::firestore::FieldValue sceneListEntryOf(const KeptCopy &copy);
    // Within a transaction, before it writes: which of `sceneIds` (braced) were deleted from the case, each
    // with the content hash its document held as it went (empty when none is known): those with a document
    // of their deletion, and those the case document `current` still lists. Not kErrorOk when one could
    // not be read.
    static firebase::firestore::Error readDeletedScenes(firebase::firestore::Transaction &transaction,
        const firebase::firestore::DocumentReference &caseDocument, const firebase::firestore::DocumentSnapshot &current,
        const QStringList &sceneIds, std::map<QString, std::string> &deleted, std::string &message);
    // `scenes` without the variations deleted from the case (readDeletedScenes): a list sent by a copy that
    // did not hear of a deletion (its own addition landed unanswered, then another writer deleted it) lists
    // none of them again, as their documents are gone. `code` is not kErrorOk when the reads failed.
    static QJsonArray withoutDeletedScenes(const QJsonArray &scenes, firebase::firestore::Transaction &transaction,
        const firebase::firestore::DocumentReference &caseDocument, const firebase::firestore::DocumentSnapshot &current,
        std::string &message, firebase::firestore::Error *code);

    // A cloud map as JSON: timestamps as milliseconds since the epoch, blobs as Base64, references as
    // paths, arrays keeping only their maps; geographic points and other kinds are left out.
    static QJsonObject firestoreMapToJson(const FieldMap &map);
    // "scenes_meta" as a scene list: maps with "scene_id" and "name", each as {"scene_id", "name",
    // "scene_data_type"} strings ("c_pbin" when it has no type).
    static QJsonArray firestoreSceneListToJson(const firebase::firestore::FieldValue &value);
    // A scene document's "scene_data" blob; empty when the document or its blob is missing.
    static QByteArray sceneDataOf(const firebase::firestore::DocumentSnapshot &snapshot);
    // The case document's scene list and active scene, each when the document holds it.
    struct ListedVariations
    {
        std::optional<QJsonArray> scenes;
        std::optional<QString> activeSceneId;
        std::optional<QJsonArray> photos; // "photos" as JSON objects
        std::optional<qint64> changeSequence; // "change_seq": the case's change log has grown to it
    };
    static ListedVariations variationsOf(const firebase::firestore::DocumentSnapshot &snapshot);

    // Appends a change record for a finished transfer ("upload" or "delete"). Finishes once the outcome
    // is handled (a failure is logged); carries no error. A record of this device may move the case's
    // sync marker on: see noteOwnRecord.
    QFuture<void> recordFileChange(const QString &operation, const QString &path);
    // The case-relative paths whose latest change record is not exactly "delete", on this thread.
    QFuture<FbResult<QSet<QString>>> fetchRemoteFileManifest();

    // Writes the case folder's file whole through a save file, making its folders; false (logged) when
    // it cannot be written, and when the case folder itself has gone (the case was deleted): nothing
    // brings a deleted case back onto the disk.
    bool writeLocalFile(const QString &relativePath, const QByteArray &bytes);
    // True when the file is absent afterwards.
    bool removeLocalFile(const QString &relativePath);
    // The outbox entry, then the local write, then the upload, whose end the future tells (not its
    // outcome): a program stopped at any point leaves nothing it wrote unsent. "caseInfo.dat" and scene
    // files (".scene") stay local.
    QFuture<void> storeFile(const QString &relativePath, const QByteArray &bytes);
    // The same for a removal: the outbox entry, the local file, then the cloud copy.
    QFuture<void> deleteFile(const QString &relativePath);

    QString caseId() const { return m_caseId; }
    firebase::firestore::DocumentReference caseDocument() const { return m_caseDocument; }
    int remoteDocumentState() const { return m_remoteDocumentState; }
    // Null once the queue has gone.
    FirebaseStorageTransferManager *transferManager() const;

private slots:
    void onFileUploaded(const QString &path);
    void onFileDownloaded(const QString &path);
    void onFileDeleted(const QString &path);
    void onFileAbsent(const QString &path);
    void onTransferFailed(const QString &path, const QString &error);
    // Back on the network: the open case sends what it owes, after checking that it was not deleted.
    void onConnectivityChanged(bool online);

private:
    // Of the device's cloud app, read when asked: empty, or null, once it has gone.
    QString signedInUserId() const;
    // The user the provider was made for is the one signed in: only then does it send anything. Another
    // user's sign-in refuses the case; the outbox keeps what is owed for its own user's next session.
    bool isItsUserSignedIn() const;
    firebase::firestore::Firestore *cloudFirestore() const;
    // The object with the signed-in user as "owner_uid" when it is not empty and names no owner.
    QJsonObject withOwnerUid(QJsonObject object) const;
    // The same for any object, an empty one included.
    QJsonObject withSignedInOwner(QJsonObject object) const;

    // Whether the case was deleted in the cloud: its tombstone document is read; the drain that asked
    // runs once the answer is in (also when it could not be read: the back-end refuses writes to a
    // deleted case all the same).
    void checkCaseStanding();
    void onCaseStanding(const FbResult<bool> &deleted);
    // Finished once no tombstone check is in flight (at once when none is).
    QFuture<void> caseStandingAnswered();
    // A write was refused (codes 5 and 7): the case may have been deleted meanwhile.
    void onCloudRefusal(int errorCode);
    // Stops every transfer and sends nothing more.
    void markDeletedInCloud();
    // Emits cloudSyncStateChanged when the state differs from the one last announced.
    void updateCloudSyncState();
    void drainNow(bool checkRemote);

    // The sync marker ("last_seq") of the case moves over the records this provider wrote as long as no
    // other writer's record lies between: the local copy then reflects the log up to there. A case whose
    // first record is this device's starts its marker at it.
    void noteOwnRecord(qint64 sequence);
    // The case document was written when the log held no record: every record to come is another
    // device's or this one's, so the marker may start at 0 (it never moves back).
    void noteCaseDocumentCreated();
    QString lastSeqMarkerRoot() const { return m_device.galleryRoot; }

    bool hasCaseFolder() const { return !m_caseFolder.isEmpty(); }
    // The case folder is on disk: once it has gone (the case was deleted) nothing makes it again.
    bool caseFolderExists() const;
    QString localPath(const QString &relativePath) const;
    // Records a finished transfer, then drops the outbox entry that asked for it: the one listed at the
    // transfer's end, by its id, so that a newer request for the path keeps its own entry. The entry is
    // marked sent before the record starts. A record that fails leaves the entry for the next drain.
    // Files that stay local (scenes, the case information) never get a record.
    void recordTransfer(const QString &operation, const QString &path);

    // A send of sendStorageEntry under way. A future has room for one continuation only: everyone who
    // waits for the send gets a future of their own.
    class FileSend
    {
    public:
        QFuture<void> waiter();
        void finish();

    private:
        QList<std::shared_ptr<QPromise<void>>> m_waiters;
    };
    // The steps of sendStorageEntry.
    void checkFileAgainstLog(const QString &path, const std::shared_ptr<FileSend> &done);
    void transferFile(const QString &path, const std::shared_ptr<FileSend> &done);
    // The cloud's version of the file stays: this device's copy of a photo becomes an extra photo, its
    // outbox entry goes, and the local file becomes the cloud's latest version (or goes with a delete).
    void giveWayToCloud(const QString &path, const std::optional<LogRecord> &latest, bool claimed);
    // What the file holds now is what the cloud holds (CaseAssetSynchronizer::readSyncedContents), or the
    // cloud holds the file no more.
    void noteSyncedContent(const QString &path);
    void forgetSyncedContent(const QString &path);
    void keepAsExtraPhoto(const QString &path, const QString &entryId);
    // Adds an extra photo's slot to the case information, here and in the cloud document (where it is
    // merged), and tells a case that follows the case document.
    void listExtraPhoto(int tag, const QString &description);
    void endFileSend(const QString &path, const std::shared_ptr<FileSend> &done);
    // Sends the path's outbox entry again after a delay that grows with each try.
    void retrySendLater(const QString &path);
    // After a failure with that code (a document database's): tried again later unless it was a refusal.
    void retrySendLaterAfter(const QString &path, int errorCode);
    // The same for the case information and the scenes: the outbox drains again after a delay that grows
    // with each try.
    void retryDrainLater();
    void retryDrainLaterAfter(int errorCode);
    // Frees this device's claim of the path (CaseFileClaims).
    void releaseClaim(const QString &path);
    // "caseInfo.dat" alone, written at once: for changes the cloud document gets its own way.
    bool writeLocalCaseInformation(const QJsonObject &json);
    // The change log position the case folder reflects for the path: the sync marker, or this provider's
    // own latest record of the path when that is later; -1 when unknown.
    qint64 logPositionOf(const QString &path) const;
    // The base of a change of the path made here: its log position, 0 (before every record) when no pull
    // has finished yet, and never past the base of an earlier change of the path still owed; -1 without a
    // case folder or a place for its marker.
    qint64 changeBaseOf(const QString &path) const;
    // A fetch of the path from the cloud under way leaves the local file alone from now on.
    void dropFetch(const QString &path);
    // Notes the record whose version is on its way here for the path, persisted; 0 forgets it.
    void noteUnheldRecord(const QString &path, qint64 sequence);
    // The whole change log, folded to the latest record of each path, on this thread.
    QFuture<FbResult<QMap<QString, LogRecord>>> fetchLatestRecords();
    // Downloads the cloud's version of the file into the case folder, stamped with its record's time.
    void fetchFromCloud(const QString &path, const std::optional<LogRecord> &latest);
    // The entry's send is claiming, transferring or writing its change record.
    bool isStorageEntryUnderWay(const SyncOutbox::Entry &entry) const;
    // The path's change is queued or under way, the cloud's version of it is coming, or this provider
    // has recorded a send of it: nothing more needs sending for it.
    bool isFileSentOrOnItsWay(const QString &path) const;
    // Looks at the files the case folder held when the provider was made.
    void repairCaseFolder();
    void onRepairLog(const QMap<QString, LogRecord> &latest);
    // Sets a file's modification time to the time of the record its content came with, so that the repair
    // never takes it for a local change.
    void stampWithRecordTime(const QString &relativePath, qint64 timestampMs);
    // The entry of the path that asked for this kind of transfer; empty when there is none.
    QString storageEntryId(SyncOutbox::Kind kind, const QString &path) const;
    // The cloud half of a case information write: merges the map into the case document in a transaction
    // (its scene list through mergeSceneLists against `base`). marker: the text of the unsent marker this
    // write answers; a success drops the marker while it still holds it.
    QFuture<bool> sendCaseDocument(const FieldMap &fields, const QString &marker,
        const std::optional<QJsonArray> &base, const std::optional<QJsonArray> &photoBase);
    // Sends the local case information again when a marker says the cloud lacks it.
    void resendUnsentCaseInformation();
    // Once the last case information write has ended: the resend a drain asked for meanwhile.
    void resendAfterSends();
    QString unsentMarker() const;

    // The processing image's absolute path, its folder made; empty without a case folder.
    QString processingImagePath(RequiredImageType type) const;
    // Encodes the image as JPEG on the worker pool, then hands the bytes to store on this thread while
    // the provider lives. An image that encodes to nothing is logged and stores nothing.
    QFuture<void> storeEncodedImage(
        const QImage &image, int quality, const QString &relativePath, std::function<QFuture<void>(QByteArray)> store);

    // "thumbnails/{id}.jpg".
    static QString sceneThumbnailPath(const QUuid &sceneId);
    firebase::firestore::DocumentReference sceneDocument(const QUuid &sceneId) const;
    // Which version keeps a scene's place when the push finds another writer's there.
    enum class SceneConflict {
        CloudVersionStays, // a write that waited: the local edit becomes the copy
        EditStays, // an editor's save as it happens: the other version becomes the copy
    };
    // readHash: for an editor's save, the content it read (see SyncOutbox::Entry::readContentHash).
    QFuture<void> writeScene(const QUuid &sceneId, const QByteArray &bytes, const QByteArray &base, SceneConflict rule,
        const QByteArray &readHash = {});
    // The local files of a deleted scene, their file-store copies and its pending write, all but its
    // document. keepPendingEdit: a queued edit of the scene and its file stay (sent, it becomes a
    // variation of its own).
    QList<QFuture<void>> deleteSceneFiles(const QUuid &sceneId, bool keepPendingEdit);
    // A version of the scene that an editor's save replaces without having read it, kept as a new variation
    // listed beside the scene (its outbox entry names the scene).
    void keepUnreadVersion(const QUuid &sceneId, const QByteArray &bytes);
    // The conditional write of drainSceneEntry; its outcome settles the entry of that id.
    // sceneObject: the file-store object already holding the bytes of a scene too large for its document;
    // empty: a large scene is uploaded first, under a new name.
    void pushSceneToFirestore(const QUuid &sceneId, const QByteArray &bytes, const QByteArray &baseHash,
        const QString &entryId, SceneConflict rule, const QString &sceneObject = QString());
    // The upload of a large scene ended: its document is written, unless the entry went meanwhile.
    void afterSceneUpload(const QUuid &sceneId, const QByteArray &bytes, const QByteArray &baseHash,
        const QString &entryId, SceneConflict rule, const QString &object, const FbResult<void> &uploaded);
    // Deletes a large scene's object once no scene document names it.
    void releaseSceneObject(const QString &object);
    // "lmx_cases/<user id>/<case id>": the case's folder in the file store.
    QString caseStorageFolder() const;
    // The name this provider last saw for a scene in any of the case's lists; empty when none.
    QString knownSceneName(const QUuid &sceneId) const;
    void rememberSceneNames(const QJsonArray &scenes);
    // What this device knew of the variations it deleted, kept until their deletion is through (in the
    // case's sync folder, as a resend after a stop needs it).
    KnownContents knownContentsOfDeleted(const QStringList &sceneIds);
    void forgetDeletedHere(const QStringList &sceneIds);
    // Tells of the versions a deletion kept (deleteScenesInTransaction).
    void announceKeptCopies(const QList<KeptCopy> &copies);
    // The scene document holds the content of the given digest: the entry of that id is settled, and the
    // local scene files go once no later edit of the scene is queued.
    void settleSentScene(const QUuid &sceneId, const QByteArray &digest, const QString &entryId);
    // Another writer's version stayed and the local edit became the scene copyId: the entry is settled,
    // the scene is read from the cloud again, and the follower of the scene hears of the cloud's version.
    void settleConflict(const QUuid &sceneId, const QUuid &copyId, const QString &copyName,
        const QByteArray &cloudBytes, const QString &entryId, const QJsonArray &sceneList);
    // The edit is in its place and the version it met is the scene copyId.
    void settleKeptEdit(const QUuid &sceneId, const QByteArray &digest, const QUuid &copyId, const QString &copyName,
        const QString &entryId, const QJsonArray &sceneList);

    void ensureListeningToScene(const QUuid &sceneId);
    void onSceneSnapshot(const QUuid &sceneId, const QByteArray &data, bool hasPendingWrites, bool isFromCache,
        int errorCode, const QString &errorMessage);
    void resolvePendingSceneReads(const QUuid &sceneId, const QByteArray &bytes);
    // Answers the waiting reads of a scene with its document as the cloud holds it now, read once: for a
    // scene whose listener went before its first answer (the reads would otherwise end empty, which says
    // the scene has no data).
    void answerPendingSceneReadsFromDocument(const QUuid &sceneId);
    // Ends the waiting reads of a scene with an error: the cloud could not say what the scene holds.
    void failPendingSceneReads(const QUuid &sceneId, const QString &reason);
    void onVariationsSnapshot(const ListedVariations &listed);
    // The bases of the case document's list merges: the lists the followed case last heard of (its own
    // lists stand on them), else those the case folder's copy stands on.
    std::optional<QJsonArray> sceneListBase() const;
    std::optional<QJsonArray> photoListBase() const;
    // The cloud's lists the case folder's copy of the case information stands on: those it was last read
    // from the cloud with, or those the case's last write stood on (the merged lists a write's send
    // brings back are not in the copy). Kept in the case folder for the providers that come after it: a
    // change made offline by a provider that never read the cloud still knows what it stands on.
    void setLocalScenesBase(const std::optional<QJsonArray> &scenes);
    void setLocalPhotosBase(const std::optional<QJsonArray> &photos);
    void keepLocalBases();
    void readKeptLocalBases();
    // Whether a write of this provider's to the case document is under way, from its start (the case
    // information is enciphered first) until the cloud answered it.
    bool ownCaseWritesUnderWay() const;
    // One write of the case document ended; the variations held back meanwhile are read again.
    void ownCaseWriteEnded();
    // Reads the case document once and hands its scene list and active scene to the variations follower,
    // unless the listener hands on a snapshot first.
    void rereadVariations();

    // Keeps an outbox send for outboxSendsSettled.
    void trackOutboxSend(const QFuture<void> &send);

    // recordFileChange's outcome, the record's number when it was written; a failure is logged.
    // entryId: the outbox entry whose transfer the record tells of.
    QFuture<FbResult<qint64>> recordChange(
        const QString &operation, const QString &path, const QString &entryId = QString());

    QString m_caseId;
    FirebaseDeviceContext m_device;
    // Scenes saved here too large for the cloud, told once each.
    QSet<QUuid> m_tooLargeScenes;
    // Other devices' claims of this case's files, as this device has seen them (CaseFileClaims).
    std::shared_ptr<CaseFileClaims::Sightings> m_claimSightings = std::make_shared<CaseFileClaims::Sightings>();
    QString m_userId; // signed in when the provider was made
    QString m_caseFolder; // empty for a case id that names no folder
    firebase::firestore::DocumentReference m_caseDocument; // invalid without a cloud app or a usable id
    firebase::storage::Storage *m_storage = nullptr;
    QPointer<FirebaseStorageTransferManager> m_transferManager;
    std::unique_ptr<SyncOutbox> m_outbox;
    QList<QFuture<void>> m_outboxSends; // under way, finished ones dropped as new ones come
    int m_remoteDocumentState = DocumentUnknown;
    CloudSyncState m_announcedSyncState = WaitingToSend;
    int m_announcedWaitingWrites = 0;

    // The tombstone check: whether one is in flight, whether the case is known not to be deleted, and
    // the drain that waits for the answer.
    bool m_standingChecking = false;
    bool m_standingKnown = false;
    bool m_drainWaiting = false;
    QList<std::shared_ptr<QPromise<void>>> m_standingWaiters; // flushes waiting for the answer

    QSet<QString> m_recordingEntries; // outbox entries whose change record is in flight
    QSet<QString> m_refusedScenePushes; // scene entries the back-end refused (before the case document existed)
    QHash<QString, int> m_sendRetries; // per path: the tries of a send that failed for a passing reason
    QSet<QString> m_sendsToRetry; // paths whose send waits to be tried again
    int m_drainRetries = 0; // tries of a drain after case information or scene sends that failed
    bool m_drainToRetry = false; // such a drain waits
    QSet<QString> m_sendsAskedAgain; // paths whose send was asked for again while it was claiming
    // Per path: the send under way, until its transfer has ended.
    QHash<QString, std::shared_ptr<FileSend>> m_fileSends;
    QHash<QString, qint64> m_fetches; // downloads of the cloud's version of a file: its record's time
    // Paths whose latest record's version was on its way down when the file changed here (its download
    // dropped or failed), by that record's number: a change made meanwhile does not stand on it. Kept in
    // the case's sync folder (CaseAssetSynchronizer::readUnheldRecords) until the version arrives.
    QHash<QString, qint64> m_unheldRecords;
    QSet<qint64> m_ownRecords; // change records this provider wrote
    QHash<QString, qint64> m_ownRecordOfPath; // the latest of them per path
    QString m_deviceKey;
    bool m_repaired = false; // the case folder was repaired (once per provider, once the log could be read)
    bool m_repairing = false; // the repair's read of the log is under way
    QStringList m_filesAtStart; // the case folder's travelling files when the provider was made
    quint64 m_sendGeneration = 0; // raised by stopSync: the steps of sends begun before do nothing
    QSet<QString> m_pushingEntries; // scene entries whose write is in flight
    QSet<QString> m_pushesAskedAgain; // of those, the ones a drain or a repair asked to send meanwhile
    int m_caseDocumentSends = 0; // case information writes in flight
    bool m_resendAfterSends = false; // a drain found the unsent marker while a write was in flight
    int m_caseInfoPreparations = 0; // case information writes not sent yet
    int m_caseFieldWrites = 0; // scene list and active scene writes in flight
    bool m_variationsHeld = false; // a snapshot of the case document came while own writes were under way
    quint64 m_variationsHeard = 0; // snapshots of the case document the listener has handed on
    QSet<qint64> m_ownSequences; // records of this provider above the sync marker
    // The scene list the case folder's copy stands on: the base of scene list merges.
    std::optional<QJsonArray> m_localScenesBase;
    // Per scene, the hexadecimal digests of the content this provider wrote last, or is writing, to its
    // document (the latest few, oldest first): a later edit pushes over them without a conflict.
    QMap<QUuid, QStringList> m_ownSceneContents;

    QMap<QUuid, QByteArray> m_localSceneHashes;
    QMap<QUuid, QByteArray> m_remoteSceneHashes;
    // Per scene, the digest of the version this provider last handed out (to a read or the change
    // callback) or wrote: what the device showed of it. A version the listener heard and nobody was
    // given was never shown.
    QMap<QUuid, QByteArray> m_shownSceneHashes;
    QSet<QString> m_cleanedSceneFiles; // scene file names removeLeftoverSceneFiles has handled
    QHash<QUuid, QString> m_sceneNames; // each scene's latest title seen in the case's lists, as the bar shows it

    // The followed scene's large-scene object last read or written here, shared with its listener: a
    // snapshot naming it again (the echo of this device's own save) is not downloaded again.
    struct FollowedObject
    {
        std::mutex mutex;
        QString name;
        QByteArray bytes;
    };
    std::shared_ptr<FollowedObject> m_followedObject;
    // The one scene followed in the cloud.
    struct PendingSceneRead
    {
        QUuid sceneId;
        std::shared_ptr<QPromise<QByteArray>> promise;
    };
    QUuid m_followedScene;
    QByteArray m_followedSceneBytes;
    bool m_followedSceneAnswered = false; // its first snapshot with content, or a final empty one, came
    firebase::firestore::ListenerRegistration m_sceneListener;
    SceneChangeCallback m_sceneChanged;
    QList<PendingSceneRead> m_pendingSceneReads; // oldest first
    int m_sceneReadTimeLimitMs = 30000;

    firebase::firestore::ListenerRegistration m_variationsListener;
    VariationsChangeCallback m_variationsChanged;
    QJsonArray m_knownScenes;
    QString m_knownActiveSceneId;
    std::optional<QJsonArray> m_knownPhotos;
    qint64 m_knownChangeSequence = -1; // the case document's "change_seq" last heard of
    // Likewise the photo slots.
    std::optional<QJsonArray> m_localPhotosBase;

    // Hears the back-end answer again after it was out of reach; last, so that it goes first.
    std::shared_ptr<void> m_backendBack;
};
