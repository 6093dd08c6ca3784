// Changes of the open case's photo slots: import of a file into a slot (turned upright, a portrait padded
// to a square, its EXIF block kept with the orientation made upright), quarter turns, deletion and
// thumbnails. Storing and rendering run on the case's provider threads and worker pool; the import's queue
// only holds their futures and runs its operations one after another from the event loop.

#include "document/LMCaseDocumentController.h"

#include "base/ImageDecoding.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMCloudSession.h"
#include "models/CaseGalleryModel.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include <libexif/exif-data.h>

#include <cstdlib>

namespace {

// The bars beside a portrait padded to a square.
constexpr QRgb portraitPaddingColour = qRgb(26, 26, 26);

bool isPhotoSlot(int tag)
{
    return (tag >= RequiredFrontal && tag <= OptionalRightProfile) || tag >= firstUserPhotoTag;
}

bool isFaceSlot(int tag)
{
    return tag == RequiredFrontal || tag == RequiredRetracted;
}

// A local path, or the local file of a URL with a scheme ("file:..."); any other URL gives an empty path.
QString localPathOf(const QString &path)
{
    const QUrl url(path);
    return url.scheme().isEmpty() ? path : url.toLocalFile();
}

QString notALocalFileMessage()
{
    return LMCaseDocumentController::tr("Only photo files on this computer can be imported.");
}

QString unreadableImageMessage()
{
    return LMCaseDocumentController::tr(
        "Error reading image file.  The file may be corrupt or has an unsupported format.");
}

// The photo of the file turned upright by its EXIF orientation, a portrait padded to a square with bars
// left and right. A null image when it cannot be imported, with the text for the user.
QImage readUprightPhoto(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = notALocalFileMessage();
        return {};
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = LMCaseDocumentController::tr("The file \"%1\" could not be opened.").arg(QFileInfo(path).fileName());
        return {};
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        *error = unreadableImageMessage();
        return {};
    }
    // The photo as it is stored: upright, and square when it is a portrait. It must stay within the pixel
    // limit of every image decoded here, which is checked before any pixel is.
    QSize upright = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        upright.transpose();
    const QSize stored = upright.width() < upright.height() ? QSize(upright.height(), upright.height()) : upright;
    if (!LibVellox::isWithinImagePixelLimit(stored)) {
        *error = LMCaseDocumentController::tr("The photo is too large to import (%1 × %2 pixels). Photos of up to "
                                              "%3 million pixels can be imported.")
                     .arg(upright.width())
                     .arg(upright.height())
                     .arg(LibVellox::maxImagePixels / 1'000'000);
        return {};
    }
    const bool isJpeg = reader.format() == "jpeg" || reader.format() == "jpg";
    QString decodeError;
    QImage image = LibVellox::decodeImage(reader, &decodeError);
    if (image.isNull()) {
        qCDebug(lmxLoggingCategory).noquote() << "Photo import: cannot read" << path << decodeError;
        *error = unreadableImageMessage();
        return {};
    }
    // A JPEG cut short decodes with grey rows and no error: it is refused before it replaces anything.
    if (isJpeg && !(file.seek(0) && LibVellox::isJpegStreamWhole(file))) {
        *error = LMCaseDocumentController::tr("The photo file is incomplete: it ends before the whole photo. It "
                                              "may have been cut short while it was copied or downloaded.");
        return {};
    }
    if (double(image.width()) / double(image.height()) < 1.0) {
        QImage square(image.height(), image.height(), QImage::Format_RGB32);
        if (square.isNull()) {
            *error = LMCaseDocumentController::tr("There is not enough memory to import this photo.");
            return {};
        }
        square.fill(portraitPaddingColour);
        QPainter painter(&square);
        painter.drawImage((image.height() - image.width()) / 2, 0, image);
        painter.end();
        image = square;
    }
    return image;
}

