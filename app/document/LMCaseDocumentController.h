#pragma once

#include "cloud/FirebaseFeatureDetector.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CaseAssetSynchronizer;
class CaseGalleryModel;
class LMAbstractCaseDataProvider;
class CaseGalleryProxyModel;
class LMCaseFile;
class LMExtensionManager;
class LMLocalCaseUploader;
class SampleCaseVerifier;
class SampleCaseDownload;
class LMCaseImportController;
class QNetworkAccessManager;

// The one object through which the user interface works on patient cases: the open case (the active
// case), the signed-in user's case gallery with its sorted and filtered view, and the helpers that move
// cases between this machine and the cloud. QML reaches it as the root-context property
// "DocumentController"; the screen controllers reach the open case through activeCaseFile().
//
// Contract:
// - There is one per process, made by the application controller as its child. One made by QML has no
//   application controller and is not used by the application.
// - Without an active case every photo test and hasActiveCase read false and activeCase holds a null
//   pointer. Photo tests look at the disk at every read and are never cached: their change signals only
//   tell QML to read again.
// - The gallery models exist only while a user is signed in: both set or both null.
// - Every member runs on the GUI thread, and every signal about the active case is emitted there. Work
//   that runs elsewhere comes back through continuations bound to the controller, which do nothing once
//   it is gone.
// - The destructor neither saves nor closes the active case.
// - A case becomes the active case only once it has been read in full; while it loads, the active case
//   is none. A case that was active is saved and handed back to the uploader (closed) before another
//   one is opened or created, and a later open always wins over an earlier one still under way: the
//   earlier one ends without a signal.
// - A deleted case is never saved again: the open case that is deleted (here or on another device) is
//   made read-only and stops its cloud sync before it is released.
class LMCaseDocumentController : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("models/CaseGalleryModel.h")
    Q_MOC_INCLUDE("models/CaseGalleryProxyModel.h")
    Q_PROPERTY(QVariant activeCase READ activeCase NOTIFY activeCaseChanged)
    Q_PROPERTY(bool hasActiveCase READ hasActiveCase NOTIFY activeCaseChanged)
    Q_PROPERTY(bool activeCaseHasMainPhoto READ activeCaseHasMainPhoto NOTIFY activeCaseHasMainPhotoChanged)
    Q_PROPERTY(
        bool activeCaseHasRetractedPhoto READ activeCaseHasRetractedPhoto NOTIFY activeCaseHasRetractedPhotoChanged)
    Q_PROPERTY(bool activeCaseHasScaleCalibration READ activeCaseHasScaleCalibration NOTIFY
            activeCaseHasScaleCalibrationChanged)
    Q_PROPERTY(bool isFeatureDetecting READ isFeatureDetecting NOTIFY featureDetectingChanged FINAL)
    Q_PROPERTY(CaseGalleryModel *galleryModel READ galleryModel NOTIFY galleryModelChanged)
    Q_PROPERTY(CaseGalleryProxyModel *galleryProxy READ galleryProxy NOTIFY galleryProxyChanged)

