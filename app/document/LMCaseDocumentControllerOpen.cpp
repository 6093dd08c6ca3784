// Opening a case: a sample case from its folder, a user case after its cloud sync; reload and the abort
// after a scene could not be read.

#include "document/LMCaseDocumentController.h"

#include "case/CpuPool.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/LMCloudSession.h"
#include "cloud/LMLocalCaseUploader.h"
#include "models/CaseGalleryModel.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "platform/ExceptionDescription.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPlatform.h"
#include "platform/LMPrivateFiles.h"
#include "scene/EngineValues.h"
#include "tiles/TileGenerationQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

// Takes a case id from the gallery to a published open case, and handles reloads and aborts on the
// way. A sample case is loaded from its folder at once. A user case first becomes the pending
// open, and the synchroniser's answer either starts the load or aborts it. The file being read
// sits in m_loadingCase and moves to m_activeCase once the load has succeeded. Work that ends
// later compares itself with the pending id or with m_loadingCase, so an answer for an open that
// was replaced is dropped. State is therefore changed before signals go out, because a receiver
// may start another open.
const char *caseInfoFileName = "caseInfo.dat";

QString offlineDownloadMessage()
{
    return LMCaseDocumentController::tr("This case is stored in the cloud and hasn't been downloaded to this device "
                                        "yet.\n\nConnect to the internet and try again.");
}

// Without a platform instance the device counts as offline, so a case that still needs its
// download is refused with the offline message.
bool isOnline()
{
    LMPlatform *platform = LMPlatform::instance();
    return platform && platform->connectedToNetwork();
}

} // namespace

// A folder alone proves nothing, because openCase makes it before the sync has brought any file.
// The copy counts as complete when the case information is there or a finished sync has left its
// sequence. A folder without caseInfo.dat and with a sequence of -1 is therefore downloaded again.
bool LMCaseDocumentController::hasCompleteLocalCopy(const QString &caseId)
{
    const QString folder = caseFolderPath(caseId);
    if (!QFileInfo(folder).isDir())
        return false;
    // The name is appended without a separator, so caseFolderPath has to end with one.
    return QFileInfo::exists(folder + QLatin1String(caseInfoFileName))
        || CaseAssetSynchronizer::readLastSyncedSequence(CaseGalleryModel::rootPath(), caseId) >= 0;
}

// The folder provider is given a path, the cloud one just the id. The store used for an open is
// remembered with the case, so that a reload builds the same kind of provider.
std::shared_ptr<LMAbstractCaseDataProvider> LMCaseDocumentController::makeProvider(
    const QString &caseId, CaseStore store) const
{
    if (store == CaseStore::Folder)
        return std::make_shared<LMLocalFileCaseDataProvider>(caseFolderPath(caseId));
    return std::make_shared<FirebaseCaseDataProvider>(caseId);
}