// The file's EXIF block with its orientation set to 1 (the pixels are stored upright), little-endian, as
// libexif writes it (beginning with the "Exif" header); empty when the file has none.
QByteArray uprightExifBlock(const QString &path)
{
    ExifData *data = exif_data_new_from_file(QFile::encodeName(path).constData());
    if (!data) {
        qCDebug(lmxLoggingCategory).noquote() << "The file " << path << " doesn't contain exif data";
        return {};
    }
    const ExifByteOrder order = exif_data_get_byte_order(data);
    for (int ifd = EXIF_IFD_0; ifd < EXIF_IFD_COUNT; ++ifd) {
        ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION);
        if (!entry)
            continue;
        // An entry that does not hold a short value cannot be written in place.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2)
            exif_set_short(entry->data, order, 1);
        else
            exif_content_remove_entry(data->ifd[ifd], entry);
        break;
    }
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    QByteArray block(reinterpret_cast<const char *>(bytes), bytes ? qsizetype(size) : 0);
    std::free(bytes);
    exif_data_free(data);
    return block;
}

// The photo's tiles were cut from the photo it replaces, or that was deleted: they are made again when a
// photo is next shown there.
void dropTileCache(const QString &photoPath)
{
    if (!LibVellox::TextureCacheCoordinator::removeCacheForPhoto(photoPath))
        qCWarning(lmxLoggingCategory).noquote() << "Cannot remove the tile cache of a replaced or deleted photo";
}

} // namespace

void LMCaseDocumentController::connectPhotoImportAndLandmarks()
{
    connect(&m_photoImportWatcher, &QFutureWatcherBase::finished, this,
        [this] { onImportOperationFinished(m_photoImportGeneration); });
    connect(&m_featureDetector, &FirebaseFeatureDetector::detectionStarted, this,
        &LMCaseDocumentController::faceLandmarksDetectionStarted);
    connect(&m_featureDetector, &FirebaseFeatureDetector::detectionFinished, this,
        &LMCaseDocumentController::faceLandmarksDetectionReady);
    connect(&m_featureDetector, &FirebaseFeatureDetector::detectionFailed, this,
        &LMCaseDocumentController::faceLandmarksDetectionFailed);
}

bool LMCaseDocumentController::refusePhotoChange(int tag)
{
    if (!m_activeCase)
        return true;
    if (m_activeCase->isSampleCase() || !m_activeCase->sampleId().isEmpty()) {
        emit photoReadFailed(
            tr("Cannot change sample case photos.  Please start a new case to import your new patient images."));
        return true;
    }
    if (m_activeCase->readOnly()) {
        emit photoReadFailed(tr("This case can no longer be changed. It may have been deleted on another device."));
        return true;
    }
    if (!isPhotoSlot(tag) || m_activeCase->localCasePhotoPath(RequiredImageType(tag)).isEmpty()) {
        qCWarning(lmxLoggingCategory) << "Photo change refused: no photo slot" << tag;
        emit photoReadFailed(tr("This photo slot does not exist in the case."));
        return true;
    }
    return false;
}

void LMCaseDocumentController::importPhotoForActiveCase(int tag, const QString &path)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (refusePhotoChange(tag))
        return;
    const std::shared_ptr<LMCaseFile> caseFile = m_activeCase;
    const quint64 generation = ++m_photoImportGeneration;
    m_photoImportQueue.clear();
    m_photoImportStepsDone = 0;
    m_photoImportInProgress = true;
    m_photoImportStepsTotal = isFaceSlot(tag) ? 5 : 4;

    // A receiver of the signals below may start another import, which then replaces this one.
    const auto superseded = [this, generation] { return generation != m_photoImportGeneration; };
    const QString localPath = localPathOf(path);
    emit photoImportStarted(QUrl::fromLocalFile(localPath));
    if (superseded())
        return;
    QString error;
    const QImage photo = readUprightPhoto(localPath, &error);
    if (photo.isNull()) {
        failPhotoImport(error);
        return;
    }
    const QByteArray exif = uprightExifBlock(localPath);
    dropTileCache(caseFile->localCasePhotoPath(RequiredImageType(tag)));
    advancePhotoImportStep();
    if (superseded())
        return;
    if (tag == RequiredFrontal) {
        ++m_frontalPhotoGeneration;
        forgetFrontalFaceSetup(*caseFile);
    }
    if (isFaceSlot(tag)) {
        advancePhotoImportStep();
        if (superseded())
            return;
        requestFaceLandmarks(photo, tag, caseFile->id());
        if (superseded())
            return;
    }
    advancePhotoImportStep();
    if (superseded())
        return;

    const QFuture<void> stored = caseFile->setCasePhoto(photo, exif, RequiredImageType(tag));
    const std::weak_ptr<LMCaseFile> importedInto = caseFile;
    const QString fileName = QFileInfo(localPath).fileName();
    PhotoImportOperation storing;
    storing.generation = generation;
    storing.start = [stored] { return stored; };
    storing.finish = [this, tag, importedInto, fileName, generation] {
        if (const std::shared_ptr<LMCaseFile> caseFile = importedInto.lock(); caseFile && caseFile == m_activeCase) {
            if (tag == RequiredRetracted)
                emit activeCaseHasRetractedPhotoChanged();
            else if (tag == RequiredFrontal)
                emit activeCaseHasMainPhotoChanged();
        }
        // A receiver of those signals may have started another import, which replaced this one's queue.
        if (generation == m_photoImportGeneration)
            m_photoImportQueue.append(photoThumbnailOperation(tag, importedInto, fileName, generation));
    };
    m_photoImportQueue.append(storing);
    startNextImportOperation(generation);
}