public:
    // How long the final save waits for the open case's pending cloud writes.
    static constexpr int finalFlushTimeoutMs = 4000;

    // The extension manager is not used; both may be null. The parent is the application controller.
    explicit LMCaseDocumentController(LMExtensionManager *extensionManager = nullptr, QObject *parent = nullptr);
    ~LMCaseDocumentController() override;

    // The open case; null when none is open.
    std::shared_ptr<LMCaseFile> activeCaseFile() const;
    // Makes a case the open one, as a finished open does: the case before is released without being
    // saved, then activeCaseChanged and the three photo and calibration signals follow. Null leaves no
    // case open. Nothing happens when the case is the open one already.
    void setActiveCaseFile(const std::shared_ptr<LMCaseFile> &caseFile);

    QVariant activeCase() const;
    bool hasActiveCase() const { return bool(m_activeCase); }
    bool activeCaseHasMainPhoto() const;
    bool activeCaseHasRetractedPhoto() const;
    bool activeCaseHasScaleCalibration() const;
    bool isFeatureDetecting() const { return m_featureDetecting; }
    CaseGalleryModel *galleryModel() const;
    CaseGalleryProxyModel *galleryProxy() const;
    // Makes the model the signed-in user's gallery, taken as a child, with a sorted view over it; null
    // drops both, the model once control returns to the event loop (a screen may still be using it), the
    // view at once. galleryModelChanged follows, and galleryProxyChanged when a view was made. A model that
    // is the gallery already changes nothing.
    void setGalleryModel(CaseGalleryModel *model);

    // Whether the active case's photo of the slot (a RequiredImageType value) exists on disk.
    Q_INVOKABLE bool isStandardPhotoSet(int tag) const;
    // The same test on any case: false without a case or a local path for the slot.
    static bool casePhotoExists(const LMCaseFile *caseFile, int tag);
    // Whether the gallery case was last saved by a newer application: a greater major version, or the
    // same major and a greater minor version. False without a gallery, entry or stored version.
    Q_INVOKABLE bool isCaseNewerThanApp(const QString &caseId) const;

    // The cloud client is ready: makes the case synchroniser and the background uploader of local cases
    // (replacing earlier ones) and binds the uploader to the gallery when there is one.
    void initCloudServices();
    // A session started (true) or ended (false). Starting makes the signed-in user's gallery model and its
    // sorted view, read from the gallery root the application controller has just set, and binds the
    // uploader to it; ending stops and unbinds the uploader and lets the gallery go. Repeated calls with
    // the same value do nothing. The open case is not touched.
    void setSessionActive(bool active);

    // The shutdown's hooks. finalShutdownSave forces a save of the open case and then flushes its pending
    // cloud writes for at most the final flush time-out; a case closed whose save still runs is flushed
    // once that save ends. The future finishes when all of it has ended (at once without an open or
    // closing case) and carries the open case's save failure when it failed with an exception.
    // stopBackgroundWork ends a download that precedes an open, and stops the case synchroniser and the
    // background uploader.
    QFuture<void> finalShutdownSave();
    void stopBackgroundWork();
    // How long the final save waits for the pending cloud writes; tests shorten it.
    void setFinalFlushTimeout(int ms) { m_finalFlushTimeoutMs = ms; }
    int finalFlushTimeout() const { return m_finalFlushTimeoutMs; }

    // The id of the user case whose open waits for its cloud sync; empty when none does.
    QString pendingOpenCaseId() const { return m_pendingOpenCaseId; }
    // The folder name the export of a case with these names makes (before a number is added to make it
    // unique): "LMX " and the names, as one plain folder name.
    static QString exportFolderBaseName(const QString &firstName, const QString &lastName);

public slots:
    // Opens the gallery case with that id (a QUuid or its text). A sample case is read from its folder;
    // a user case is first brought up to date from the cloud (downloaded when there is no complete copy
    // here) and then read through its cloud provider. The case active before is closed first.
    void openCase(const QVariant &caseId);
    // Saves the active case in the background and leaves no case open.
    void closeActiveCase();
    // Drops the active case after one of its scenes could not be read; nothing is saved.
    void abortOpenDueToSceneDeserializeFailure(const QString &errorMessage);
    // Reads the active case again from its folder, through a provider of the kind its open used.
    void reloadActiveCase();
    // Copies the active case's photos into a new folder named after the patient inside the folder of
    // the URL. caseExportFailed tells when that folder cannot be made; nothing is ever written into the
    // chosen folder itself.
    void exportActiveCaseFiles(const QString &destPath);
    // Creates a new user case and makes it the active case (the case before is closed first). Needs a
    // signed-in user and the cloud client; without them caseCreationFailed tells why. The patient's names
    // go into the case's first save: a listing of the case as first written cannot take them back.
    void newCase(const QString &firstName = QString(), const QString &lastName = QString());
    // Deletes a case of the gallery, on this machine or everywhere. The open case, when it is the one,
    // is closed without being saved. Refused with caseDeletionFailed without a signed-in user, for a row
    // outside the gallery, and for a deletion everywhere before the cloud client is ready.
    void deleteCase(uint galleryIndex, bool removeFromCloud, bool muteAnalytics = false);
    void deleteCase(const QString &caseId, bool removeFromCloud, bool muteAnalytics = false);
    // Copies the open case's names and sample fields into its gallery record and saves the gallery.
    void syncGalleryMetadata();
    // Starts a save of the open case; the result is not reported.
    void syncActiveCase();
    // Ends the download that precedes the open of a cloud case, and a sample import under way.
    void cancelDownload();

    // Removes the engine's cache folder (the "cache" folder of its data folder) with everything in it;
    // nothing while the engine has no data folder or the folder does not exist. A failed removal is
    // logged.
    static void dropCache();