// The id is checked and looked up before anything is closed, so an invalid or unknown one leaves
// the present case open. After that the old case is gone, even if the new one then fails to open.
// For a user case this method ends with a running sync, and caseSyncDidFinish or caseSyncDidFail
// carries on from there.
void LMCaseDocumentController::openCase(const QVariant &caseId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!caseId.isValid()) {
        qCDebug(lmxLoggingCategory) << "Error: caseID is invalid!";
        return;
    }
    if (!m_galleryModel)
        return;
    if (!m_galleryModel->isReady()) {
        // The cards are still being read from disk: the case is looked up once they are.
        m_openWhenGalleryRead = caseId;
        // One connection serves the whole wait. A second request made meanwhile just replaces the
        // remembered id, so the latest one is opened.
        if (!m_galleryReadConnection) {
            const QPointer<CaseGalleryModel> gallery = m_galleryModel;
            m_galleryReadConnection = connect(gallery, &CaseGalleryModel::isReadyChanged, this, [this, gallery] {
                disconnect(m_galleryReadConnection);
                const QVariant waiting = std::exchange(m_openWhenGalleryRead, QVariant());
                // A gallery that was exchanged during the wait, or that is still not ready, lets
                // the remembered request lapse.
                if (gallery == m_galleryModel && gallery->isReady() && waiting.isValid())
                    openCase(waiting);
            });
        }
        return;
    }
    const QUuid uuid = caseId.toUuid();
    const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(uuid);
    if (uuid.isNull() || !record)
        return;
    // This text form is compared as a string with the ids the synchroniser reports, and it is part
    // of the remote path, so the braces must stay.
    const QString id = uuid.toString(QUuid::WithBraces);

    m_galleryModel->markCaseOpened(uuid);
    // This has to come before the folder is examined below. If the same case is requested twice
    // during its first download, the folder made by the first request is removed here, and the
    // second request then correctly notes that it creates the folder itself.
    cancelPendingOpen();
    closeBeforeReplacing();
    // Told after the two calls above, since they may report caseClosed for this very id. A failed
    // open has to take this back with caseClosed, as the sample branch, cancelPendingOpen and
    // finishOpen do.
    if (m_localCaseUploader)
        m_localCaseUploader->caseOpening(id);

    if (record->isSampleCase()) {
        // The folder is looked at before a provider is made: the provider would create a missing one.
        if (!QFileInfo(caseFolderPath(id)).isDir()) {
            if (m_localCaseUploader)
                m_localCaseUploader->caseClosed(id);
            emit caseLoadingFailed(QString());
            return;
        }
        openCaseHelper(id, makeProvider(id, CaseStore::Folder), CaseStore::Folder);
        return;
    }

    const QString folder = caseFolderPath(id);
    qCDebug(lmxLoggingCategory).noquote() << "Case bundle path: " << folder;
    const bool complete = hasCompleteLocalCopy(id);
    m_pendingOpenCaseId = id;
    // Recorded before makePrivateFolder runs, because cancelPendingOpen deletes the folder on the
    // strength of this flag. A folder that was there already, even an incomplete one, is kept.
    m_pendingOpenCreatedFolder = !QFileInfo::exists(folder);
    // This flag chooses between the download signals and the loading signals until the open ends,
    // and it decides whether cancelDownload may cancel the open.
    m_pendingOpenDownloading = !complete;
    if (complete) {
        emit caseLoadingStarted();
    } else {
        qCDebug(lmxLoggingCategory).noquote()
            << "No complete local copy of case" << id << "- downloading before opening";
        emit caseDownloadStarted();
        // Being offline stops just a case that needs its download. With a complete copy the sync
        // is attempted anyway, and its failure leads to opening the local copy.
        if (!isOnline()) {
            abortPendingOpen(offlineDownloadMessage());
            return;
        }
    }
    if (!m_caseSynchronizer) {
        // The cloud client is not ready: there is nothing to sync with yet.
        abortPendingOpen(tr("The case could not be synchronized with the cloud. Please try again."));
        return;
    }
    m_caseSynchronizer->setLocalCasePath(folder);
    m_caseSynchronizer->setRemoteBasePath(QStringLiteral("lmx_cases/%1/%2").arg(LMCloudSession::currentUserId(), id));
    makePrivateFolder(folder);

    // The higher of the stored and the remembered sequence wins: with 12 on disk and 15 in memory,
    // the sync starts from 15.
    qint64 from = CaseAssetSynchronizer::readLastSyncedSequence(CaseGalleryModel::rootPath(), id);
    const auto remembered = m_lastSyncedSequences.constFind(id);
    if (remembered != m_lastSyncedSequences.constEnd())
        from = std::max(from, remembered.value());
    if (!complete) {
        qCDebug(lmxLoggingCategory) << "Case does not exist locally, starting sync download.";
        // A stored sequence can outlive its folder. Starting from 40 with the folder gone would
        // ask for the later changes and miss the files that came before, so an incomplete case
        // starts over at -1.
        from = -1;
    }
    qCDebug(lmxLoggingCategory) << "Starting case asset sync from sequence" << from;
    // The open's pull replaces one of the case open before.
    m_activePullCaseId.clear();
    m_activePullAgain = false;
    // The pending fields and both paths are set by now, because the answer is matched against
    // them. A sync that does not start sends the open down the abort path.
    if (!m_caseSynchronizer->beginSync(from))
        abortPendingOpen(tr("The case could not be synchronized with the cloud. Please try again."));
}

// Nothing is left to announce here: openCase has already emitted the loading or the download
// signal.
void LMCaseDocumentController::caseSyncDidStart() { }