LMCaseDocumentController::PhotoImportOperation LMCaseDocumentController::photoThumbnailOperation(
    int tag, const std::weak_ptr<LMCaseFile> &importedInto, const QString &fileName, quint64 generation)
{
    PhotoImportOperation thumbnail;
    thumbnail.generation = generation;
    thumbnail.start = [this, tag, importedInto] {
        advancePhotoImportStep();
        const std::shared_ptr<LMCaseFile> caseFile = importedInto.lock();
        return caseFile == m_activeCase ? updateThumbnail(caseFile, tag) : QtFuture::makeReadyFuture();
    };
    thumbnail.finish = [this, tag, importedInto, fileName, generation] {
        // A case closed, or replaced by another, while the import ran is left alone.
        std::shared_ptr<LMCaseFile> caseFile = importedInto.lock();
        if (caseFile != m_activeCase)
            caseFile.reset();
        if (caseFile && m_galleryModel)
            m_galleryModel->updateCaseThumbnailUrl(caseFile->id());
        advancePhotoImportStep();
        emit photoImportComplete();
        // Unless a receiver has started another import already.
        if (generation == m_photoImportGeneration)
            m_photoImportInProgress = false;
        if (caseFile) {
            // Written before the save, so that it holds them.
            caseFile->setPhotoDescription(tag, fileName);
            caseFile->refreshPhotoSetState(tag);
            if (!caseFile->readOnly())
                caseFile->save(false);
        }
        emit photoImportDone(tag);
    };
    return thumbnail;
}

void LMCaseDocumentController::failPhotoImport(const QString &message)
{
    m_photoImportInProgress = false;
    m_photoImportStepsDone = 0;
    m_photoImportStepsTotal = 0;
    m_photoImportQueue.clear();
    emit photoReadFailed(message);
}

void LMCaseDocumentController::forgetFrontalFaceSetup(LMCaseFile &caseFile)
{
    // The landmarks asked for the new photo replace these when they come; a set-up made meanwhile stands
    // on none of the old photo's.
    caseFile.setFrontalFaceData(FaceData());
    caseFile.calibrationInfo()->clearFaceSetup(caseFile.localCasePhotoPath(RequiredFrontal));
    caseFile.markCalibrationChanged();
    // The new photo's set-up is asked for until it is done, over a restart too, and the designs made so far
    // wait for it to be moved onto the new face.
    caseFile.setFaceSetupDue(true);
    caseFile.markDesignsOnEarlierFrontal();
}

void LMCaseDocumentController::startNextImportOperation(quint64 generation)
{
    if (generation != m_photoImportGeneration)
        return;
    if (m_photoImportQueue.isEmpty()) {
        emit photoImportComplete();
        return;
    }
    if (m_photoImportQueue.constFirst().started)
        return;
    m_photoImportQueue.first().started = true;
    const std::function<QFuture<void>()> start = m_photoImportQueue.constFirst().start;
    const QFuture<void> future = start();
    // Its receivers may have started another import meanwhile, which replaced this one's queue.
    if (generation != m_photoImportGeneration)
        return;
    m_photoImportQueue.first().future = future;
    if (future.isFinished()) {
        QMetaObject::invokeMethod(
            this, [this, generation] { onImportOperationFinished(generation); }, Qt::QueuedConnection);
    } else {
        m_photoImportWatcher.setFuture(future);
    }
}

