#include "base/HeapTrim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LibVellox {

namespace {

std::atomic<int> trimDelayMs { 1000 };
std::atomic<std::uint64_t> trimsRun { 0 };

// The last request's time and whether a timer is armed for it.
std::mutex requestMutex;
QElapsedTimer sinceStart;
qint64 lastRequestMs = 0;
bool timerArmed = false;

void runTrim()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++trimsRun;
}

// On the application's thread: trims once the delay has passed since the last request, else waits for the
// rest of it.
void checkQuiet()
{
    qint64 remaining = 0;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        remaining = lastRequestMs + trimDelayMs.load() - sinceStart.elapsed();
        if (remaining <= 0)
            timerArmed = false;
    }
    if (remaining > 0) {
        QTimer::singleShot(int(remaining), QCoreApplication::instance(), &checkQuiet);
        return;
    }
    QThreadPool::globalInstance()->start(&runTrim);
}

} // namespace

void requestHeapTrim()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        if (!sinceStart.isValid())
            sinceStart.start();
        lastRequestMs = sinceStart.elapsed();
        if (timerArmed)
            return;
        timerArmed = true;
    }
    QMetaObject::invokeMethod(
        application, [] { QTimer::singleShot(trimDelayMs.load(), QCoreApplication::instance(), &checkQuiet); },
        Qt::QueuedConnection);
}

bool mapLargeBlocksSeparately()
{
#if defined(__GLIBC__)
    // A bound set by hand is one glibc never moves.
    return mallopt(M_MMAP_THRESHOLD, mapSeparatelyFrom) == 1;
#else
    return false;
#endif
}

void setHeapTrimDelay(int milliseconds)
{
    trimDelayMs = std::max(0, milliseconds);
}

std::uint64_t heapTrimCount()
{
    return trimsRun.load();
}

} // namespace LibVellox