// The one synchroniser serves both a pending open and the pull of the case already open. A pending
// open takes precedence; a result that belongs to neither is ignored.
void LMCaseDocumentController::caseSyncDidFinish(const QString &caseId, std::int64_t sequenceId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_pendingOpenCaseId.isEmpty() && !m_activePullCaseId.isEmpty() && caseId == m_activePullCaseId) {
        finishActiveCasePull(caseId, sequenceId);
        return;
    }
    if (caseId != m_pendingOpenCaseId) {
        qCDebug(lmxLoggingCategory).noquote() << "Ignoring sync completion for" << caseId << "- no longer opening it";
        return;
    }
    if (!QFileInfo(caseFolderPath(caseId)).isDir() || !m_galleryModel) {
        abortPendingOpen(tr("The case folder could not be created on this device."));
        return;
    }
    // The sequence is stored once the sync has finished and the folder is known to exist, because
    // from then on hasCompleteLocalCopy takes it as proof of a complete copy.
    m_lastSyncedSequences.insert(caseId, sequenceId);
    CaseAssetSynchronizer::writeLastSyncedSequence(CaseGalleryModel::rootPath(), caseId, sequenceId);
    m_galleryModel->setCaseLocallyDownloaded(caseId, true);

    // Cleared before the load starts, so that a later cancelPendingOpen finds nothing pending and
    // does not delete the folder now in use.
    m_pendingOpenCaseId.clear();
    m_pendingOpenCreatedFolder = false;
    // For a download, loading begins here. For a complete copy openCase has already emitted
    // caseLoadingStarted, so either way it goes out once.
    if (std::exchange(m_pendingOpenDownloading, false)) {
        emit caseDownloadSucceeded();
        emit caseLoadingStarted();
    }
    openCaseHelper(caseId, makeProvider(caseId, CaseStore::Cloud), CaseStore::Cloud);
}

void LMCaseDocumentController::caseSyncDidFail(const QString &errorMessage)
{
    Q_ASSERT(thread() == QThread::currentThread());
    qCDebug(lmxLoggingCategory).noquote() << "Case asset sync failed: " << errorMessage;
    // The failure carries no case id, so it is taken from the synchroniser. Without one the id is
    // empty and the failure is ignored.
    const QString caseId = m_caseSynchronizer ? m_caseSynchronizer->caseId() : QString();
    if (m_pendingOpenCaseId.isEmpty() && !m_activePullCaseId.isEmpty() && caseId == m_activePullCaseId) {
        // With no sequence passed, the stored one stays as it is, and the next pull asks for the
        // same changes again.
        finishActiveCasePull(caseId, std::nullopt);
        return;
    }
    if (caseId.isEmpty() || caseId != m_pendingOpenCaseId) {
        qCDebug(lmxLoggingCategory).noquote() << "Ignoring sync failure for" << caseId << "- no longer opening it";
        return;
    }
    // The download flag is tested as well, because a download that broke off after bringing
    // caseInfo.dat would look complete to hasCompleteLocalCopy. The sequence is not advanced on
    // this path, so the next open asks for the missed changes again.
    if (!m_pendingOpenDownloading && hasCompleteLocalCopy(caseId)) {
        qCDebug(lmxLoggingCategory).noquote() << "Opening local case after sync failure: " << caseId;
        m_pendingOpenCaseId.clear();
        m_pendingOpenCreatedFolder = false;
        if (m_galleryModel)
            m_galleryModel->setCaseLocallyDownloaded(caseId, true);
        openCaseHelper(caseId, makeProvider(caseId, CaseStore::Cloud), CaseStore::Cloud);
        return;
    }
    abortPendingOpen(isOnline()
            ? tr("The case could not be downloaded from the cloud, so it can't be opened yet.\n\n%1").arg(errorMessage)
            : offlineDownloadMessage());
}

void LMCaseDocumentController::abortPendingOpen(const QString &message)
{
    // Read before cancelPendingOpen resets it, as it selects the signal to emit.
    const bool downloading = m_pendingOpenDownloading;
    qCDebug(lmxLoggingCategory).noquote()
        << "Case open aborted (" << (downloading ? "download" : "sync") << "):" << message;
    cancelPendingOpen();
    if (downloading)
        emit caseDownloadError(message);
    else
        emit caseLoadingFailed(message);
}

// Ends the pending open without a signal; abortPendingOpen adds the message. The id is taken out
// first, so a sync result that still arrives no longer matches, and the sync is cancelled before
// its folder is removed.
void LMCaseDocumentController::cancelPendingOpen()
{
    // This also guards the removal below, where an empty id would name the gallery's root folder
    // instead of a case.
    if (m_pendingOpenCaseId.isEmpty())
        return;
    const QString caseId = std::exchange(m_pendingOpenCaseId, QString());
    const bool createdFolder = std::exchange(m_pendingOpenCreatedFolder, false);
    m_pendingOpenDownloading = false;
    if (m_caseSynchronizer)
        m_caseSynchronizer->cancelSync();
    if (m_localCaseUploader)
        m_localCaseUploader->caseClosed(caseId);
    if (createdFolder)
        QDir(QDir(CaseGalleryModel::rootPath()).filePath(caseId)).removeRecursively();
}