void LMCaseDocumentController::onImportOperationFinished(quint64 generation)
{
    // Only the running import's first operation ends, and only once its own work has finished: a report of
    // an earlier import, or of a future watched before, finds another operation there.
    if (generation != m_photoImportGeneration || m_photoImportQueue.isEmpty())
        return;
    const PhotoImportOperation &running = m_photoImportQueue.constFirst();
    if (running.generation != generation || !running.started || !running.future.isFinished())
        return;
    const PhotoImportOperation finished = m_photoImportQueue.takeFirst();
    finished.finish();
    QMetaObject::invokeMethod(
        this, [this, generation] { startNextImportOperation(generation); }, Qt::QueuedConnection);
}

void LMCaseDocumentController::advancePhotoImportStep()
{
    ++m_photoImportStepsDone;
    emit photoImportProgress(m_photoImportStepsDone, m_photoImportStepsTotal);
}

void LMCaseDocumentController::rotatePhotoForActiveCase(int tag, int direction)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (refusePhotoChange(tag))
        return;
    const QString path = m_activeCase->localCasePhotoPath(RequiredImageType(tag));
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = m_activeCase->calibrationInfo();
    const int current = calibration->baseOrientation(path);
    const int turned = direction < 0 ? (current > 0 ? current - 1 : 3) : (current < 3 ? current + 1 : 0);
    calibration->setBaseOrientation(turned, path);
    m_activeCase->markCalibrationChanged();
    updateThumbnailForActiveCase(tag);
}

QFuture<void> LMCaseDocumentController::updateThumbnailForActiveCase(int tag)
{
    Q_ASSERT(thread() == QThread::currentThread());
    return updateThumbnail(m_activeCase, tag);
}

QFuture<void> LMCaseDocumentController::updateThumbnail(const std::shared_ptr<LMCaseFile> &caseFile, int tag)
{
    if (!caseFile)
        return QtFuture::makeReadyFuture();
    return lmBindContinuation(
        this, caseFile->updateThumbnailForRequiredImage(RequiredImageType(tag), QSize(-1, -1)), [](const QImage &) {});
}

void LMCaseDocumentController::deletePhotoForActiveCase(int tag)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (refusePhotoChange(tag))
        return;
    const std::shared_ptr<LMCaseFile> caseFile = m_activeCase;
    if (tag == RequiredFrontal) {
        ++m_frontalPhotoGeneration;
        forgetFrontalFaceSetup(*caseFile);
    }
    caseFile->setPhotoDescription(tag, QString());
    const QString photoPath = caseFile->localCasePhotoPath(RequiredImageType(tag));
    // The store removes the photo with its thumbnail and processing image; its tiles are the engine's.
    lmBindContinuation(this, caseFile->removeCasePhoto(RequiredImageType(tag)), [this, caseFile, tag, photoPath] {
        dropTileCache(photoPath);
        caseFile->refreshPhotoSetState(tag);
        // The photo tests read the disk: the page reads them again.
        if (caseFile == m_activeCase && tag == RequiredFrontal)
            emit activeCaseHasMainPhotoChanged();
        else if (caseFile == m_activeCase && tag == RequiredRetracted)
            emit activeCaseHasRetractedPhotoChanged();
    });
}

namespace {

// The photo slots of a case: the fixed ones, and the user's photos its model lists.
QList<int> photoTagsOf(const LMCaseFile &caseFile)
{
    QList<int> tags { RequiredFrontal, RequiredRetracted, RequiredOcclusal, Required12OClock, OptionalLeftProfile,
        OptionalRightProfile };
    if (const std::shared_ptr<CasePhotosModel> model = caseFile.photosModel()) {
        for (const std::shared_ptr<CasePhotoEntry> &photo : model->photos()) {
            if (!tags.contains(photo->imageTag()))
                tags.append(photo->imageTag());
        }
    }
    return tags;
}

// The case folder's files that show a slot: its photo, and the thumbnail made from it, which another
// device sends after the photo (a later pull may bring it alone).
QString photoFilePath(int tag)
{
    return QStringLiteral("requiredImages/") + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(tag));
}

QString thumbnailFilePath(int tag)
{
    return QStringLiteral("thumbnails/") + LMAbstractCaseDataProvider::photoFileName(RequiredImageType(tag));
}

} // namespace

