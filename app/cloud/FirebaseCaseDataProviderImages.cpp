// The provider's images: photos with their EXIF blocks, the thumbnails of photos and scenes, and the
// photos' processing images. Written
// to the case folder first, then sent through the case's outbox and transfer queue; read from the case
// folder only.

#include "cloud/FirebaseCaseDataProvider.h"

#include "base/ImageDecoding.h"
#include "case/CpuPool.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataKeys.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <QTransform>

#include <memory>
#include <utility>

namespace {

// Folder names relative to the case folder. A photo and its thumbnail share one file name, so the
// folder alone tells them apart.
const QString requiredImagesFolder = QStringLiteral("requiredImages");
const QString thumbnailsFolder = QStringLiteral("thumbnails");
// The three qualities are on the JPEG scale of 0 to 100, where a higher number means a larger file
// with less loss.
constexpr int photoQuality = 85;
constexpr int thumbnailQuality = 80;
constexpr int processingQuality = 70;
// Longest side in pixels that a processing image may have, whichever way up it is.
constexpr int processingImageSide = 1200;

QString photoRelativePath(RequiredImageType type)
{
    return requiredImagesFolder + QLatin1Char('/') + LMAbstractCaseDataProvider::photoFileName(type);
}

QString exifRelativePath(RequiredImageType type)
{
    const QString photo = photoRelativePath(type);
    // Only the last three characters are cut and the dot stays, so "a.jpg" becomes "a.exf". This
    // relies on the photo's extension having exactly three letters.
    return photo.left(photo.size() - 3) + QStringLiteral("exf");
}

QString processingRelativePath(RequiredImageType type)
{
    return LMCaseDataKeys::photoIntermediatesFolder + QLatin1Char('/')
        + LMAbstractCaseDataProvider::photoFileName(type);
}

QString sceneThumbnailName(const QUuid &sceneId)
{
    // The braces are part of the file name. Storing, reading and deleting all build the name here,
    // so a change of format would leave thumbnails already written unfound.
    return sceneId.toString(QUuid::WithBraces) + QStringLiteral(".jpg");
}

QString thumbnailRelativePath(const QString &fileName)
{
    return thumbnailsFolder + QLatin1Char('/') + fileName;
}

// The work's result, computed on the worker pool.
template<typename T, typename Work> QFuture<T> onCpuPool(Work work)
{
    // A QPromise can be moved but not copied; holding it by shared pointer keeps the lambda
    // copyable and the promise alive until the work has run.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    cpuPool()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // An empty array stands for failure, which includes a null image. Callers test for it before
    // they write, so a failed encode does not replace a stored file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", quality))
        return {};
    return bytes;
}

// Negative dimensions ask for the image as stored.
bool isRequestedSize(const QSize &size)
{
    // One negative side is enough to skip scaling: QSize() is -1 x -1, and 200 x -1 is treated the
    // same way. Zero counts as requested.
    return size.width() >= 0 && size.height() >= 0;
}

QImage readThumbnail(const QString &path, const QSize &size)
{
    QImageReader reader(path);
    if (!reader.canRead())
        return {};
    // The reader is asked for exactly this size, whatever the aspect ratio. For a 400 x 300 file
    // and a size of 100 x 100 it is told 100 x 100, where the calibrated variant would fit the
    // image to 100 x 75.
    if (isRequestedSize(size))
        reader.setScaledSize(size);
    return LibVellox::decodeImage(reader);
}

QImage readCalibratedThumbnail(
    const QString &path, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &size)
{
    QImageReader reader(path);
    if (!reader.canRead())
        return {};
    QImage image = LibVellox::decodeImage(reader);
    if (image.isNull())
        return {};
    // The turn comes before the scaling, so the size applies to the upright image: 400 x 300 with
    // one quarter turn becomes 300 x 400, and fitted into 200 x 200 it is 150 x 200. Without
    // calibration the image keeps its stored orientation.
    if (calibration) {
        const int quarterTurns = calibration->baseOrientation(path);
        if (quarterTurns != 0)
            image = image.transformed(QTransform().rotate(quarterTurns * 90.0), Qt::FastTransformation);
    }
    if (isRequestedSize(size))
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage turnedByBaseOrientation(QImage image, const QString &photoPath, const LMCaseCalibrationInfo *calibration)
{
    // No calibration counts as zero turns. Right angles only move pixels to new places, so the
    // fast transformation loses no quality.
    const int quarterTurns = calibration ? calibration->baseOrientation(photoPath) : 0;
    if (quarterTurns == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(quarterTurns * 90.0), Qt::FastTransformation);
}

// The photo turned by its base orientation and reduced, never enlarged, to fit the processing size.
QImage makeProcessingImage(const QString &photoPath, const LMCaseCalibrationInfo *calibration)
{
    QImageReader reader(photoPath);
    const QImage image = turnedByBaseOrientation(LibVellox::decodeImage(reader), photoPath, calibration);
    // A null image measures 0 x 0 and leaves here still null, which generateCVProcessingImage
    // checks for. A 1000 x 800 photo is returned at full size, while 3000 x 4000 is reduced to 900
    // x 1200.
    if (image.width() <= processingImageSide && image.height() <= processingImageSide)
        return image;
    return image.scaled(processingImageSide, processingImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// An operation's future finishes also when the provider went before its continuation ran.
QFuture<void> finishedEvenIfDropped(QFuture<void> future)
{
    // Cancellation is turned into a normal finish, so a caller waiting on the future can't tell a
    // dropped operation from a completed one.
    return future.onCanceled([] {});
}

} // namespace

// Encodes on the worker pool, then hands the bytes to the store callback through a continuation
// bound to the provider. The callback does the writing; the relative path serves here only to
// prepare the folder and to word the warning.
QFuture<void> FirebaseCaseDataProvider::storeEncodedImage(
    const QImage &image, int quality, const QString &relativePath, std::function<QFuture<void>(QByteArray)> store)
{
    // The subfolder is made only inside a case folder that already exists, so storing an image
    // does not create a case folder as a side effect.
    if (caseFolderExists())
        makePrivateFolder(QFileInfo(localPath(relativePath)).absolutePath());
    // The image is captured by value. QImage shares its pixels until one side writes, so the copy
    // is cheap and later changes by the caller don't reach the worker.
    const QFuture<QByteArray> encoded = onCpuPool<QByteArray>([image, quality] { return encodeJpeg(image, quality); });
    return finishedEvenIfDropped(lmBindContinuation(
        this, encoded, [relativePath, store = std::move(store)](const QByteArray &bytes) -> QFuture<void> {
            // A failed encode ends in a finished future, not an error; the warning in the log is
            // the only sign of it.
            if (bytes.isEmpty()) {
                qCWarning(lmxLoggingCategory).noquote()
                    << "Image could not be encoded, nothing written:" << relativePath;
                return QtFuture::makeReadyFuture();
            }
            return store(bytes);
        }).unwrap());
}

QFuture<void> FirebaseCaseDataProvider::setCasePhoto(
    const QImage &image, const QByteArray &exif, RequiredImageType type)
{
    const QString photo = photoRelativePath(type);
    const QString sidecar = exifRelativePath(type);
    // The sidecar is dealt with inside the callback, after the encode has succeeded. If encoding
    // fails, the previous photo and its EXIF block both stay as they were.
    return storeEncodedImage(image, photoQuality, photo, [this, photo, sidecar, exif](const QByteArray &bytes) {
        QList<QFuture<void>> transfers { storeFile(photo, bytes) };
        // A photo without EXIF must not keep the block of the photo it replaces.
        if (!exif.isEmpty())
            transfers.append(storeFile(sidecar, exif));
        else if (QFileInfo::exists(localPath(sidecar)))
            transfers.append(deleteFile(sidecar));
        // Finishes once both transfers have. The empty continuation only reduces the list to a
        // void future; the outcome of the single transfers is not looked at.
        return QtFuture::whenAll(transfers.begin(), transfers.end()).then([](const QList<QFuture<void>> &) {});
    });
}

QFuture<void> FirebaseCaseDataProvider::setCasePhoto(const QString &sourcePath, RequiredImageType type)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        qCCritical(lmxLoggingCategory).noquote() << "Error opening source photo:" << sourcePath;
        return QtFuture::makeReadyFuture();
    }
    // The file's bytes are stored unchanged, without decoding or a second JPEG compression, so
    // photoQuality plays no part here.
    return storeFile(photoRelativePath(type), source.readAll());
}

QFuture<void> FirebaseCaseDataProvider::removeCasePhoto(RequiredImageType type)
{
    // Every copy made of the photo goes with it: its thumbnail and its processing image.
    QList<QFuture<void>> transfers { deleteFile(photoRelativePath(type)), deleteFile(exifRelativePath(type)),
        deleteFile(thumbnailRelativePath(photoFileName(type))), deleteCVProcessingImage(type) };
    return QtFuture::whenAll(transfers.begin(), transfers.end()).then([](const QList<QFuture<void>> &) {});
}

QString FirebaseCaseDataProvider::localCasePhotoPath(RequiredImageType type) const
{
    // Empty without a case folder. A path that is returned says nothing about whether the photo
    // exists.
    return hasCaseFolder() ? localPath(photoRelativePath(type)) : QString();
}

QFuture<QImage> FirebaseCaseDataProvider::casePhoto(RequiredImageType type)
{
    // The path is worked out before the work is queued, so the worker uses only its own copy of
    // the string and never touches the provider.
    const QString path = localCasePhotoPath(type);
    return onCpuPool<QImage>([path] { return path.isEmpty() ? QImage() : LibVellox::decodeImageFile(path); });
}

QString FirebaseCaseDataProvider::localThumbnailPath(const QString &fileName) const
{
    if (!hasCaseFolder())
        return {};
    const QString folder = localPath(thumbnailsFolder);
    // Asking for the path also creates the thumbnails folder, provided the case folder is there,
    // so a caller can write to the path at once.
    if (caseFolderExists())
        makePrivateFolder(folder);
    return QDir(folder).filePath(fileName);
}

QFuture<QImage> FirebaseCaseDataProvider::thumbnailForScene(const QUuid &sceneId, const QSize &size)
{
    return thumbnailForCasePhoto(sceneThumbnailName(sceneId), size);
}

QFuture<QImage> FirebaseCaseDataProvider::thumbnailForCasePhoto(RequiredImageType type, const QSize &size)
{
    return thumbnailForCasePhoto(photoFileName(type), size);
}

QFuture<QImage> FirebaseCaseDataProvider::thumbnailForCasePhoto(const QString &fileName, const QSize &size)
{
    // Without a case folder the path is empty; the reader then can't read it, and the result is a
    // null image.
    const QString path = hasCaseFolder() ? localPath(thumbnailRelativePath(fileName)) : QString();
    return onCpuPool<QImage>([path, size] { return readThumbnail(path, size); });
}

QFuture<QImage> FirebaseCaseDataProvider::thumbnailForCasePhoto(
    const QString &fileName, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &size)
{
    const QString path = hasCaseFolder() ? localPath(thumbnailRelativePath(fileName)) : QString();
    // Capturing the shared pointer keeps the calibration alive until the worker has asked it for
    // the orientation.
    return onCpuPool<QImage>([path, calibration, size] { return readCalibratedThumbnail(path, calibration, size); });
}

QFuture<void> FirebaseCaseDataProvider::setThumbnailForScene(const QImage &image, const QUuid &sceneId)
{
    const QString path = thumbnailRelativePath(sceneThumbnailName(sceneId));
    return storeEncodedImage(image, thumbnailQuality, path, [this, path](const QByteArray &bytes) {
        // Written and queued is enough: the upload goes on by itself.
        storeFile(path, bytes);
        return QtFuture::makeReadyFuture();
    });
}

QFuture<void> FirebaseCaseDataProvider::setThumbnailForCasePhoto(const QImage &image, RequiredImageType type)
{
    const QString path = thumbnailRelativePath(photoFileName(type));
    // The future of storeFile is passed on, so this one finishes with the transfer, unlike
    // setThumbnailForScene, which finishes without waiting for it.
    return storeEncodedImage(
        image, thumbnailQuality, path, [this, path](const QByteArray &bytes) { return storeFile(path, bytes); });
}

QFuture<void> FirebaseCaseDataProvider::deleteThumbnailForScene(const QUuid &sceneId)
{
    return deleteFile(sceneThumbnailPath(sceneId));
}

QString FirebaseCaseDataProvider::sceneThumbnailPath(const QUuid &sceneId)
{
    // Relative to the case folder, the form that storeFile and deleteFile are given, not a path
    // for opening the file directly.
    return thumbnailRelativePath(sceneThumbnailName(sceneId));
}

QString FirebaseCaseDataProvider::processingImagePath(RequiredImageType type) const
{
    if (!hasCaseFolder())
        return {};
    const QString path = localPath(processingRelativePath(type));
    // Creates the folder as a side effect, which setCVProcessingImage relies on. The file itself
    // may not exist yet.
    if (caseFolderExists())
        makePrivateFolder(QFileInfo(path).absolutePath());
    return path;
}

QFuture<QImage> FirebaseCaseDataProvider::generateCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    if (!hasCaseFolder())
        return QtFuture::makeReadyFuture(QImage());
    const QString photoPath = localCasePhotoPath(type);
    // The lambda owns a share of the calibration, so the raw pointer passed on stays valid for the
    // whole call.
    const QFuture<QImage> made
        = onCpuPool<QImage>([photoPath, calibration] { return makeProcessingImage(photoPath, calibration.get()); });
    const QString relativePath = processingRelativePath(type);
    return lmBindContinuation(this, made, [this, relativePath](const QImage &image) -> QFuture<QImage> {
        // A photo that is missing or can't be decoded gives a null image, and nothing is stored
        // for it.
        if (image.isNull())
            return QtFuture::makeReadyFuture(image);
        const QByteArray bytes = encodeJpeg(image, processingQuality);
        // The image is still good for the caller when only its encoding failed, so it is returned
        // without a file behind it.
        if (bytes.isEmpty()) {
            qCWarning(lmxLoggingCategory).noquote() << "Image could not be encoded, nothing written:" << relativePath;
            return QtFuture::makeReadyFuture(image);
        }
        // Returns the pixels as made, before JPEG loss; a later getCVProcessingImage decodes the
        // stored file instead.
        return storeFile(relativePath, bytes).then([image] { return image; });
    }).unwrap();
}