signals:
    void activeCaseChanged();
    void activeCaseHasMainPhotoChanged();
    void activeCaseHasRetractedPhotoChanged();
    void activeCaseHasScaleCalibrationChanged();
    void photoImportStarted(QUrl thumbURL);
    void photoImportProgress(int step, int total);
    void photoImportDone(int tag);
    void photoImportComplete();
    void photoReadFailed(QString message);
    void photoThumbnailReady(int tag);
    void modelImportDone(int tag);
    void photoImportFailed(QString errMessage);
    void activeCaseClosed();
    void caseOpenedSuccessfully(bool hasDesigns);
    void caseLoadingStarted();
    void caseLoadingFinished();
    // An empty message means that there is no detail to show.
    void caseLoadingFailed(QString errorMessage = QString());
    void sceneDeserializeFailed(QString errorMessage);
    void activeCaseDeletedElsewhere();
    void caseDownloadStarted();
    void caseDownloadProgress(int current, int max);
    void caseDownloadError(QString errorMessage);
    void caseDownloadSucceeded();
    void galleryModelChanged();
    void galleryProxyChanged();
    void featureDetectingChanged();
    // newCase could not create a case; nothing was changed.
    void caseCreationFailed(QString errorMessage);
    // deleteCase refused to delete the case (its id text; empty when no case was found); nothing was changed.
    void caseDeletionFailed(QString caseId, QString errorMessage);
    // exportActiveCaseFiles could not make its folder; nothing was copied.
    void caseExportFailed(QString errorMessage);

private slots:
    void caseSyncDidStart();
    void caseSyncDidFinish(const QString &caseId, std::int64_t sequenceId);
    void caseSyncDidFail(const QString &errorMessage);

private:
    // How the open case is stored: the cloud case provider (a user case), or its folder alone (a sample
    // case). A reload reads the case again the same way.
    enum class CaseStore { Cloud, Folder };

    // Binds the uploader to the gallery once both exist; whichever comes last binds.
    void connectUploaderToGallery();

    // The folder of a case in the signed-in user's gallery (braced id text), with a final separator.
    static QString caseFolderPath(const QString &caseId);
    static bool hasCompleteLocalCopy(const QString &caseId);
    std::shared_ptr<LMAbstractCaseDataProvider> makeProvider(const QString &caseId, CaseStore store) const;
    // Makes a new case object the loading case and reads it through the provider; the case becomes the
    // active case when it has been read. Waits for a save of the same case that a close left running.
    void openCaseHelper(
        const QString &caseId, const std::shared_ptr<LMAbstractCaseDataProvider> &provider, CaseStore store);
    void finishOpen(const std::shared_ptr<LMCaseFile> &caseFile,
        const std::shared_ptr<LMAbstractCaseDataProvider> &provider, const QFuture<bool> &load);
    void finishReload(const std::shared_ptr<LMCaseFile> &caseFile, const QFuture<bool> &load);
    // Ends a pending cloud open quietly: its sync cancelled, the uploader told, a folder it made removed.
    void cancelPendingOpen();
    // Ends a pending cloud open with its message, as a download or a loading error.
    void abortPendingOpen(const QString &message);
    // Asks for the landmarks of the open case's frontal photo: an unreadable file is reported at once, the
    // photo is decoded off this thread and sent while the case is still the open one.
    void detectFrontalFaceLandmarks(const std::shared_ptr<LMCaseFile> &caseFile, const QString &photoPath, int tag);
    // Keeps the gallery record and the cloud case document in step after each save of a case that was
    // opened or created here, also the last save of one that was closed meanwhile.
    void onActiveCaseSaved(const std::shared_ptr<LMCaseFile> &caseFile);
    void onCaseDeletedElsewhere(const QString &caseId);
    // Copies the case's names and sample fields into its gallery record and saves the gallery; false,
    // with nothing written, when the case has no gallery entry.
    bool syncGalleryRecord(const LMCaseFile &caseFile);
    // The connections and registrations of a case that has become the active case.
    void adoptActiveCase(const std::shared_ptr<LMCaseFile> &caseFile);
    // The open cloud case's change log grew: its records since the sync marker are pulled into the case
    // folder while the case stays open (one pull at a time; a growth during a pull asks for another).
    void pullActiveCaseChanges();
    // A pull of the open case ended (finished, or failed with the marker left as it was): the photos
    // whose files it replaced are shown anew.
    void finishActiveCasePull(const QString &caseId, std::optional<qint64> sequenceId);
    // The case is gone for good: read-only, no variations watched, no cloud sync.
    static void retireDeletedCase(LMCaseFile *caseFile);
    // A deleted case's sync marker and cache folder go, here and in memory.
    void forgetSyncState(const QString &caseId);
    // Closes the active case, and drops a case still loading, before another one is opened or created.
    void closeBeforeReplacing();
    void sendAnalyticsEvent(const QString &name) const;

    // The application controller that made it (its parent); null for one made by QML.
    QPointer<QObject> m_applicationController;
    FirebaseFeatureDetector m_featureDetector;
    std::shared_ptr<LMCaseFile> m_activeCase;
    CaseStore m_activeCaseStore = CaseStore::Cloud;
    // The case being read by an open or a reload, before it becomes the active case; null otherwise. A
    // load whose case is no longer this one was replaced and ends without touching anything.
    std::shared_ptr<LMCaseFile> m_loadingCase;
    CaseStore m_loadingCaseStore = CaseStore::Cloud;
    // Closed cases whose save still runs, by id text: kept alive until it ends, and waited for by an
    // open of the same case.
    struct ClosingCase
    {
        std::shared_ptr<LMCaseFile> caseFile;
        QFuture<bool> save;
    };
    QHash<QString, ClosingCase> m_closingCases;
    QPointer<CaseGalleryModel> m_galleryModel;
    QPointer<CaseGalleryProxyModel> m_galleryProxy;
    bool m_featureDetecting = false;
    bool m_photoImportInProgress = false;
    // Made when the cloud client is ready; children of the controller as well.
    std::unique_ptr<CaseAssetSynchronizer> m_caseSynchronizer;
    // Case id text to the change-log sequence of the last sync that finished in this run.
    QMap<QString, qint64> m_lastSyncedSequences;
    // The user-case open that waits for its sync: either the id is empty and both flags are clear, or
    // an open is pending. Downloading: there was no complete local copy. CreatedFolder: the open made
    // the case folder, and an open that does not finish removes it again.
    QString m_pendingOpenCaseId;
    bool m_pendingOpenDownloading = false;
    bool m_pendingOpenCreatedFolder = false;
    // An open asked for while the gallery was still being read from disk, made once it is read (the
    // last one asked for wins).
    QVariant m_openWhenGalleryRead;
    QMetaObject::Connection m_galleryReadConnection;
    // The pull of the open case under way (its id; empty when none), whether another was asked for
    // meanwhile, and the SHA-256 of each photo and photo thumbnail file of the case folder (by relative
    // path; empty for none) when it began.
    QString m_activePullCaseId;
    bool m_activePullAgain = false;
    QHash<QString, QString> m_activePullDigests;
    std::unique_ptr<LMLocalCaseUploader> m_localCaseUploader;
    int m_finalFlushTimeoutMs = finalFlushTimeoutMs;

    // Photo changes of the open case and the face landmarks of its frontal photo
    // (LMCaseDocumentControllerPhotos.cpp, LMCaseDocumentControllerLandmarks.cpp).
    // Import, rotation and deletion are refused with photoReadFailed in a sample or read-only case and for
    // a tag that names no slot (0 to 5, and 100 up for the user's own photos); without a case they do
    // nothing. An import reports photoImportStarted, photoImportProgress for each step, then
    // photoImportComplete and photoImportDone(tag); a file that cannot be imported gives photoReadFailed
    // after photoImportStarted, and nothing in the case changes. A frontal photo imported or deleted drops
    // the face set-up of the photo before (landmarks, rotation, midline, face guides, quarter turns).