void LMCaseDocumentController::pullActiveCaseChanges()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // An open that waits for its own pull uses the synchroniser; it brings the files itself.
    if (!m_activeCase || m_activeCaseStore != CaseStore::Cloud || m_activeCase->isSampleCase() || !m_caseSynchronizer
        || !m_pendingOpenCaseId.isEmpty())
        return;
    const QString id = m_activeCase->id();
    if (m_activePullCaseId == id) {
        m_activePullAgain = true;
        return;
    }
    qint64 from = CaseAssetSynchronizer::readLastSyncedSequence(CaseGalleryModel::rootPath(), id);
    const auto remembered = m_lastSyncedSequences.constFind(id);
    if (remembered != m_lastSyncedSequences.constEnd())
        from = std::max(from, remembered.value());
    // Without a marker the pull would be a first one, which keeps every local file: nothing to show.
    if (from < 0)
        return;
    const QDir folder(caseFolderPath(id));
    m_activePullDigests.clear();
    for (const int tag : photoTagsOf(*m_activeCase)) {
        for (const QString &file : { photoFilePath(tag), thumbnailFilePath(tag) })
            m_activePullDigests.insert(file, CaseAssetSynchronizer::contentDigestOf(folder.filePath(file)));
    }
    m_caseSynchronizer->setLocalCasePath(caseFolderPath(id));
    m_caseSynchronizer->setRemoteBasePath(QStringLiteral("lmx_cases/%1/%2").arg(LMCloudSession::currentUserId(), id));
    qCDebug(lmxLoggingCategory) << "Pulling the open case's changes from sequence" << from;
    m_activePullAgain = false;
    if (m_caseSynchronizer->beginSync(from))
        m_activePullCaseId = id;
}

void LMCaseDocumentController::finishActiveCasePull(const QString &caseId, std::optional<qint64> sequenceId)
{
    m_activePullCaseId.clear();
    if (sequenceId) {
        m_lastSyncedSequences.insert(caseId, std::max(m_lastSyncedSequences.value(caseId, -1), *sequenceId));
        if (*sequenceId > CaseAssetSynchronizer::readLastSyncedSequence(CaseGalleryModel::rootPath(), caseId))
            CaseAssetSynchronizer::writeLastSyncedSequence(CaseGalleryModel::rootPath(), caseId, *sequenceId);
    }
    const std::shared_ptr<LMCaseFile> caseFile = m_activeCase;
    if (!caseFile || caseFile->id() != caseId)
        return;
    // Even a failed pull may have brought some files. Only what the pull itself wrote counts, and only
    // where that differs from what the slot held when it began (the pull also brings back this device's
    // own sends) and is still there (an import here may have replaced it since): the program's own
    // photos and thumbnails are no change from elsewhere.
    const QHash<QString, QString> before = std::exchange(m_activePullDigests, {});
    const QHash<QString, QString> written
        = m_caseSynchronizer ? m_caseSynchronizer->writtenFiles() : QHash<QString, QString>();
    const QDir folder(caseFolderPath(caseId));
    const auto broughtFromElsewhere = [&](const QString &file) {
        const auto brought = written.constFind(file);
        return brought != written.constEnd() && brought.value() != before.value(file)
            && CaseAssetSynchronizer::contentDigestOf(folder.filePath(file)) == brought.value();
    };
    for (const int tag : photoTagsOf(*caseFile)) {
        const bool photoChanged = broughtFromElsewhere(photoFilePath(tag));
        if (!photoChanged && !broughtFromElsewhere(thumbnailFilePath(tag)))
            continue;
        qCDebug(lmxLoggingCategory) << "Photo changed on another device:" << tag
                                    << "photo file replaced:" << photoChanged;
        // A thumbnail that came alone leaves the photo as it was: its tiles, and the landmarks asked for it,
        // still hold.
        if (photoChanged) {
            dropTileCache(caseFile->localCasePhotoPath(RequiredImageType(tag)));
            if (tag == RequiredFrontal)
                ++m_frontalPhotoGeneration;
        }
        caseFile->photoChangedElsewhere(tag, photoChanged);
        if (!photoChanged)
            continue;
        if (tag == RequiredFrontal)
            emit activeCaseHasMainPhotoChanged();
        else if (tag == RequiredRetracted)
            emit activeCaseHasRetractedPhotoChanged();
    }
    if (std::exchange(m_activePullAgain, false))
        pullActiveCaseChanges();
}
