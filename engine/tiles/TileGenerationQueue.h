#pragma once

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace LibVellox {

class TextureCacheCoordinator;

// When the photos' tiles are cut. A generation starts at once, unless a photo is shown first (opening a
// case shows its frontal photo): while that photo is being tiled and a view still loads its tiles, the
// generations of the other photos wait, and so does the work the application puts behind it
// (whenShownFirstReady). The photo shown first starts at once, and so does a waiting photo that a view
// draws or whose tiles someone waits for.
//
// The wait ends once the shown photo's generation has finished and no view has reported it loading for
// the quiet period (also when no view ever shows it): then the waiting generations start together and
// the deferred work runs, each on its context's thread.
//
// Threads: any (scene loaders make coordinators on pool threads). The quiet period is timed on the
// application's thread, where the queue lives. mutex guards every member below it.
class TileGenerationQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultQuietPeriodMs = 500;
    // A monotonic clock in milliseconds.
    using Clock = qint64 (*)();

    static TileGenerationQueue &instance();

    // The photo of that path is shown first: the other photos' generations wait behind it.
    void showFirst(const QString &photoPath);
    // Runs the work on the context's thread once nothing waits for a photo shown first (at once, here,
    // when nothing does). Nothing runs when the context is gone by then.
    void whenShownFirstReady(QObject *context, std::function<void()> work);
    // Whether other photos wait behind a photo shown first.
    bool isHolding() const;
    void setQuietPeriod(int milliseconds);
    // Replaces the clock the quiet period is measured with; null restores the steady clock.
    void setClock(Clock clock);
    // Ends the wait when the quiet period has passed, else looks again when it will have. The queue's
    // timer calls it; so may anyone on the queue's thread.
    void reviewHold();

    // For the coordinators. submit starts the coordinator's generation now or later; shown tells that a
    // view draws its photo, still loading tiles or not; startNow runs a waiting generation at once;
    // withdraw forgets a coordinator that goes away and says whether its generation was still waiting.
    void submit(TextureCacheCoordinator *coordinator);
    void shown(TextureCacheCoordinator *coordinator, bool loading);
    void startNow(TextureCacheCoordinator *coordinator);
    bool withdraw(TextureCacheCoordinator *coordinator);

private:
    TileGenerationQueue();

    // With mutex held.
    void start(TextureCacheCoordinator *coordinator, bool foreground);
    bool takeWaiting(TextureCacheCoordinator *coordinator);
    void noteActivity();

    using Deferred = std::pair<QPointer<QObject>, std::function<void()>>;

    mutable QMutex mutex;
    bool m_holding = false;
    QSet<QString> m_foregroundPhotos;
    std::vector<QFuture<void>> m_foregroundGenerations;
    std::vector<TextureCacheCoordinator *> m_waiting;
    std::vector<Deferred> m_deferred;
    qint64 m_lastActivityMs = 0;
    int m_quietPeriodMs = defaultQuietPeriodMs;
    Clock m_clock = nullptr;
    bool m_checkQueued = false;
    bool m_timerArmed = false;
    QTimer m_quietTimer;
};

} // namespace LibVellox