public slots:
    // Imports the file at the path (a local path or the text of a "file:" URL) into the slot, turned
    // upright by its EXIF orientation and padded to a square when it is a portrait. A later import drops
    // what an earlier one has not run yet.
    void importPhotoForActiveCase(int tag, const QString &path);
    // Turns the slot's photo a quarter turn back (direction below 0) or forward; the file stays as it is.
    void rotatePhotoForActiveCase(int tag, int direction);
    void deletePhotoForActiveCase(int tag);
    // Renders and stores the slot's thumbnail again; finished at once without an open case.
    QFuture<void> updateThumbnailForActiveCase(int tag);

private slots:
    void faceLandmarksDetectionStarted();
    void faceLandmarksDetectionReady(int photoTag, bool hasFace, FaceData &faceData);
    void faceLandmarksDetectionFailed(int photoTag, const QString &errMessage);

private:
    // One queued unit of an import: start begins the work (or hands over work already running) and
    // finish runs here once its future has finished. An operation belongs to the import that queued it.
    struct PhotoImportOperation
    {
        std::function<QFuture<void>()> start;
        std::function<void()> finish;
        quint64 generation = 0;
        bool started = false;
        QFuture<void> future;
    };
    // The constructor's connections of the import queue's watcher and of the landmark detector.
    void connectPhotoImportAndLandmarks();
    // True, with photoReadFailed where the user must be told, when the open case's slot may not change.
    bool refusePhotoChange(int tag);
    // An import that ends before storing anything: the flag and the counters go back, and the user is told.
    void failPhotoImport(const QString &message);
    // A frontal photo that replaces or removes the one before takes the face set-up of that photo with it:
    // its landmarks, its rotation, midline and face guides, and its quarter turns.
    void forgetFrontalFaceSetup(LMCaseFile &caseFile);
    PhotoImportOperation photoThumbnailOperation(
        int tag, const std::weak_ptr<LMCaseFile> &caseFile, const QString &fileName, quint64 generation);
    // The calls of an import that is no longer the running one do nothing.
    void startNextImportOperation(quint64 generation);
    void onImportOperationFinished(quint64 generation);
    void advancePhotoImportStep();
    QFuture<void> updateThumbnail(const std::shared_ptr<LMCaseFile> &caseFile, int tag);
    // Asks the detector for the photo's landmarks on behalf of the case with that id. While a request
    // runs, the newest one waits and is sent once the running one has answered.
    void requestFaceLandmarks(const QImage &photo, int tag, const QString &caseId);
    void requestFaceLandmarks(const FirebaseFeatureDetector::ScaledPhoto &photo, int tag, const QString &caseId);
    void sendWaitingLandmarkRequest();
    void setFeatureDetecting(bool detecting);

    QList<PhotoImportOperation> m_photoImportQueue;
    // Watches the future of the queue's first operation once it has started.
    QFutureWatcher<void> m_photoImportWatcher;
    int m_photoImportStepsTotal = 0;
    int m_photoImportStepsDone = 0;
    // Counts the imports; the running import is the one with the current value.
    quint64 m_photoImportGeneration = 0;
    // The case the running landmark request was made for (id text); empty when none runs.
    QString m_landmarkCaseId;
    // Raised by every frontal photo that replaces or removes the one before: an answer is stored only for
    // the frontal photo it was asked for. The running request's value, and the request that waits for it.
    quint64 m_frontalPhotoGeneration = 0;
    quint64 m_landmarkPhotoGeneration = 0;
    struct LandmarkRequest
    {
        FirebaseFeatureDetector::ScaledPhoto photo;
        int tag = 0;
        QString caseId;
        quint64 generation = 0;
    };
    std::optional<LandmarkRequest> m_waitingLandmarkRequest;
    // Frontal photos being decoded for a landmark request; detecting counts them as well.
    int m_landmarkPhotoReads = 0;

    // Sample cases (LMCaseDocumentControllerSamples.cpp). importSampleCase downloads the archive that a
    // "downloadURL" of the verified sample manifest names (below "/lmx_sample_cases/"), unpacks it in a
    // private work folder, moves its case folder into the gallery root and opens it; its outcome comes as
    // caseDownloadStarted, caseDownloadProgress, then caseDownloadSucceeded or caseDownloadError.
    // A new import or cancelDownload ends the one under way without a signal. An empty sample id is
    // taken from the manifest.
    // The import of a zipped case from an address, kept bound to the signed-in user's gallery.
    Q_PROPERTY(LMCaseImportController *caseImportController READ caseImportController CONSTANT)
    Q_MOC_INCLUDE("document/LMCaseImportController.h")

