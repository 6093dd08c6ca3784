// The case's photos: slot state, thumbnails and their cache, photo export and teeth texture paths.

#include "case/LMCaseFile.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/CpuPool.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseDataError.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "platform/ExceptionDescription.h"
#include "platform/LMFutureBinding.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QTransform>
#include <QtConcurrent>

namespace {

// Photo file names reach the case from QML image addresses: only a plain name inside the case's photo
// folder is looked up.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar::Null);
}

template<typename T> QFuture<T> withoutProvider(const QString &caseId)
{
    return QtFuture::makeExceptionalFuture<T>(LMCaseDataError(QStringLiteral("Case has no data provider: ") + caseId));
}

// Reads the photo no larger than the bound ((-1, -1) for the default thumbnail size) and turns it by
// the photo's base orientation in quarter turns.
QImage renderThumbnail(const QString &path, const QSize &size, int orientation)
{
    QImage image = LMLocalFileCaseDataProvider::readScaledImage(path, size);
    if (!image.isNull() && orientation != 0)
        image = image.transformed(QTransform().rotate(orientation * 90.0), Qt::FastTransformation);
    return image;
}

} // namespace

QFuture<QImage> LMCaseFile::thumbnailForPhoto(const QString &filename, const QSize &requestedSize)
{
    if (!isPlainFileName(filename))
        return QtFuture::makeReadyFuture(QImage());
    QMutexLocker lock(&m_sharedMutex);
    const auto cached = m_thumbnailFutures.constFind(filename);
    if (cached != m_thumbnailFutures.constEnd())
        return *cached;
    if (!m_caseDataProvider)
        return QtFuture::makeReadyFuture(QImage());
    // A stored thumbnail is turned by the photo's base orientation already (updateThumbnailForRequiredImage
    // renders it so, and the gallery shows it as it is): it is read without turning it again.
    const QFuture<QImage> thumbnail = m_caseDataProvider->thumbnailForCasePhoto(filename, nullptr, requestedSize);
    m_thumbnailFutures.insert(filename, thumbnail);
    return thumbnail;
}

QFuture<QImage> LMCaseFile::thumbnailForPhoto(const QString &filename)
{
    return thumbnailForPhoto(filename, QSize(-1, -1));
}

QFuture<QImage> LMCaseFile::thumbnailForRequiredImage(RequiredImageType imageType, const QSize &)
{
    return thumbnailForPhoto(LMAbstractCaseDataProvider::photoFileName(imageType), QSize(-1, -1));
}

QFuture<QImage> LMCaseFile::thumbnailForRequiredImage(RequiredImageType imageType)
{
    return thumbnailForRequiredImage(imageType, QSize(-1, -1));
}

QFuture<QImage> LMCaseFile::updateThumbnailForRequiredImage(RequiredImageType imageType, const QSize &size)
{
    const QString path = localCasePhotoPath(imageType);
    const int orientation = m_calibrationInfo->baseOrientation(path);
    const QString fileName = LMAbstractCaseDataProvider::photoFileName(imageType);
    dropThumbnail(fileName);

    const QFuture<QImage> rendered
        = QtConcurrent::run(cpuPool(), [size, path, orientation] { return renderThumbnail(path, size, orientation); });
    // Stored before the future finishes; a case gone meanwhile stores nothing and ends it cancelled.
    const QFuture<QImage> stored = lmBindContinuation(this, rendered, [this, imageType](const QImage &image) {
        if (image.isNull() || !m_caseDataProvider) {
            if (image.isNull())
                qCDebug(lmxLoggingCategory) << "Thumbnail image data is null";
            return QtFuture::makeReadyFuture(image);
        }
        return m_caseDataProvider->setThumbnailForCasePhoto(image, imageType).then([image] { return image; });
    }).unwrap();

    // A child of the case: when the case goes first, so does the watcher, and nothing below runs.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, imageType, fileName] {
        const QFuture<QImage> finished = watcher->future();
        if (!finished.isCanceled() && finished.resultCount() > 0) {
            const QImage thumbnail = finished.result();
            if (thumbnail.isNull()) {
                dropThumbnail(fileName);
            } else {
                QMutexLocker lock(&m_sharedMutex);
                m_thumbnailFutures.insert(fileName, QtFuture::makeReadyFuture(thumbnail));
            }
        }
        m_photosModel->refreshPhoto(imageType);
        emit thumbnailChanged(imageType);
        watcher->deleteLater();
    });
    watcher->setFuture(stored);
    return stored;
}

