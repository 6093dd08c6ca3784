#include "EventLoopWait.h"
#include "platform/LMOwnedSingleShot.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Runs the event loop until a plain timer started after the owned one, with a longer delay, has fired.
void letALongerTimerFire(int delayMs)
{
    QTimer reference;
    reference.setSingleShot(true);
    QSignalSpy fired(&reference, &QTimer::timeout);
    reference.start(delayMs);
    ASSERT_TRUE(fired.wait(10000));
}

} // namespace

TEST(LMOwnedSingleShot, FiresOnceOnTheOwnersThreadAndLeavesNoTimerBehind)
{
    QObject owner;
    int calls = 0;
    lmOwnedSingleShot(&owner, 1, [&] { ++calls; });
    ASSERT_TRUE(lmtest::waitFor([&] { return calls == 1 && owner.findChildren<QTimer *>().isEmpty(); }, 10000));
    letALongerTimerFire(20);
    EXPECT_EQ(calls, 1);
}

TEST(LMOwnedSingleShot, NeverFiresOnceItsOwnerIsGone)
{
    int calls = 0;
    {
        QObject owner;
        lmOwnedSingleShot(&owner, 1, [&] { ++calls; });
    }
    letALongerTimerFire(20);
    EXPECT_EQ(calls, 0);
}

// An owner moved to another thread before its delay ends is called there, not from the thread that
// started the delay.
TEST(LMOwnedSingleShot, FollowsItsOwnerToAnotherThread)
{
    QThread worker;
    worker.start();
    auto *owner = new QObject;
    std::atomic<QThread *> calledOn = nullptr;
    lmOwnedSingleShot(owner, 20, [&] { calledOn = QThread::currentThread(); });
    owner->moveToThread(&worker);
    ASSERT_TRUE(lmtest::waitFor([&] { return calledOn.load() != nullptr; }, 10000));
    EXPECT_EQ(calledOn.load(), &worker);
    owner->deleteLater();
    worker.quit();
    worker.wait();
}

// An owner moved to a thread that runs no events (a process that stopped) is never called.
TEST(LMOwnedSingleShot, StaysSilentOnAThreadThatRunsNoEvents)
{
    QThread idle;
    auto *owner = new QObject;
    std::atomic<int> calls = 0;
    lmOwnedSingleShot(owner, 1, [&] { ++calls; });
    owner->moveToThread(&idle);
    letALongerTimerFire(30);
    EXPECT_EQ(calls, 0);

    // The owner goes on its own thread once that thread runs, in the event queued behind the one through
    // which Qt hands the timer over (only that thread delivers it): both come before any timer can fire.
    QMetaObject::invokeMethod(
        owner,
        [owner] {
            delete owner;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    idle.start();
    ASSERT_TRUE(idle.wait(10000));
    EXPECT_EQ(calls, 0);
}
