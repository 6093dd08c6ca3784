// The image side of the local case store: photos with their EXIF blocks, thumbnails, processing images
// and the teeth texture folders.
#include "case/LMLocalFileCaseDataProvider.h"

#include "base/ImageDecoding.h"
#include "case/AtomicFileReplacement.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseDataKeys.h"
#include "case/LMLocalCaseTasks.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include "platform/LMExifOrientation.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

using LMLocalCaseTasks::runLocked;
using LMLocalCaseTasks::runUnlocked;

namespace {

// These three names and LMCaseDataKeys::photoIntermediatesFolder are part of the layout on disk.
// Changing one would hide the files that existing cases already hold under the old name.
const QString requiredImagesFolder = QStringLiteral("requiredImages");
const QString thumbnailsFolder = QStringLiteral("thumbnails");
const QString teethTexturesFolder = QStringLiteral("teethTextures");
// The longer side of a processing image. makeProcessingImage and setCVProcessingImage both fit to
// this square and keep the aspect ratio: 4000 x 3000 becomes 1200 x 900, and 600 x 400 grows to
// 1200 x 800.
constexpr int processingImageSide = 1200;
constexpr int defaultThumbnailSide = 256;
constexpr qint64 copyChunkSize = 1 << 20;

// Photos may come from read-only sources; the store must be able to replace and remove them. Never
// through a link: the permissions would change on whatever it leads to.
bool makeOwnerReadWritable(const QString &path)
{
    struct stat status;
    // lstat describes the link itself where stat would follow it. A missing file also ends here
    // with false, which is normal for a slot's first photo, so the calls made before a write
    // ignore the result.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    // The owner's bits are added to the present ones, so the group and other permissions stay as
    // they were.
    return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString exifPathOf(const QString &photoPath)
{
    // Swaps the last three characters, so the photo's suffix must have exactly three letters:
    // "a.jpg" gives "a.exf", while "a.jpeg" would give "a.jexf".
    return photoPath.left(photoPath.size() - 3) + QStringLiteral("exf");
}

// Clockwise quarter turns about the image's centre.
QImage turnedByQuarterTurns(const QImage &image, int quarterTurns)
{
    if (quarterTurns == 0 || image.isNull())
        return image;
    // Qt's y axis points down, so a positive angle turns clockwise: one turn makes 256 x 128 into
    // 128 x 256. Quarter turns only move whole pixels, so the fast mode loses nothing.
    return image.transformed(QTransform().rotate(quarterTurns * 90.0), Qt::FastTransformation);
}

void warnOfLink(const QString &path)
{
    qCWarning(lmxLoggingCategory).noquote() << "Case bundle holds a symbolic link; refused:" << path;
}

// The size to decode an image of the stored size at; an invalid size decodes it whole.
using ScaledSizeOf = std::function<QSize(const QSize &stored)>;

// Decodes the image file (never through a link in its place) within the pixel limit, at the size
// scaledSize gives. A null image when it cannot be read, with the reason in *error.
QImage decodeFileUnlessLink(const QString &path, const ScaledSizeOf &scaledSize, QString *error)
{
    QFile file;
    bool isLink = false;
    // isLink tells the two failures apart: a refused link has no file error to report, so it gets
    // its own text.
    if (path.isEmpty() || !LMLocalCaseFolder::openUnlessLink(file, path, &isLink)) {
        *error = isLink ? QStringLiteral("the file is a symbolic link") : file.errorString();
        return {};
    }
    // The reader works on the already opened file instead of the path, so what is decoded is what
    // the link check let through. The file is declared first and so outlives the reader.
    QImageReader reader(&file);
    if (!reader.canRead()) {
        *error = reader.errorString();
        return {};
    }
    // An empty function, which casePhoto and getCVProcessingImage pass as nullptr, means full
    // size. The scaled size has to be set before decoding, because the reader applies it while it
    // reads.
    if (scaledSize) {
        const QSize size = scaledSize(reader.size());
        if (size.isValid())
            reader.setScaledSize(size);
    }
    return LibVellox::decodeImage(reader, error);
}

// The same for a file of the case folder: a path through a link is refused.
QImage decodeCaseImage(
    const LMLocalCaseFolder &folder, const QString &path, const ScaledSizeOf &scaledSize, QString *error)
{
    // This looks at the path as a whole, folders included; the open in decodeFileUnlessLink then
    // guards the file itself.
    if (!folder.isFreeOfLinks(path)) {
        warnOfLink(path);
        *error = QStringLiteral("the path holds a symbolic link");
        return {};
    }
    return decodeFileUnlessLink(path, scaledSize, error);
}

// Replaces the file with the encoded image, in the format its suffix names at the writer's default
// quality; the image as stored, or a null image when it could not be stored.
QImage storeImage(const LMLocalCaseFolder &folder, const QString &path, const QImage &image)
{
    if (!folder.isFreeOfLinks(path)) {
        warnOfLink(path);
        return {};
    }
    AtomicFileReplacement file(path);
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    // The order of the three steps matters: commit is reached only after the whole image was
    // encoded, so a failed open or save leaves the earlier file in place. A null image fails in
    // save and therefore never replaces anything.
    if (!file.open() || !image.save(file.device(), format.constData()) || !file.commit()) {
        qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Error writing image file %1").arg(path);
        return {};
    }
    // This is the image passed in, not one read back, so for a JPEG it lacks the losses that a
    // later read of the file will show.
    return image;
}

// Removes the file when it exists; nothing is removed through a link.
void removeCaseFile(const LMLocalCaseFolder &folder, const QString &path)
{
    if (!folder.isFreeOfLinks(path)) {
        warnOfLink(path);
        return;
    }
    // A missing file counts as done, and a failed removal is not reported, so callers cannot tell
    // from here whether the file is gone.
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

// The photo decoded to fit 1200 x 1200 (enlarged or reduced), turned by its base orientation, stored.
QImage makeProcessingImage(const LMLocalCaseFolder &folder, const QString &sourcePath, const QString &targetPath,
    const LMCaseCalibrationInfo *calibration)
{
    QString error;
    QImage image = decodeCaseImage(
        folder, sourcePath,
        [](const QSize &stored) {
            return stored.scaled(processingImageSide, processingImageSide, Qt::KeepAspectRatio);
        },
        &error);
    if (image.isNull()) {
        qCDebug(lmxLoggingCategory).noquote()
            << QStringLiteral("Error reading image file %1.  %2").arg(sourcePath, error);
        return {};
    }
    // The turn comes after the fit, which is harmless because the target is a square: 1200 x 900
    // turned once is 900 x 1200 and still fits. The turn is stored with the pixels, so later
    // readers of the processing image must not apply it again.
    if (calibration)
        image = turnedByQuarterTurns(image, calibration->baseOrientation(sourcePath));
    return storeImage(folder, targetPath, image);
}

// A scaled read of a file of the case folder (see readScaledImage).
QImage readScaledCaseImage(const LMLocalCaseFolder &folder, const QString &path, const QSize &maxSize)
{
    if (!folder.isFreeOfLinks(path)) {
        warnOfLink(path);
        return {};
    }
    return LMLocalFileCaseDataProvider::readScaledImage(path, maxSize);
}

// Never into a link.
bool enterOrMake(QDir &dir, const QString &name)
{
    // On success dir has moved into the folder, so calls can be chained to walk down one level at
    // a time with each level checked for a link before it is entered. A missing entry makes lstat
    // fail and goes on to be created.
    const QString path = dir.filePath(name);
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        warnOfLink(path);
        return false;
    }
    // An existing folder is entered and a missing one is made first. Both end in
    // makePrivateFolder, so folders that were there before get the same treatment as new ones.
    return (dir.cd(name) || (dir.mkdir(name, ownerOnlyFolderPermissions) && dir.cd(name)))
        && makePrivateFolder(dir.path());
}

} // namespace

QImage LMLocalFileCaseDataProvider::readScaledImage(const QString &path, const QSize &maxSize)
{
    // Only exactly (-1, -1) selects the default, which is also what a default-constructed QSize
    // holds.
    const QSize target = maxSize == QSize(-1, -1) ? QSize(defaultThumbnailSide, defaultThumbnailSide) : maxSize;
    QString error;
    const QImage image = decodeFileUnlessLink(
        path,
        [target](const QSize &size) {
            // Without a known stored size there is no factor to compute; the invalid result makes
            // the decoder read the image whole.
            if (!size.isValid() || size.isEmpty())
                return QSize();
            // The smaller of the two ratios makes both sides fit. For 1024 x 512 into 256 x 256
            // they are 0.25 and 0.5, so 0.25 gives 256 x 128. For 200 x 100 the smaller is 1.28,
            // so the image keeps its size.
            const float factor
                = std::min(float(target.width()) / float(size.width()), float(target.height()) / float(size.height()));
            // Never enlarged.
            return factor < 1 ? QSize(int(float(size.width()) * factor), int(float(size.height()) * factor)) : QSize();
        },
        &error);
    if (image.isNull())
        qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Cannot read image data from ") + path;
    return image;
}

QImage LMLocalFileCaseDataProvider::readOrientedImage(const QString &path, const QSize &maxSize)
{
    // maxSize bounds the image as stored, before the turn, so a quarter turn swaps the sides of
    // the result: 256 x 128 comes back as 128 x 256.
    const QImage image = readScaledImage(path, maxSize);
    if (image.isNull())
        return image;
    int degrees = 0;
    bool mirrored = false;
    // Each value becomes a turn followed by a left-right flip, and the order matters. For 5, the
    // pixel at (x, y) ends at (y, x), which is the required transposition; flipping first would
    // give the result of 7 instead. Value 1 and unknown values leave the image alone.
    switch (jpegExifOrientation(path)) {
    case 2:
        mirrored = true;
        break;
    case 3:
        degrees = 180;
        break;
    // A half turn followed by a left-right flip equals a top-bottom flip.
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
    return QDir(subfolderPath(requiredImagesFolder)).filePath(photoFileName(type));
}

QString LMLocalFileCaseDataProvider::localThumbnailPath(const QString &fileName) const
{
    // Without this check an empty name would yield the path of the thumbnails folder itself.
    if (fileName.isEmpty())
        return {};
    return QDir(subfolderPath(thumbnailsFolder)).filePath(fileName);
}

QString LMLocalFileCaseDataProvider::photoPathForWriting(RequiredImageType type) const
{
    const QString folder = subfolderPath(requiredImagesFolder);
    // A failure is only logged here because this runs in the caller's thread; the task that
    // follows cannot open its file then and reports the error through its future.
    if (!makePrivateFolder(folder))
        qCDebug(lmxLoggingCategory) << "Error crating required image folder";
    return QDir(folder).filePath(photoFileName(type));
}

QString LMLocalFileCaseDataProvider::sceneThumbnailPath(const QUuid &sceneId) const
{
    // The folder is made even when the caller only wants to read or delete. The jpg suffix is also
    // what makes storeImage encode a JPEG.
    return QDir(makeSubfolder(thumbnailsFolder))
        .filePath(QStringLiteral("%1.jpg").arg(sceneId.toString(QUuid::WithBraces)));
}

QString LMLocalFileCaseDataProvider::processingImagePath(RequiredImageType type) const
{
    return QDir(makeSubfolder(LMCaseDataKeys::photoIntermediatesFolder)).filePath(photoFileName(type));
}

// Only the photo and its EXIF block change. The slot's thumbnail and processing image stay, and
// getCVProcessingImage goes on returning the existing one, so a caller that changes the photo has
// to renew them as well.
QFuture<void> LMLocalFileCaseDataProvider::setCasePhoto(
    const QImage &image, const QByteArray &exif, RequiredImageType type)
{
    const QString photoPath = photoPathForWriting(type);
    return runLocked(m_folder, [image, exif, photoPath](LMLocalCaseFolder &folder) {
        const QString exifPath = exifPathOf(photoPath);
        folder.refuseLinks(photoPath);
        folder.refuseLinks(exifPath);
        // Both files are written whole before either replaces its old one: a failure keeps the old pair.
        makeOwnerReadWritable(photoPath);
        AtomicFileReplacement photo(photoPath);
        if (!photo.open() || !image.save(photo.device(), "JPG", 100))
            throw LMCaseDataError(QStringLiteral("Cannot write photo file: ") + photoPath);
        // Stays null when no EXIF data was given; the steps after the photo's commit use that to
        // choose between replacing the old block and removing it.
        std::unique_ptr<AtomicFileReplacement> exifFile;
        if (!exif.isEmpty()) {
            exifFile = std::make_unique<AtomicFileReplacement>(exifPath);
            makeOwnerReadWritable(exifPath);
            if (!exifFile->open() || !exifFile->write(exif))
                throw LMCaseDataError(QStringLiteral("Cannot write file: ") + exifPath);
        }
        if (!photo.commit())
            throw LMCaseDataError(QStringLiteral("Cannot write photo file: ") + photoPath);
        // The replacement is a new file with permissions of its own, so those set on the old one
        // do not carry over.
        makeOwnerReadWritable(photoPath);
        if (exifFile) {
            if (!exifFile->commit())
                throw LMCaseDataError(QStringLiteral("Cannot write file: ") + exifPath);
            makeOwnerReadWritable(exifPath);
        } else if (QFileInfo(exifPath).isFile() && !QFile::remove(exifPath)) {
            // The block of the replaced photo would describe the new one.
            qCWarning(lmxLoggingCategory).noquote()
                << "Cannot remove the EXIF block of the replaced photo:" << exifPath;
        }
    });
}

QFuture<void> LMLocalFileCaseDataProvider::setCasePhoto(const QString &sourcePath, RequiredImageType type)
{
    const QString photoPath = photoPathForWriting(type);
    return runLocked(m_folder, [sourcePath, photoPath](LMLocalCaseFolder &folder) {
        folder.refuseLinks(photoPath);
        // Builds the error without throwing it, so every failing step below can throw the same
        // message naming both paths.
        const auto copyFailed
            = [&] { return LMCaseDataError(QStringLiteral("Cannot copy from %1 to %2").arg(sourcePath, photoPath)); };
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            throw copyFailed();
        // A photo is replaced only by one that decodes whole: an empty, cut-off or foreign file keeps the old one.
        if (const QString problem = photoFileProblem(source); !problem.isEmpty())
            throw LMCaseDataError(QStringLiteral("Photo cannot be read: %1: %2").arg(sourcePath, problem));
        // The check above has read from this same file object; without going back to the start,
        // the copy would begin wherever the check stopped.
        if (!source.seek(0))
            throw copyFailed();
        makeOwnerReadWritable(photoPath);
        AtomicFileReplacement target(photoPath);
        if (!target.open())
            throw copyFailed();
        while (!source.atEnd()) {
            // Copying in pieces of 1 MiB keeps memory use flat: a 2.5 MiB photo takes three reads.
            // A failed read also returns a chunk, an empty or short one, so the error is checked
            // before the chunk is written.
            const QByteArray chunk = source.read(copyChunkSize);
            if (source.error() != QFileDevice::NoError || !target.write(chunk))
                throw copyFailed();
        }
        if (!target.commit())
            throw copyFailed();
        // The new photo is already in place, so this failure is logged and does not fail the
        // operation.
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
    // Every copy made of the photo goes with it: its EXIF block, its thumbnail and its processing image.
    const QStringList copies { exifPathOf(photoPath), localThumbnailPath(photoFileName(type)),
        QDir(subfolderPath(LMCaseDataKeys::photoIntermediatesFolder)).filePath(photoFileName(type)) };
    // The photo goes first: if it cannot be removed, the exception leaves its copies untouched
    // beside it. The copies are then removed as far as possible, without failing the task.
    return runLocked(m_folder, [photoPath, copies](LMLocalCaseFolder &folder) {
        folder.refuseLinks(photoPath);
        makeOwnerReadWritable(photoPath);
        if (QFileInfo::exists(photoPath) && !QFile::remove(photoPath))
            throw LMCaseDataError(QStringLiteral("Cannot remove the photo: ") + photoPath);
        for (const QString &copy : copies)
            removeCaseFile(folder, copy);
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::casePhoto(RequiredImageType type)
{
    const QString photoPath = QDir(subfolderPath(requiredImagesFolder)).filePath(photoFileName(type));
    return runLocked(m_folder, [photoPath](LMLocalCaseFolder &folder) {
        QString error;
        // The reason for a failure is dropped; the caller sees only a null image, for a missing
        // photo as for an unreadable one.
        return decodeCaseImage(folder, photoPath, nullptr, &error);
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForScene(const QUuid &sceneId, const QSize &maxSize)
{
    const QString path = sceneThumbnailPath(sceneId);
    return runLocked(
        m_folder, [path, maxSize](LMLocalCaseFolder &folder) { return readScaledCaseImage(folder, path, maxSize); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(RequiredImageType type, const QSize &maxSize)
{
    return thumbnailForCasePhoto(photoFileName(type), maxSize);
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(const QString &fileName, const QSize &maxSize)
{
    // Thumbnails are not made on demand: until setThumbnailForCasePhoto has stored one, the result
    // is a null image.
    const QString path = localThumbnailPath(fileName);
    return runLocked(
        m_folder, [path, maxSize](LMLocalCaseFolder &folder) { return readScaledCaseImage(folder, path, maxSize); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::thumbnailForCasePhoto(
    const QString &fileName, const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QSize &maxSize)
{
    const QString path = localThumbnailPath(fileName);
    return runLocked(m_folder, [path, calibration, maxSize](LMLocalCaseFolder &folder) {
        const QImage image = readScaledCaseImage(folder, path, maxSize);
        // The turn follows the scaling, so maxSize applies to the thumbnail as stored. The stored
        // file itself stays unturned.
        return calibration ? turnedByQuarterTurns(image, calibration->baseOrientation(path)) : image;
    });
}

QFuture<void> LMLocalFileCaseDataProvider::setThumbnailForScene(const QImage &image, const QUuid &sceneId)
{
    const QString path = sceneThumbnailPath(sceneId);
    // The result of storeImage is dropped, so the future finishes normally even when nothing was
    // stored; the log alone tells.
    return runLocked(m_folder, [image, path](LMLocalCaseFolder &folder) { storeImage(folder, path, image); });
}

QFuture<void> LMLocalFileCaseDataProvider::setThumbnailForCasePhoto(const QImage &image, RequiredImageType type)
{
    const QString path = QDir(makeSubfolder(thumbnailsFolder)).filePath(photoFileName(type));
    return runLocked(m_folder, [image, path](LMLocalCaseFolder &folder) { storeImage(folder, path, image); });
}

QFuture<void> LMLocalFileCaseDataProvider::deleteThumbnailForScene(const QUuid &sceneId)
{
    const QString path = sceneThumbnailPath(sceneId);
    return runLocked(m_folder, [path](LMLocalCaseFolder &folder) { removeCaseFile(folder, path); });
}

QFuture<QImage> LMLocalFileCaseDataProvider::generateCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString source = localCasePhotoPath(type);
    const QString target = processingImagePath(type);
    // Replaces an existing processing image without looking for one. The task shares ownership of
    // the calibration, so it is still there when the task gets its turn.
    return runLocked(m_folder, [source, target, calibration](LMLocalCaseFolder &folder) {
        return makeProcessingImage(folder, source, target, calibration.get());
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
    return runLocked(m_folder, [source, target, weakCalibration](LMLocalCaseFolder &folder) {
        // Checking and making happen under one lock, so of two waiting requests the second finds
        // the image of the first. The weak pointer does not keep the calibration alive: once it is
        // gone, the image is made unturned. The temporary from lock() lasts until the call
        // returns, which keeps the raw pointer valid.
        if (!LMLocalCaseFolder::entryExists(target))
            makeProcessingImage(folder, source, target, weakCalibration.lock().get());
        return target;
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::getCVProcessingImage(
    RequiredImageType type, const std::shared_ptr<LMCaseCalibrationInfo> &calibration)
{
    const QString source = localCasePhotoPath(type);
    const QString target = processingImagePath(type);
    const std::weak_ptr<LMCaseCalibrationInfo> weakCalibration = calibration;
    return runLocked(m_folder, [source, target, weakCalibration](LMLocalCaseFolder &folder) {
        // An existing image is returned as stored, without consulting the calibration, because its
        // turn was applied when it was made.
        if (LMLocalCaseFolder::entryExists(target)) {
            QString error;
            return decodeCaseImage(folder, target, nullptr, &error);
        }
        return makeProcessingImage(folder, source, target, weakCalibration.lock().get());
    });
}

QFuture<QImage> LMLocalFileCaseDataProvider::setCVProcessingImage(const QImage &image, RequiredImageType type)
{
    const QString target = processingImagePath(type);
    return runLocked(m_folder, [image, target](LMLocalCaseFolder &folder) {
        // No calibration is applied here, so the image must already be turned the way it is
        // wanted. It is enlarged or reduced to fit: 2400 x 1600 becomes 1200 x 800.
        const QSize size = image.size().scaled(processingImageSide, processingImageSide, Qt::KeepAspectRatio);
        return storeImage(folder, target, image.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation));
    });
}

QFuture<void> LMLocalFileCaseDataProvider::deleteCVProcessingImage(RequiredImageType type)
{
    const QString target = processingImagePath(type);
    // Does not wait for the store's other work, so a processing image being made at the same time
    // may still be put in place after this removal.
    return runUnlocked(m_folder, [target](LMLocalCaseFolder &folder) { removeCaseFile(folder, target); });
}

QFuture<QString> LMLocalFileCaseDataProvider::teethTextureLocalPath(const QUuid &id)
{
    return runLocked(m_folder, [id](LMLocalCaseFolder &folder) {
        QDir dir(folder.path());
        // The case folder is checked as a whole first; enterOrMake then checks each level below
        // it. An empty string reports any failure.
        if (!folder.isFreeOfLinks(folder.path()) || !enterOrMake(dir, teethTexturesFolder)
            || !enterOrMake(dir, id.toString(QUuid::WithBraces)))
            return QString();
        return dir.absolutePath();
    });
}

QFuture<QString> LMLocalFileCaseDataProvider::teethTextureLocalPath(const QUuid &id, int index, const QString &name)
{
    // The name becomes part of a file path, so it is checked before any folder is made. A refused
    // name gives a finished future with an empty string and starts no task.
    if (!isTeethTextureName(name)) {
        qCWarning(lmxLoggingCategory).noquote() << "Teeth texture name refused:" << name;
        return QtFuture::makeReadyFuture(QString());
    }
    return runLocked(m_folder, [id, index, name](LMLocalCaseFolder &folder) {
        QDir dir(folder.path());
        if (!folder.isFreeOfLinks(folder.path()) || !enterOrMake(dir, teethTexturesFolder)
            || !enterOrMake(dir, id.toString(QUuid::WithBraces)) || !enterOrMake(dir, QString::number(index)))
            return QString();
        // For index 3 and name "a" this is teethTextures/{id}/3/a.jpg. Only the folders are made;
        // the file may not exist yet. It is checked separately because enterOrMake covers folders
        // only.
        const QString path = dir.filePath(name + QStringLiteral(".jpg"));
        if (!folder.isFreeOfLinks(path)) {
            warnOfLink(path);
            return QString();
        }
        return path;
    });
}