void LMCaseDocumentController::cancelDownload()
{
    Q_ASSERT(thread() == QThread::currentThread());
    cancelSampleImport();
    if (m_pendingOpenDownloading)
        cancelPendingOpen();
    // With the flag down, landmarks that arrive afterwards are saved by
    // faceLandmarksDetectionReady itself instead of being left to the import's save.
    m_photoImportInProgress = false;
}

// Both places have to be emptied: during a reload the case is in m_loadingCase while m_activeCase
// is null.
void LMCaseDocumentController::closeBeforeReplacing()
{
    if (m_loadingCase) {
        // A load under way is dropped; its continuation finds another case loading, or none.
        const QString id = std::exchange(m_loadingCase, nullptr)->id();
        if (m_localCaseUploader)
            m_localCaseUploader->caseClosed(id);
    }
    closeActiveCase();
}

// The new file object doubles as the ticket of this load. Later steps compare the pointer and not
// the id, so opening the same case twice still tells the two loads apart.
void LMCaseDocumentController::openCaseHelper(
    const QString &caseId, const std::shared_ptr<LMAbstractCaseDataProvider> &provider, CaseStore store)
{
    auto caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
    m_loadingCase = caseFile;
    m_loadingCaseStore = store;
    const auto load = [this, caseFile, provider] {
        // Checked again because the load may have waited for an earlier save, during which another
        // case can have been requested.
        if (m_loadingCase != caseFile)
            return;
        lmBindContinuation(QPointer<LMCaseDocumentController>(this), caseFile->loadCase(provider),
            [this, caseFile, provider](const QFuture<bool> &loaded) { finishOpen(caseFile, provider, loaded); });
    };
    // A save that a close of this case left running is written before the case is read again.
    const auto closing = m_closingCases.constFind(caseFile->id());
    if (closing != m_closingCases.constEnd() && !closing->save.isFinished()) {
        // The continuation takes the future rather than its value, so the case is read even if
        // that save failed.
        lmBindContinuation(
            QPointer<LMCaseDocumentController>(this), closing->save, [load](const QFuture<bool> &) { load(); });
        return;
    }
    load();
}

namespace {

// The load's result: true once read; false for a case without information and for a load that ended
// with an error, whose text goes to `error`.
bool loadResult(const QFuture<bool> &load, QString *error)
{
    try {
        return load.resultCount() > 0 && load.result();
    } catch (const LMCaseDataError &failure) {
        *error = failure.message();
    } catch (...) {
        *error = describeException(std::current_exception()).toString();
    }
    return false;
}

} // namespace

// Publishes the loaded case, or clears what was set up for it. The store and the id are copied and
// m_loadingCase is emptied before any signal, so a receiver can open another case.
void LMCaseDocumentController::finishOpen(const std::shared_ptr<LMCaseFile> &caseFile,
    const std::shared_ptr<LMAbstractCaseDataProvider> &provider, const QFuture<bool> &load)
{
    if (m_loadingCase != caseFile)
        return;
    const CaseStore store = m_loadingCaseStore;
    m_loadingCase.reset();
    const QString id = caseFile->id();
    QString error;
    if (!loadResult(load, &error)) {
        if (!error.isEmpty())
            qCCritical(lmxLoggingCategory).noquote() << "Failed to load case" << id << ":" << error;
        if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
            thumbnails->removeCase(id);
        LibVellox::setActiveCaseId(QString());
        if (m_localCaseUploader)
            m_localCaseUploader->caseClosed(id);
        // The half-read case is never published, so nothing can save it over the stored case.
        emit activeCaseChanged();
        emit caseLoadingFailed(error.isEmpty()
                ? QString()
                : tr("The case could not be opened. It was left on this device as it is.\n\n%1").arg(error));
        return;
    }
    if (m_localCaseUploader)
        m_localCaseUploader->setEditorCase(id);
    if (m_galleryModel) {
        const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(QUuid::fromString(id));
        // The gallery's record marks the sample, and a sample id is filled in where the file has
        // none. Both are set before publishing, because refusePhotoChange relies on them to keep
        // sample photos unchanged.
        if (record && record->isSampleCase()) {
            caseFile->setIsSampleCase(true);
            if (caseFile->sampleId().isEmpty())
                caseFile->setSampleId(record->sampleId());
        }
    }
    m_activeCase = caseFile;
    m_activeCaseStore = store;
    adoptActiveCase(caseFile);
    // The photo a screen shows first gets the cores for its tiles and first frames; the other photos'
    // tiles and the landmark detection follow.
    const QString frontalPath = provider->localCasePhotoPath(RequiredFrontal);
    if (!frontalPath.isEmpty())
        LibVellox::TileGenerationQueue::instance().showFirst(frontalPath);
    // Landmarks already held by the case are reused, so detection runs for a case that has none
    // yet.
    if (caseFile->frontalFaceData().isEmpty())
        detectFrontalFaceLandmarks(caseFile, frontalPath, RequiredFrontal);
    emit caseLoadingFinished();
    emit activeCaseChanged();
    emit activeCaseHasMainPhotoChanged();
    emit activeCaseHasRetractedPhotoChanged();
    emit activeCaseHasScaleCalibrationChanged();
    // Read from the loaded file and not from m_activeCase, which a receiver of the signals above
    // may have replaced. The argument is false for a case without scenes.
    emit caseOpenedSuccessfully(!caseFile->sceneIds().isEmpty());
    sendAnalyticsEvent(QStringLiteral("Open Case"));
}

