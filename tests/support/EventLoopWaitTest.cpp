#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Whatever the condition waits for is handed over the way the suites' conditions are: a call queued from
// another thread, a timer, or a flag another thread sets without telling this one.
TEST(EventLoopWaitTest, SeesTheConditionHoweverItComesTrue)
{
    struct Case
    {
        const char *name;
        // Makes `flag` true in a while, from wherever the case says; `looked` is released at each look at
        // the condition. Returns the thread it started, if any.
        std::function<QThread *(QObject *receiver, std::atomic<bool> &flag, QSemaphore &looked)> start;
    };
    const Case cases[] = {
        { "a call queued from another thread",
            [](QObject *receiver, std::atomic<bool> &flag, QSemaphore &) {
                return QThread::create([receiver, &flag] {
                    QMetaObject::invokeMethod(receiver, [&flag] { flag = true; }, Qt::QueuedConnection);
                });
            } },
        { "a timer of this thread",
            [](QObject *receiver, std::atomic<bool> &flag, QSemaphore &) -> QThread * {
                QTimer::singleShot(30, receiver, [&flag] { flag = true; });
                return nullptr;
            } },
        { "a flag another thread sets and announces to no one, once the wait has begun",
            [](QObject *, std::atomic<bool> &flag, QSemaphore &looked) {
                return QThread::create([&flag, &looked] {
                    looked.acquire(2);
                    flag = true;
                });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject receiver;
        std::atomic<bool> flag { false };
        QSemaphore looked;
        std::unique_ptr<QThread> thread(c.start(&receiver, flag, looked));
        if (thread)
            thread->start();
        EXPECT_TRUE(lmtest::waitFor(
            [&] {
                looked.release();
                return flag.load();
            },
            30000));
        if (thread)
            thread->wait();
    }
}

TEST(EventLoopWaitTest, GivesUpAtItsLimitAndNotBefore)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(lmtest::waitFor([] { return false; }, 200));
    EXPECT_GE(clock.elapsed(), 200);
}

TEST(EventLoopWaitTest, RunsNoEventWhenTheConditionAlreadyHolds)
{
    QObject receiver;
    bool delivered = false;
    QMetaObject::invokeMethod(&receiver, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(lmtest::waitFor([] { return true; }, 1000));
    EXPECT_FALSE(delivered);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered);
}

TEST(EventLoopWaitTest, DeletesWhatWasLeftForDeletionWhileItWaits)
{
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    EXPECT_TRUE(lmtest::waitFor([&doomed] { return doomed.isNull(); }, 30000));
}

} // namespace
