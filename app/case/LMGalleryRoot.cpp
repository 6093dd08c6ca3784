/*
 * Keeps one folder path behind a read-write lock and builds the cases' paths from it on request,
 * so a path built after setPath uses the new folder.
 */
#include "case/LMGalleryRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace {

// galleryRootLock guards galleryRootPath.
QReadWriteLock galleryRootLock;
QString galleryRootPath;

} // namespace

QString LMGalleryRoot::path()
{
    QReadLocker lock(&galleryRootLock);
    return galleryRootPath;
}

void LMGalleryRoot::setPath(const QString &path)
{
    QWriteLocker lock(&galleryRootLock);
    galleryRootPath = path;
}

QString LMGalleryRoot::bundlePath(const QString &caseId)
{
    // cleanPath folds a doubled slash: "/g/" and "c1" give "/g/c1".
    return QDir::cleanPath(path() + QLatin1Char('/') + caseId);
}

bool LMGalleryRoot::hasBundle(const QString &caseId)
{
    return QFileInfo::exists(bundlePath(caseId));
}