// Used after an open and after a reload, once for each new file object, so its connections are not
// doubled. The lambdas hold weak pointers, because a strong one stored in the case's own
// connection would keep the case alive for good.
void LMCaseDocumentController::adoptActiveCase(const std::shared_ptr<LMCaseFile> &caseFile)
{
    // The case reports each finished save also after it was closed: its last one still reaches the gallery.
    connect(caseFile.get(), &LMCaseFile::caseSavedSuccessfully, this,
        [this, saved = std::weak_ptr<LMCaseFile>(caseFile)] { onActiveCaseSaved(saved.lock()); });
    connect(caseFile.get(), &LMCaseFile::sceneChanged, this, &LMCaseDocumentController::reloadActiveCase);
    connect(caseFile.get(), &LMCaseFile::remoteFilesChanged, this, [this, changed = std::weak_ptr<LMCaseFile>(caseFile)] {
        if (changed.lock() == m_activeCase)
            pullActiveCaseChanges();
    });
    // Its row says it is in the cloud once the case's own writes are confirmed there: a gallery listing
    // that came before they were sent does not, and the next may be long in coming.
    const auto followCloud = [this, followed = std::weak_ptr<LMCaseFile>(caseFile)] {
        const std::shared_ptr<LMCaseFile> open = followed.lock();
        if (open && m_galleryModel && open->cloudSyncState() == LMAbstractCaseDataProvider::InCloud)
            m_galleryModel->markCaseConfirmedInCloud(open->id());
    };
    connect(caseFile.get(), &LMCaseFile::cloudSyncStateChanged, this, followCloud);
    // The state may have been reached before the connection was made, so it is looked at once
    // directly.
    followCloud();
    caseFile->startWatchingVariations();
    if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
        thumbnails->addCase(caseFile);
    LibVellox::setActiveCaseId(caseFile->id());
}

