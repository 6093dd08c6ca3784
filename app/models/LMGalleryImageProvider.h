#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>

// The "gallery" image provider: the front thumbnail of a gallery case, as "<case id>/<stamp>". Thumbnails
// fetched from the cloud are held in a cache of the 30 most recently used; others are read from the case's
// bundle in the gallery root folder on the thread that asks. One per process; the QML engine owns it once
// registered.
class LMGalleryImageProvider : public QQuickImageProvider
{
public:
    // The process-wide provider, made on the first call (again after one has been destroyed).
    static LMGalleryImageProvider *instance();

    ~LMGalleryImageProvider() override;

    // Keeps a copy of the case's thumbnail, replacing an older one of the same case.
    void insertThumbnail(const QString &caseId, const QImage &thumbnail);
    // Drops the copy of a deleted case's thumbnail from the provider, when there is one.
    static void forgetThumbnail(const QString &caseId);

    // The thumbnail, made smaller when it is larger than it needs to be to cover the requested size (an Image
    // that crops it to its own size); size receives the thumbnail's own size.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The size of the image scaled down, its shape kept, to the least that still covers the requested size;
    // the image's own size when it is that small already or when nothing is requested. A requested side of 0
    // or less leaves that side free.
    static QSize coveringSize(const QSize &imageSize, const QSize &requestedSize);

private:
    LMGalleryImageProvider();

    // Guards m_thumbnails.
    QMutex m_cacheMutex;
    // By the case id, UTF-8 and percent-encoded, as the ids of requests carry it.
    QCache<QString, QImage> m_thumbnails;
};
