#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class CaseAssetSynchronizer;
class CaseGalleryModel;
class CaseGalleryProxyModel;
class LMCaseFile;
class LMExtensionManager;
class LMLocalCaseUploader;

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

    // The cloud client is ready: makes the case synchroniser and the background uploader of local cases
    // (replacing earlier ones) and binds the uploader to the gallery when there is one.
    void initCloudServices();
    // A session started (true) or ended (false). Starting makes the signed-in user's gallery model and its
    // sorted view, read from the gallery root the application controller has just set, and binds the
    // uploader to it; ending stops and unbinds the uploader and lets the gallery go. Repeated calls with
    // the same value do nothing. The open case is not touched.
    void setSessionActive(bool active);

    // The shutdown's hooks. finalShutdownSave forces a save of the open case and then flushes its pending
    // cloud writes for at most finalFlushTimeoutMs; the future finishes when both have ended (at once
    // without an open case) and carries the save's failure when it failed with an exception.
    // stopBackgroundWork stops the case synchroniser and the background uploader.
    QFuture<void> finalShutdownSave();
    void stopBackgroundWork();

public slots:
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

private:
    // Binds the uploader to the gallery once both exist; whichever comes last binds.
    void connectUploaderToGallery();

    // The application controller that made it (its parent); null for one made by QML.
    QPointer<QObject> m_applicationController;
    std::shared_ptr<LMCaseFile> m_activeCase;
    QPointer<CaseGalleryModel> m_galleryModel;
    QPointer<CaseGalleryProxyModel> m_galleryProxy;
    bool m_featureDetecting = false;
    // Made when the cloud client is ready; children of the controller as well.
    std::unique_ptr<CaseAssetSynchronizer> m_caseSynchronizer;
    std::unique_ptr<LMLocalCaseUploader> m_localCaseUploader;
};
