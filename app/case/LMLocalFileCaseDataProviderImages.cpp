// The image side of the local case store: photos with their EXIF blocks, thumbnails, processing images
// and the teeth texture folders.
#include "case/LMLocalFileCaseDataProvider.h"

#include "case/AtomicFileReplacement.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseDataKeys.h"
#include "case/LMLocalCaseTasks.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include "platform/LMExifOrientation.h"

#include <algorithm>
#include <memory>

using LMLocalCaseTasks::runLocked;
using LMLocalCaseTasks::runUnlocked;

namespace {

const QString requiredImagesFolder = QStringLiteral("requiredImages");
const QString thumbnailsFolder = QStringLiteral("thumbnails");
const QString teethTexturesFolder = QStringLiteral("teethTextures");
constexpr int processingImageSide = 1200;
constexpr int defaultThumbnailSide = 256;
constexpr qint64 copyChunkSize = 1 << 20;

// Photos may come from read-only sources; the store must be able to replace and remove them.
bool makeOwnerReadWritable(const QString &path)
{
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString exifPathOf(const QString &photoPath)
{
    return photoPath.left(photoPath.size() - 3) + QStringLiteral("exf");
}

// Clockwise quarter turns about the image's centre.
QImage turnedByQuarterTurns(const QImage &image, int quarterTurns)
{
    if (quarterTurns == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(quarterTurns * 90.0), Qt::FastTransformation);
}

// Replaces the file with the encoded image, in the format its suffix names at the writer's default
// quality; the image as stored, or a null image when it could not be stored.
QImage storeImage(const QString &path, const QImage &image)
{
    AtomicFileReplacement file(path);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!file.open() || !image.save(file.device(), format.constData()) || !file.commit()) {
        qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Error writing image file %1").arg(path);
        return {};
    }
    return image;
}

// The photo decoded to fit 1200 x 1200 (enlarged or reduced), turned by its base orientation, stored.
QImage makeProcessingImage(
    const QString &sourcePath, const QString &targetPath, const LMCaseCalibrationInfo *calibration)
{
    QImageReader reader(sourcePath);
    QImage image;
    if (reader.canRead()) {
        reader.setScaledSize(reader.size().scaled(processingImageSide, processingImageSide, Qt::KeepAspectRatio));
        image = reader.read();
    }
    if (image.isNull()) {
        qCDebug(lmxLoggingCategory).noquote()
            << QStringLiteral("Error reading image file %1.  %2").arg(sourcePath, reader.errorString());
        return {};
    }
    if (calibration)
        image = turnedByQuarterTurns(image, calibration->baseOrientation(sourcePath));
    return storeImage(targetPath, image);
}

bool enterOrMake(QDir &dir, const QString &name)
{
    return dir.cd(name) || (dir.mkdir(name) && dir.cd(name));
}

} // namespace

QImage LMLocalFileCaseDataProvider::readScaledImage(const QString &path, const QSize &maxSize)
{
    QImageReader reader(path);
    if (path.isEmpty() || !reader.canRead()) {
        qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Cannot read image data from ") + path;
        return {};
    }
    const QSize target = maxSize == QSize(-1, -1) ? QSize(defaultThumbnailSide, defaultThumbnailSide) : maxSize;
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const float factor
            = std::min(float(target.width()) / float(size.width()), float(target.height()) / float(size.height()));
        if (factor < 1)
            reader.setScaledSize(QSize(int(float(size.width()) * factor), int(float(size.height()) * factor)));
    }
    return reader.read();
}

QImage LMLocalFileCaseDataProvider::readOrientedImage(const QString &path, const QSize &maxSize)
{
    const QImage image = readScaledImage(path, maxSize);
    if (image.isNull())
        return image;
    int degrees = 0;
    bool mirrored = false;
    switch (jpegExifOrientation(path)) {
    case 2:
        mirrored = true;
        break;
    case 3:
        degrees = 180;
        break;
    case 4:
        degrees = 180;
        mirrored = true;
        break;
    case 5:
        degrees = 90;
        mirrored = true;
        break;
    case 6:
        degrees = 90;
        break;
    case 7:
        degrees = -90;
        mirrored = true;
        break;
    case 8:
        degrees = -90;
        break;
    default:
        break;
    }
    QImage oriented = degrees ? image.transformed(QTransform().rotate(degrees), Qt::FastTransformation) : image;
    return mirrored ? oriented.mirrored(true, false) : oriented;
}

QString LMLocalFileCaseDataProvider::localCasePhotoPath(RequiredImageType type) const
{
    return m_folder->path() + requiredImagesFolder + QLatin1Char('/') + photoFileName(type);
}

