#include "models/LMImageProviderSupport.h"

#include "platform/ExceptionDescription.h"
#include "platform/LMLogging.h"
#include "platform/LMShutdownState.h"

#include <QDeadlineTimer>
#include <QLatin1String>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace LMImageProviderSupport {

namespace {

std::atomic<qint64> waitLimitMs { 10000 };

// How often a wait looks at the shutdown flag, which has no notification of its own.
constexpr std::chrono::milliseconds shutdownPollInterval(50);

// Woken by the future's continuation; shared with it, since the continuation may run after the wait
// has given up.
struct Completion
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void notify()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
    }
};

} // namespace

QStringList encodedSegments(const QString &id)
{
    return QUrl::fromEncoded(id.toLatin1(), QUrl::TolerantMode).toString(QUrl::RemoveScheme).split(QLatin1Char('/'));
}

QImage placeholder()
{
    static const QImage image(QStringLiteral(":/Gallery/galleryThumbnailPlaceholder.png"));
    return image;
}

std::chrono::milliseconds waitLimit()
{
    return std::chrono::milliseconds(waitLimitMs.load());
}

void setWaitLimit(std::chrono::milliseconds limit)
{
    waitLimitMs.store(limit.count());
}

WaitOutcome waitUntilFinished(const QFuture<QImage> &future)
{
    const auto completion = std::make_shared<Completion>();
    const auto notify = [completion] { completion->notify(); };
    // The continuation runs for results and exceptions, onCanceled for a cancelled future.
    QFuture<QImage>(future)
        .then(QtFuture::Launch::Sync, [notify](const QFuture<QImage> &) { notify(); })
        .onCanceled(notify);

    const QDeadlineTimer deadline(waitLimit().count());
    std::unique_lock lock(completion->mutex);
    while (!completion->done) {
        if (LMShutdownState::flag())
            return WaitOutcome::ShuttingDown;
        const std::chrono::milliseconds remaining(deadline.remainingTime());
        if (remaining.count() <= 0)
            return WaitOutcome::TimedOut;
        completion->finished.wait_for(lock, std::min(remaining, shutdownPollInterval));
    }
    return WaitOutcome::Finished;
}

QImage waitForImage(const QFuture<QImage> &future, const QImage &fallback, const char *label)
{
    try {
        const WaitOutcome outcome = waitUntilFinished(future);
        if (outcome != WaitOutcome::Finished) {
            qCWarning(lmxLoggingCategory)
                << label << (outcome == WaitOutcome::TimedOut ? "timed out" : "ended by the shutdown");
            return fallback;
        }
        // Rethrows what the work threw; a finished future returns at once.
        QFuture<QImage>(future).waitForFinished();
        if (future.isCanceled() || future.resultCount() == 0)
            return fallback;
        return future.resultAt(0);
    } catch (...) {
        qCWarning(lmxLoggingCategory).noquote()
            << label << "failed:" << describeException(std::current_exception()).toString();
        return fallback;
    }
}

} // namespace LMImageProviderSupport
