#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace lmtest {

// How often a wait looks at its condition when no event came meanwhile: a condition that another thread
// or process changes without posting anything here (a file written, a flag set) is seen this late.
inline constexpr int kUnannouncedLookMs = 10;

// Runs the event loop until `done` holds or `timeoutMs` have passed, and says whether it held; like
// QTest::qWaitFor, but it wakes as soon as an event comes (a reply, a queued signal, a timer) and looks
// at the condition then. QTest::qWaitFor sleeps 10 ms between its looks whatever came, which in a test
// that waits for hundreds of replies added up to seconds.
template<typename Predicate> [[nodiscard]] bool waitFor(Predicate done, int timeoutMs = 5000)
{
    // Not a single round of the event loop when the condition already holds: the round could post
    // events that end it again.
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.start(qBound(0, timeoutMs, kUnannouncedLookMs));
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Outside any event loop of its own, a deleteLater() would otherwise wait for the test's end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        if (left < look.interval())
            look.start(int(left));
    }
}

} // namespace lmtest
