#include "case/LMGalleryRoot.h"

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