QFuture<QString> FirebaseCaseDataProvider::getCVProcessingImagePath(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString path = processingImagePath(type);
    // An existing file is returned as it is. The calibration matters only when the image is made,
    // so a changed orientation shows only after deleteCVProcessingImage has removed the old file.
    if (path.isEmpty() || QFileInfo::exists(path))
        return QtFuture::makeReadyFuture(path);
    return generateCVProcessingImage(type, calibration).then([path](const QImage &) { return path; });
}

QFuture<QImage> FirebaseCaseDataProvider::getCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString path = processingImagePath(type);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return generateCVProcessingImage(type, calibration);
    return onCpuPool<QImage>([path] { return LibVellox::decodeImageFile(path); });
}

QFuture<QImage> FirebaseCaseDataProvider::setCVProcessingImage(const QImage &image, RequiredImageType type)
{
    // Called only to create the folder; the returned path is not needed.
    processingImagePath(type);
    const QString relativePath = processingRelativePath(type);
    const QFuture<QByteArray> encoded = onCpuPool<QByteArray>([image] { return encodeJpeg(image, processingQuality); });
    // A null image means that nothing was stored, either because encoding failed or because the
    // provider was gone and the cancellation was turned into that result.
    return lmBindContinuation(this, encoded,
        [this, image, relativePath](const QByteArray &bytes) -> QFuture<QImage> {
            if (bytes.isEmpty()) {
                qCWarning(lmxLoggingCategory).noquote()
                    << "Image could not be encoded, nothing written:" << relativePath;
                return QtFuture::makeReadyFuture(QImage());
            }
            return storeFile(relativePath, bytes).then([image] { return image; });
        })
        .unwrap()
        .onCanceled([] { return QImage(); });
}

QFuture<void> FirebaseCaseDataProvider::deleteCVProcessingImage(RequiredImageType type)
{
    QList<QFuture<void>> transfers { deleteFile(processingRelativePath(type)) };
    // The type with value 0 has a second derived file under the same name in another folder, and
    // it has to go together with the processing image.
    if (type == RequiredImageType(0))
        transfers.append(deleteFile(QStringLiteral("facial_landmarks/") + photoFileName(type)));
    return QtFuture::whenAll(transfers.begin(), transfers.end()).then([](const QList<QFuture<void>> &) {});
}