QString LMLocalFileCaseDataProvider::localThumbnailPath(const QString &fileName) const
{
    if (fileName.isEmpty())
        return {};
    return m_folder->path() + thumbnailsFolder + QLatin1Char('/') + fileName;
}

QString LMLocalFileCaseDataProvider::photoPathForWriting(RequiredImageType type) const
{
    const QString folder = subfolderPath(requiredImagesFolder);
    if (!QDir().mkpath(folder))
        qCDebug(lmxLoggingCategory) << "Error crating required image folder";
    return QDir(folder).filePath(photoFileName(type));
}

QString LMLocalFileCaseDataProvider::sceneThumbnailPath(const QUuid &sceneId) const
{
    return QDir(makeSubfolder(thumbnailsFolder))
        .filePath(QStringLiteral("%1.jpg").arg(sceneId.toString(QUuid::WithBraces)));
}

QString LMLocalFileCaseDataProvider::processingImagePath(RequiredImageType type) const
{
    return QDir(makeSubfolder(LMCaseDataKeys::photoIntermediatesFolder)).filePath(photoFileName(type));
}

QFuture<void> LMLocalFileCaseDataProvider::setCasePhoto(
    const QImage &image, const QByteArray &exif, RequiredImageType type)
{
    const QString photoPath = photoPathForWriting(type);
    return runLocked(m_folder, [image, exif, photoPath](LMLocalCaseFolder &) {
        // Both files are written whole before either replaces its old one: a failure keeps the old pair.
        makeOwnerReadWritable(photoPath);
        AtomicFileReplacement photo(photoPath);
        if (!photo.open() || !image.save(photo.device(), "JPG", 100))
            throw LMCaseDataError(QStringLiteral("Cannot write photo file: ") + photoPath);
        std::unique_ptr<AtomicFileReplacement> exifFile;
        if (!exif.isEmpty()) {
            exifFile = std::make_unique<AtomicFileReplacement>(exifPathOf(photoPath));
            makeOwnerReadWritable(exifFile->path());
            if (!exifFile->open() || !exifFile->write(exif))
                throw LMCaseDataError(QStringLiteral("Cannot write file: ") + exifFile->path());
        }
        if (!photo.commit())
            throw LMCaseDataError(QStringLiteral("Cannot write photo file: ") + photoPath);
        makeOwnerReadWritable(photoPath);
        if (exifFile) {
            if (!exifFile->commit())
                throw LMCaseDataError(QStringLiteral("Cannot write file: ") + exifFile->path());
            makeOwnerReadWritable(exifFile->path());
        } else if (const QString oldExif = exifPathOf(photoPath);
                   QFileInfo(oldExif).isFile() && !QFile::remove(oldExif)) {
            // The block of the replaced photo would describe the new one.
            qCWarning(lmxLoggingCategory).noquote() << "Cannot remove the EXIF block of the replaced photo:" << oldExif;
        }
    });
}

QFuture<void> LMLocalFileCaseDataProvider::setCasePhoto(const QString &sourcePath, RequiredImageType type)
{
    const QString photoPath = photoPathForWriting(type);
    return runLocked(m_folder, [sourcePath, photoPath](LMLocalCaseFolder &) {
        const auto copyFailed
            = [&] { return LMCaseDataError(QStringLiteral("Cannot copy from %1 to %2").arg(sourcePath, photoPath)); };
        makeOwnerReadWritable(photoPath);
        QFile source(sourcePath);
        AtomicFileReplacement target(photoPath);
        if (!source.open(QIODevice::ReadOnly) || !target.open())
            throw copyFailed();
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(copyChunkSize);
            if (source.error() != QFileDevice::NoError || !target.write(chunk))
                throw copyFailed();
        }
        if (!target.commit())
            throw copyFailed();
        if (!makeOwnerReadWritable(photoPath))
            qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Cannot set permissions for file: ") + photoPath;
    });
}

