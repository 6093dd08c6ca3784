/*
 * Decides when each photo's tile generation may enter the thread pool, so that photos being shown
 * are cut ahead of background ones. Outside a hold a submitted coordinator starts at once; during
 * a hold only foreground photos start and the others wait in line. showFirst begins the hold,
 * activity prolongs it, and reviewHold ends it after a quiet period, releasing the waiting
 * generations and the deferred work. One mutex guards this state, and start, takeWaiting and
 * noteActivity expect their caller to hold it.
 */
#include "tiles/TileGenerationQueue.h"

#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace LibVellox {

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TileGenerationQueue &TileGenerationQueue::instance()
{
    // Never deleted, so a coordinator destroyed late in the shutdown can still withdraw.
    static TileGenerationQueue *queue = new TileGenerationQueue();
    return *queue;
}

TileGenerationQueue::TileGenerationQueue()
    : m_quietTimer(this)
{
    // The quiet timer needs a thread with an event loop; as a child of the queue it moves along.
    if (QCoreApplication *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        moveToThread(app->thread());
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &TileGenerationQueue::reviewHold);
    m_clock = &steadyMs;
}

void TileGenerationQueue::setClock(Clock clock)
{
    QMutexLocker locker(&mutex);
    m_clock = clock ? clock : &steadyMs;
}

void TileGenerationQueue::showFirst(const QString &photoPath)
{
    QMutexLocker locker(&mutex);
    const QString clean = QDir::cleanPath(photoPath);
    m_holding = true;
    m_foregroundPhotos.insert(clean);
    const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
        [&clean](TextureCacheCoordinator *coordinator) { return coordinator->photoPath() == clean; });
    if (waiting != m_waiting.end()) {
        TextureCacheCoordinator *coordinator = *waiting;
        m_waiting.erase(waiting);
        start(coordinator, true);
    }
    // Needed even when nothing was waiting: without a queued review the hold would never end.
    noteActivity();
}

void TileGenerationQueue::whenShownFirstReady(QObject *context, std::function<void()> work)
{
    {
        QMutexLocker locker(&mutex);
        if (m_holding) {
            m_deferred.emplace_back(context, std::move(work));
            return;
        }
    }
    // Runs on the calling thread with the mutex released, so the work may call the queue again.
    if (context)
        work();
}

bool TileGenerationQueue::isHolding() const
{
    QMutexLocker locker(&mutex);
    return m_holding;
}

void TileGenerationQueue::setQuietPeriod(int milliseconds)
{
    QMutexLocker locker(&mutex);
    // Applies from the next review; a timer already armed keeps its old interval.
    m_quietPeriodMs = std::max(0, milliseconds);
}

void TileGenerationQueue::submit(TextureCacheCoordinator *coordinator)
{
    QMutexLocker locker(&mutex);
    if (!m_holding) {
        start(coordinator, false);
        return;
    }
    if (m_foregroundPhotos.contains(coordinator->photoPath())) {
        start(coordinator, true);
        return;
    }
    m_waiting.push_back(coordinator);
}

void TileGenerationQueue::shown(TextureCacheCoordinator *coordinator, bool loading)
{
    QMutexLocker locker(&mutex);
    if (takeWaiting(coordinator)) {
        // A view draws it: it is no photo in the background any more.
        m_foregroundPhotos.insert(coordinator->photoPath());
        start(coordinator, true);
        return;
    }
    if (m_holding && loading && m_foregroundPhotos.contains(coordinator->photoPath()))
        noteActivity();
}

// Called before waiting on a generation's future, which could otherwise stay pending until the
// hold ends. It does not count as foreground, so it does not prolong the hold.
void TileGenerationQueue::startNow(TextureCacheCoordinator *coordinator)
{
    QMutexLocker locker(&mutex);
    if (takeWaiting(coordinator))
        start(coordinator, false);
}

// True means the queue will never run this generation, so the caller has to finish its promise or
// waiters block.
bool TileGenerationQueue::withdraw(TextureCacheCoordinator *coordinator)
{
    QMutexLocker locker(&mutex);
    return takeWaiting(coordinator);
}

void TileGenerationQueue::start(TextureCacheCoordinator *coordinator, bool foreground)
{
    coordinator->runGeneration();
    if (foreground) {
        // The future stays valid after the coordinator is deleted, unlike a pointer to it.
        m_foregroundGenerations.push_back(coordinator->generation());
        noteActivity();
    }
}

bool TileGenerationQueue::takeWaiting(TextureCacheCoordinator *coordinator)
{
    const auto found = std::find(m_waiting.begin(), m_waiting.end(), coordinator);
    if (found == m_waiting.end())
        return false;
    m_waiting.erase(found);
    return true;
}

void TileGenerationQueue::noteActivity()
{
    m_lastActivityMs = m_clock();
    // An armed timer looks at the time of the last activity when it fires.
    if (!m_holding || m_checkQueued || m_timerArmed)
        return;
    // The quiet period is timed on the queue's thread, whichever thread noted the activity.
    m_checkQueued = true;
    // Queued even on the queue's own thread, because reviewHold takes the mutex that is held here.
    QMetaObject::invokeMethod(this, &TileGenerationQueue::reviewHold, Qt::QueuedConnection);
}

void TileGenerationQueue::reviewHold()
{
    std::vector<Deferred> work;
    {
        QMutexLocker locker(&mutex);
        m_checkQueued = false;
        m_timerArmed = false;
        if (!m_holding)
            return;
        // A foreground generation still running keeps the others waiting.
        m_foregroundGenerations.erase(std::remove_if(m_foregroundGenerations.begin(), m_foregroundGenerations.end(),
                                          [](const QFuture<void> &generation) { return generation.isFinished(); }),
            m_foregroundGenerations.end());
        const qint64 now = m_clock();
        // Quiet time counts from the last review that saw a foreground generation running.
        if (!m_foregroundGenerations.empty())
            m_lastActivityMs = now;
        const qint64 quietFor = now - m_lastActivityMs;
        if (quietFor < m_quietPeriodMs) {
            // Waits only for the remainder: with a period of 500 ms and activity 200 ms ago, the
            // timer gets 300 ms.
            m_quietTimer.start(int(m_quietPeriodMs - quietFor));
            m_timerArmed = true;
            return;
        }
        m_holding = false;
        m_foregroundPhotos.clear();
        std::vector<TextureCacheCoordinator *> released;
        released.swap(m_waiting);
        for (TextureCacheCoordinator *coordinator : released)
            start(coordinator, false);
        // Taken out under the lock but run after it, so deferred work can call the queue.
        work.swap(m_deferred);
    }
    for (Deferred &deferred : work) {
        if (QObject *context = deferred.first.data())
            QMetaObject::invokeMethod(context, std::move(deferred.second));
    }
}

} // namespace LibVellox