QFuture<void> LMCaseFile::setCasePhoto(const QImage &image, const QByteArray &exifData, RequiredImageType imageType)
{
    dropThumbnail(LMAbstractCaseDataProvider::photoFileName(imageType));
    if (!m_caseDataProvider)
        return withoutProvider<void>(id());
    return m_caseDataProvider->setCasePhoto(image, exifData, imageType);
}

QFuture<void> LMCaseFile::removeCasePhoto(RequiredImageType imageType)
{
    if (imageType >= firstUserPhotoTag)
        m_photosModel->removeRows(m_photosModel->rowOfTag(imageType), 1);
    markChanged();
    dropThumbnail(LMAbstractCaseDataProvider::photoFileName(imageType));
    if (!m_caseDataProvider)
        return withoutProvider<void>(id());
    return m_caseDataProvider->removeCasePhoto(imageType);
}

QString LMCaseFile::localCasePhotoPath(RequiredImageType imageType) const
{
    return m_caseDataProvider ? m_caseDataProvider->localCasePhotoPath(imageType) : QString();
}

void LMCaseFile::refreshPhotoSetState(int tag)
{
    const QString path = localCasePhotoPath(RequiredImageType(tag));
    writePhotoSlot(tag, !path.isEmpty() && QFile::exists(path), CasePhotosModel::IsPhotoSetRole);
}

void LMCaseFile::photoChangedElsewhere(int tag, bool photoReplaced)
{
    dropThumbnail(LMAbstractCaseDataProvider::photoFileName(RequiredImageType(tag)));
    refreshPhotoSetState(tag);
    m_photosModel->refreshPhoto(tag);
    emit thumbnailChanged(tag);
    if (photoReplaced)
        emit photoReplacedElsewhere(tag);
}

void LMCaseFile::setPhotoDescription(int tag, const QString &description)
{
    writePhotoSlot(tag, description, CasePhotosModel::DescriptionRole);
}

QFuture<void> LMCaseFile::exportPhotos(const QString &folder)
{
    if (!m_caseDataProvider)
        return withoutProvider<void>(id());
    QList<std::pair<QString, QString>> copies;
    for (const auto &entry : m_photosModel->photos()) {
        const QString source = m_caseDataProvider->localCasePhotoPath(RequiredImageType(entry->imageTag()));
        copies.append({ source, QDir(folder).filePath(QFileInfo(source).fileName()) });
    }
    // A slot without a photo, or a file already at the destination, is skipped: QFile::copy overwrites
    // nothing.
    return QtConcurrent::run([copies] {
        for (const auto &[source, destination] : copies)
            QFile::copy(source, destination);
    });
}

QString LMCaseFile::teethTextureLocalPath(const QString &sceneId)
{
    if (!m_caseDataProvider)
        return QString();
    QFuture<QString> path = m_caseDataProvider->teethTextureLocalPath(QUuid::fromString(sceneId));
    try {
        path.waitForFinished();
    } catch (...) {
        qCWarning(lmxLoggingCategory) << "teethTextureLocalPath"
                                      << "failed:" << describeException(std::current_exception()).toString();
        return QString();
    }
    return !path.isCanceled() && path.resultCount() > 0 ? path.result() : QString();
}

void LMCaseFile::writePhotoSlot(int tag, const QVariant &value, int role)
{
    // The model announces a written row with dataChanged, which marks the case changed; a slot its views
    // do not show (unset while unset photos are skipped) has no row to announce.
    const quint64 marksBefore = m_changeMarks;
    if (m_photosModel->setSlotData(m_photosModel->rowOfTag(tag), value, role) && m_changeMarks == marksBefore)
        markChanged();
}

void LMCaseFile::dropThumbnail(const QString &fileName)
{
    QMutexLocker lock(&m_sharedMutex);
    m_thumbnailFutures.remove(fileName);
}
