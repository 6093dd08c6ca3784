#pragma once

#include <QFuture>
#include <QImage>
#include <QStringList>

#include <chrono>

// What the QML image providers share: the placeholder picture and the bounded wait for an image that
// another thread produces. The providers answer on the engine's image-loading thread; a wait there ends
// after the wait limit or once the shutdown has begun, so a frame that never comes or an engine torn down
// meanwhile cannot hold that thread.
namespace LMImageProviderSupport {

// The segments of a request id read as an encoded address, split at every "/" (empty ones kept).
QStringList encodedSegments(const QString &id);

// ":/Gallery/galleryThumbnailPlaceholder.png".
QImage placeholder();

// How long a provider waits for a thumbnail or snapshot. Safe to call from any thread.
std::chrono::milliseconds waitLimit();
void setWaitLimit(std::chrono::milliseconds limit);

enum class WaitOutcome { Finished, TimedOut, ShuttingDown };

// Blocks until the future has finished, the wait limit has passed or the shutdown flag is set.
WaitOutcome waitUntilFinished(const QFuture<QImage> &future);

// The future's first result. `fallback` when it was cancelled, has no result, throws (logged as
// "<label> failed: <exception>") or did not finish within the limit.
QImage waitForImage(const QFuture<QImage> &future, const QImage &fallback, const char *label);

} // namespace LMImageProviderSupport