public:
    LMCaseImportController *caseImportController() const { return m_caseImportController; }
    SampleCaseVerifier *sampleVerifier() const { return m_sampleVerifier.get(); }
    bool isSampleDownloadActive() const { return m_sampleDownloadActive; }
public slots:
    void importSampleCase(const QString &storageFilePath, const QString &sampleId = QString());
private slots:
    void notifySampleDownloadProgress(int transferred, int total);

private:
    friend class SampleCaseDownloadListener;
    // Makes the case import controller, which follows the gallery model.
    void setUpCaseImport();
    // Makes the verifier (replacing an earlier one), loads its cache and starts a refresh.
    void startSampleVerifier();
    // Ends the sample import under way, if any, without a signal.
    void cancelSampleImport();
    void finishSampleDownload(
        const std::shared_ptr<SampleCaseDownload> &download, int errorCode, const QString &errorMessage);
    void extractSampleCaseAndOpen(const QString &zipPath, quint64 generation);
    void failSampleImport(const QString &message);
    std::unique_ptr<SampleCaseVerifier> m_sampleVerifier;
    QString m_importingSampleId;
    quint64 m_sampleDownloadGeneration = 0;
    bool m_sampleDownloadActive = false;
    // The transfer of the newest import, held until its completion; an earlier one is cancelled.
    std::shared_ptr<SampleCaseDownload> m_sampleDownload;
    QNetworkAccessManager *m_caseImportNetwork = nullptr; // children of the controller
    LMCaseImportController *m_caseImportController = nullptr;
};