QFuture<void> LMLocalFileCaseDataProvider::removeCasePhoto(RequiredImageType type)
{
    const QString folder = subfolderPath(requiredImagesFolder);
    if (!QFileInfo(folder).isDir())
        return QFuture<void>();
    const QString photoPath = QDir(folder).filePath(photoFileName(type));
    return runLocked(m_folder, [photoPath](LMLocalCaseFolder &) {
        makeOwnerReadWritable(photoPath);
        if (QFileInfo::exists(photoPath))
            QFile::remove(photoPath);
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::casePhoto(RequiredImageType type)
{
    const QString photoPath = QDir(subfolderPath(requiredImagesFolder)).filePath(photoFileName(type));
    return runLocked(m_folder, [photoPath](LMLocalCaseFolder &) { return QImage(photoPath); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForScene(const QUuid &sceneId, const QSize &maxSize)
{
    const QString path = sceneThumbnailPath(sceneId);
    return runLocked(m_folder, [path, maxSize](LMLocalCaseFolder &) { return readScaledImage(path, maxSize); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(RequiredImageType type, const QSize &maxSize)
{
    return thumbnailForCasePhoto(photoFileName(type), maxSize);
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(const QString &fileName, const QSize &maxSize)
{
    const QString path = localThumbnailPath(fileName);
    return runLocked(m_folder, [path, maxSize](LMLocalCaseFolder &) { return readScaledImage(path, maxSize); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(
    const QString &fileName, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize)
{
    const QString path = localThumbnailPath(fileName);
    return runLocked(m_folder, [path, calibration, maxSize](LMLocalCaseFolder &) {
        const QImage image = readScaledImage(path, maxSize);
        return calibration ? turnedByQuarterTurns(image, calibration->baseOrientation(path)) : image;
    });
}

QFuture<void> LMLocalFileCaseDataProvider::setThumbnailForScene(const QImage &image, const QUuid &sceneId)
{
    const QString path = sceneThumbnailPath(sceneId);
    return runLocked(m_folder, [image, path](LMLocalCaseFolder &) { storeImage(path, image); });
}

QFuture<void> LMLocalFileCaseDataProvider::setThumbnailForCasePhoto(const QImage &image, RequiredImageType type)
{
    const QString path = QDir(makeSubfolder(thumbnailsFolder)).filePath(photoFileName(type));
    return runLocked(m_folder, [image, path](LMLocalCaseFolder &) { storeImage(path, image); });
}

QFuture<void> LMLocalFileCaseDataProvider::deleteThumbnailForScene(const QUuid &sceneId)
{
    const QString path = sceneThumbnailPath(sceneId);
    return runLocked(m_folder, [path](LMLocalCaseFolder &) {
        if (QFileInfo::exists(path))
            QFile::remove(path);
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::generateCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString source = localCasePhotoPath(type);
    const QString target = processingImagePath(type);
    return runLocked(m_folder, [source, target, calibration](LMLocalCaseFolder &) {
        return makeProcessingImage(source, target, calibration.get());
    });
}

// The two readers below make the processing image in their own task when it is missing; the mutex they
// hold orders that with the store's other work as a separate task would.
QFuture<QString> LMLocalFileCaseDataProvider::getCVProcessingImagePath(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString source = localCasePhotoPath(type);
    const QString target = processingImagePath(type);
    const std::weak_ptr<LMCaseCalibrationInfo> weakCalibration = calibration;
    return runLocked(m_folder, [source, target, weakCalibration](LMLocalCaseFolder &) {
        if (!QFileInfo::exists(target))
            makeProcessingImage(source, target, weakCalibration.lock().get());
        return target;
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::getCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString source = localCasePhotoPath(type);
    const QString target = processingImagePath(type);
    const std::weak_ptr<LMCaseCalibrationInfo> weakCalibration = calibration;
    return runLocked(m_folder, [source, target, weakCalibration](LMLocalCaseFolder &) {
        if (QFileInfo::exists(target))
            return QImage(target);
        return makeProcessingImage(source, target, weakCalibration.lock().get());
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::setCVProcessingImage(const QImage &image, RequiredImageType type)
{
    const QString target = processingImagePath(type);
    return runLocked(m_folder, [image, target](LMLocalCaseFolder &) {
        const QSize size = image.size().scaled(processingImageSide, processingImageSide, Qt::KeepAspectRatio);
        return storeImage(target, image.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation));
    });
}

QFuture<void> LMLocalFileCaseDataProvider::deleteCVProcessingImage(RequiredImageType type)
{
    const QString target = processingImagePath(type);
    return runUnlocked(m_folder, [target](LMLocalCaseFolder &) {
        if (QFileInfo::exists(target))
            QFile::remove(target);
    });
}

QFuture<QString> LMLocalFileCaseDataProvider::teethTextureLocalPath(const QUuid &id)
{
    return runLocked(m_folder, [id](LMLocalCaseFolder &folder) {
        QDir dir(folder.path());
        if (!enterOrMake(dir, teethTexturesFolder) || !enterOrMake(dir, id.toString(QUuid::WithBraces)))
            return QString();
        return dir.absolutePath();
    });
}

QFuture<QString> LMLocalFileCaseDataProvider::teethTextureLocalPath(const QUuid &id, int index, const QString &name)
{
    return runLocked(m_folder, [id, index, name](LMLocalCaseFolder &folder) {
        QDir dir(folder.path());
        if (!enterOrMake(dir, teethTexturesFolder) || !enterOrMake(dir, id.toString(QUuid::WithBraces))
            || !enterOrMake(dir, QString::number(index)))
            return QString();
        return dir.filePath(name + QStringLiteral(".jpg"));
    });
}
