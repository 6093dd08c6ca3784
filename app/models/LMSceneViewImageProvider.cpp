#include "models/LMSceneViewImageProvider.h"

#include "models/LMImageProviderSupport.h"
#include "quick/VelloxItem.h"

#include <QMetaObject>
#include <QPointF>
#include <QPromise>

#include <atomic>
#include <memory>

namespace {

std::atomic<LMSceneViewImageProvider *> currentInstance { nullptr };

struct SnapshotRequest
{
    QPointF centre;
    QSize pixelSize;
    float zoom = 1.0f;
    float projectionScale = 1.0f;
    bool framedOnPhoto = false;
    int photoTag = 0;
};

int integerSegment(const QString &segment)
{
    bool isNumber = false;
    const int value = segment.toInt(&isNumber);
    return isNumber ? value : 0;
}

} // namespace

LMSceneViewImageProvider *LMSceneViewImageProvider::instance()
{
    LMSceneViewImageProvider *provider = currentInstance.load();
    if (!provider) {
        provider = new LMSceneViewImageProvider();
        currentInstance.store(provider);
    }
    return provider;
}

LMSceneViewImageProvider::LMSceneViewImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

LMSceneViewImageProvider::~LMSceneViewImageProvider()
{
    LMSceneViewImageProvider *self = this;
    currentInstance.compare_exchange_strong(self, nullptr);
}

void LMSceneViewImageProvider::setRenderItem(QObject *item)
{
    QMutexLocker lock(&m_itemMutex);
    m_renderItem = qobject_cast<VelloxItem *>(item);
}

QImage LMSceneViewImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList segments = LMImageProviderSupport::encodedSegments(id);
    QPointer<VelloxItem> item;
    {
        QMutexLocker lock(&m_itemMutex);
        item = m_renderItem;
    }
    QImage image = LMImageProviderSupport::placeholder();
    if (item && (segments.size() == 7 || segments.size() == 8)) {
        // The scale is read again on the item's thread, where the item lives.
        SnapshotRequest request;
        request.centre = QPointF(segments.at(2).toDouble(), segments.at(3).toDouble());
        request.zoom = float(segments.at(4).toDouble());
        request.projectionScale = float(segments.at(5).toDouble());
        request.framedOnPhoto = segments.size() == 8;
        request.photoTag = request.framedOnPhoto ? integerSegment(segments.at(6)) : 0;
        const int width = integerSegment(segments.at(0));
        const int height = integerSegment(segments.at(1));

        // The promise ends with the snapshot's own future, so the wait below covers the queued call and the
        // rendering both; a call dropped with its item ends it cancelled.
        auto started = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> startedFuture = started->future();
        started->start();
        QMetaObject::invokeMethod(
            item.data(),
            [item, request, width, height, started]() mutable {
                if (!item) {
                    started->finish();
                    return;
                }
                const float scale = item->contentScaleFactor();
                request.pixelSize = QSize(int(float(width) * scale), int(float(height) * scale));
                const QFuture<QImage> snapshot = request.framedOnPhoto
                    ? item->takeElementSnapshot(
                        request.centre, request.pixelSize, request.photoTag, request.zoom, request.projectionScale)
                    : item->takeSnapshot(request.centre, request.pixelSize, request.zoom, request.projectionScale);
                QFuture<QImage>(snapshot).then(QtFuture::Launch::Sync, [started](const QFuture<QImage> &done) {
                    if (done.resultCount() > 0 && !done.isCanceled())
                        started->addResult(done.resultAt(0));
                    started->finish();
                });
            },
            Qt::QueuedConnection);
        image = LMImageProviderSupport::waitForImage(startedFuture, image, "preview request");
    }
    if (size)
        *size = image.size();
    return image;
}