// Runs in three stages: a header check, a wait for the first shown photo, and a decode on the pool
// whose result goes to requestFaceLandmarks. The case can be closed during both waits, so it is
// checked after each.
void LMCaseDocumentController::detectFrontalFaceLandmarks(
    const std::shared_ptr<LMCaseFile> &caseFile, const QString &photoPath, int tag)
{
    const QString readFailure = tr("Error reading image file.  The file may be corrupt or has an unsupported format.");
    // Only the header is read here; the photo is decoded on the worker pool, at the size that is sent.
    if (photoPath.isEmpty() || !QImageReader(photoPath).canRead()) {
        emit photoReadFailed(readFailure);
        return;
    }
    // Detecting from here on: a screen that waits for the landmarks waits for the decode as well, which
    // starts once the photo shown first has its tiles and first frames.
    ++m_landmarkPhotoReads;
    setFeatureDetecting(true);
    const std::weak_ptr<LMCaseFile> requestedFor = caseFile;
    LibVellox::TileGenerationQueue::instance().whenShownFirstReady(
        this, [this, readFailure, tag, photoPath, requestedFor] {
            // Closed or replaced meanwhile: its next open asks again.
            const auto leftBehind = [this, requestedFor] {
                const std::shared_ptr<LMCaseFile> stillOpen = requestedFor.lock();
                return !stillOpen || stillOpen != m_activeCase;
            };
            if (leftBehind()) {
                // Each way out lowers the count exactly once before working out the flag. From 1
                // it falls to 0, and the flag drops unless the detector is busy with another
                // request.
                --m_landmarkPhotoReads;
                setFeatureDetecting(m_featureDetector.isBusy() || m_landmarkPhotoReads > 0);
                return;
            }
            const QFuture<FirebaseFeatureDetector::ScaledPhoto> photo = QtConcurrent::run(
                cpuPool(), [photoPath] { return FirebaseFeatureDetector::readScaledPhoto(photoPath); });
            lmBindContinuation(this, photo,
                [this, readFailure, tag, requestedFor, leftBehind](const FirebaseFeatureDetector::ScaledPhoto &read) {
                    --m_landmarkPhotoReads;
                    if (leftBehind()) {
                        setFeatureDetecting(m_featureDetector.isBusy() || m_landmarkPhotoReads > 0);
                        return;
                    }
                    if (read.image.isNull()) {
                        setFeatureDetecting(m_featureDetector.isBusy() || m_landmarkPhotoReads > 0);
                        emit photoReadFailed(readFailure);
                        return;
                    }
                    // The lock cannot be null here, since leftBehind has just found the case to be
                    // the active one. The flag stays up, and the detector's answer lowers it.
                    requestFaceLandmarks(read, tag, requestedFor.lock()->id());
                });
        });
}

// Reads the open case again into a fresh file object with the same id and store. m_activeCase is
// null until finishReload, and no signal announces that gap.
void LMCaseDocumentController::reloadActiveCase()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_activeCase)
        return;
    const QString id = std::exchange(m_activeCase, nullptr)->id();
    const CaseStore store = m_activeCaseStore;
    if (m_galleryModel) {
        if (const QPointer<LMCaseMetadata> record = m_galleryModel->caseMetadata(QUuid::fromString(id)))
            record->setLastOpened(QDateTime::currentDateTime());
    }
    auto caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(id));
    m_loadingCase = caseFile;
    m_loadingCaseStore = store;
    lmBindContinuation(QPointer<LMCaseDocumentController>(this), caseFile->loadCase(makeProvider(id, store)),
        [this, caseFile](const QFuture<bool> &loaded) { finishReload(caseFile, loaded); });
}

// No loading signals are emitted for a reload. The change signals go out after a failure too,
// because the active case was given up when the reload began and screens must learn that none is
// open.
void LMCaseDocumentController::finishReload(const std::shared_ptr<LMCaseFile> &caseFile, const QFuture<bool> &load)
{
    if (m_loadingCase != caseFile)
        return;
    const CaseStore store = m_loadingCaseStore;
    m_loadingCase.reset();
    QString error;
    if (loadResult(load, &error)) {
        m_activeCase = caseFile;
        m_activeCaseStore = store;
        adoptActiveCase(caseFile);
        sendAnalyticsEvent(QStringLiteral("Open Case"));
    } else {
        if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
            thumbnails->removeCase(caseFile->id());
        LibVellox::setActiveCaseId(QString());
        qCCritical(lmxLoggingCategory).noquote() << "Failed to load case: " << caseFile->id() << error;
    }
    emit activeCaseChanged();
    emit activeCaseHasMainPhotoChanged();
    emit activeCaseHasRetractedPhotoChanged();
    emit activeCaseHasScaleCalibrationChanged();
}

// Here the case was already published, unlike a failed load in finishOpen. It is dropped without
// starting a save, so the scene that could not be read is not written back from here, and the
// failure is announced once the case is gone.
void LMCaseDocumentController::abortOpenDueToSceneDeserializeFailure(const QString &errorMessage)
{
    Q_ASSERT(thread() == QThread::currentThread());
    qCCritical(lmxLoggingCategory).noquote()
        << "TEMP: aborting case open after cereal deserialize failure:" << errorMessage;
    if (m_activeCase) {
        const QString id = std::exchange(m_activeCase, nullptr)->id();
        emit activeCaseChanged();
        if (LMCaseThumbnailImageProvider *thumbnails = LMCaseThumbnailImageProvider::instance())
            thumbnails->removeCase(id);
        if (m_localCaseUploader)
            m_localCaseUploader->caseClosed(id);
    }
    LibVellox::setActiveCaseId(QString());
    emit sceneDeserializeFailed(errorMessage);
}
