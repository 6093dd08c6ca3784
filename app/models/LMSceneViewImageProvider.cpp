/*
 * Answers image requests by having a VelloxItem make a picture on its own thread while the
 * requesting thread waits. requestImage splits the id, tells the export form from the preview form
 * by its segments, and passes waitForItemImage a function that starts the matching snapshot. A
 * promise shared between the threads carries the result back. An id of another form, a missing
 * item, or a picture that fails or comes too late gives the placeholder.
 */
#include "models/LMSceneViewImageProvider.h"

#include "models/LMImageProviderSupport.h"
#include "quick/VelloxItem.h"

#include <QMetaObject>
#include <QPointF>
#include <QPromise>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Does not own the provider; the destructor clears it, so that instance can make a new one
// afterwards.
std::atomic<LMSceneViewImageProvider *> currentInstance { nullptr };

// The parsed form of a preview id. pixelSize stays unset until the item's thread has supplied the
// content scale; photoTag counts only when framedOnPhoto is set.
struct SnapshotRequest
{
    QPointF centre;
    QSize pixelSize;
    float zoom = 1.0f;
    float projectionScale = 1.0f;
    bool framedOnPhoto = false;
    int photoTag = 0;
};

// Starts the picture on the item's thread and waits for it within the providers' wait limit. The promise
// ends with the picture's own future, so the wait covers the queued call and the rendering both; a call
// dropped with its item ends it cancelled, and the placeholder is given.
QImage waitForItemImage(
    const QPointer<VelloxItem> &item, const char *what, std::function<QFuture<QImage>(VelloxItem &)> picture)
{
    // Shared because QPromise cannot be copied while the queued call and the continuation both
    // need it, and because they may still use it after the wait has given up.
    auto started = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> startedFuture = started->future();
    started->start();
    QMetaObject::invokeMethod(
        item.data(),
        [item, started, picture = std::move(picture)] {
            // Finishing without a result makes waitForImage return its fallback at once instead of
            // waiting out the limit.
            if (!item) {
                started->finish();
                return;
            }
            // The continuation takes the future itself, so it also runs when the rendering was
            // cancelled or threw; the promise is then finished without a result.
            picture(*item).then(QtFuture::Launch::Sync, [started](const QFuture<QImage> &done) {
                if (done.resultCount() > 0 && !done.isCanceled())
                    started->addResult(done.resultAt(0));
                started->finish();
            });
        },
        Qt::QueuedConnection);
    // Blocks the calling thread, which must not be the item's own: the queued call could not run
    // there until the wait had ended.
    return LMImageProviderSupport::waitForImage(startedFuture, LMImageProviderSupport::placeholder(), what);
}

int integerSegment(const QString &segment)
{
    // "640" gives 640, while "", "1.5" and "abc" give 0.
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
    // Clears the pointer only if it still names this provider, so that the entry of a different
    // one stays.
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
        // Only the pointer is copied under the lock; holding it during the wait would block
        // setRenderItem for as long as the snapshot takes.
        QMutexLocker lock(&m_itemMutex);
        item = m_renderItem;
    }
    QImage image = LMImageProviderSupport::placeholder();
    if (item && segments.size() == 5 && segments.at(0) == QLatin1String("export")) {
        const QSize pixelSize(integerSegment(segments.at(1)), integerSegment(segments.at(2)));
        QStringList effects;
        // Decoded before the split at commas, so "a%2Cb" gives two effects just as "a,b" does;
        // empty names are dropped.
        const QString effectList = QUrl::fromPercentEncoding(segments.at(3).toUtf8());
        if (effectList != QLatin1String("-"))
            effects = effectList.split(QLatin1Char(','), Qt::SkipEmptyParts);
        image = waitForItemImage(item, "export preview request", [pixelSize, effects](VelloxItem &view) {
            return view.takeExportSnapshot(pixelSize, effects);
        });
    } else if (item && (segments.size() == 7 || segments.size() == 8)) {
        SnapshotRequest request;
        request.centre = QPointF(segments.at(2).toDouble(), segments.at(3).toDouble());
        request.zoom = float(segments.at(4).toDouble());
        request.projectionScale = float(segments.at(5).toDouble());
        // With eight segments the seventh is the photo tag; with seven it is the stamp, which is
        // not read.
        request.framedOnPhoto = segments.size() == 8;
        request.photoTag = request.framedOnPhoto ? integerSegment(segments.at(6)) : 0;
        const int width = integerSegment(segments.at(0));
        const int height = integerSegment(segments.at(1));
        image = waitForItemImage(item, "preview request", [request, width, height](VelloxItem &view) mutable {
            // The scale is read on the item's thread, where the item lives.
            const float scale = view.contentScaleFactor();
            // At a scale of 1.5 a request of 201 by 100 becomes 301 by 150 pixels, as the fraction
            // is cut off.
            request.pixelSize = QSize(int(float(width) * scale), int(float(height) * scale));
            return request.framedOnPhoto
                ? view.takeElementSnapshot(
                    request.centre, request.pixelSize, request.photoTag, request.zoom, request.projectionScale)
                : view.takeSnapshot(request.centre, request.pixelSize, request.zoom, request.projectionScale);
        });
    }
    if (size)
        *size = image.size();
    return image;
}
