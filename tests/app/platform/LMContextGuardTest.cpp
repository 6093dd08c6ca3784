/*
 * Posts calls through an LMContextGuard from a second thread and checks that they run on the
 * thread of the guarded object, or not at all once that object is gone. Posting only queues the
 * call, so the tests have to run the event loop before they look at the counters.
 */
#include "EventLoopWait.h"
#include "platform/LMContextGuard.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class GuardedCounter : public QObject
{
public:
    int calls = 0;
    QThread *calledOn = nullptr;
};

bool postToGuardFromAnotherThread(const LMContextGuard &guard, int &ranOnce)
{
    bool posted = false;
    // The join comes before the result is read, so the write on the other thread is finished by
    // then. The queued call runs later still, so the counter it refers to must outlive the event
    // processing.
    std::thread([&] {
        posted = guard.postTo<GuardedCounter>([&ranOnce](GuardedCounter *counter) {
            ++counter->calls;
            counter->calledOn = QThread::currentThread();
            ++ranOnce;
        });
    }).join();
    return posted;
}

TEST(LMContextGuardPostTo, ACallFromAnotherThreadRunsOnTheContextsThreadWithItsType)
{
    GuardedCounter counter;
    int ran = 0;
    EXPECT_TRUE(postToGuardFromAnotherThread(LMContextGuard(&counter), ran));
    EXPECT_EQ(ran, 0); // queued, not run on the posting thread
    ASSERT_TRUE(lmtest::waitFor([&] { return counter.calls == 1; }, 10000));
    EXPECT_EQ(counter.calledOn, QThread::currentThread());
    EXPECT_EQ(ran, 1);
}

TEST(LMContextGuardPostTo, NothingRunsWhenTheContextIsGoneOrWasNeverThere)
{
    struct Case
    {
        const char *name;
        bool deleteBeforePosting; // else deleted after posting, before its call could run
        bool hasContext;
    };
    const Case cases[] {
        { "no context", true, false },
        { "deleted before the post", true, true },
        { "deleted while its call waited", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto counter = std::make_unique<GuardedCounter>();
        const LMContextGuard guard(c.hasContext ? counter.get() : nullptr);
        int ran = 0;
        if (c.deleteBeforePosting) {
            counter.reset();
            EXPECT_FALSE(postToGuardFromAnotherThread(guard, ran));
        } else {
            EXPECT_TRUE(postToGuardFromAnotherThread(guard, ran));
            counter.reset();
        }
        // Gives a call that was still queued its chance to run, as otherwise the zero below would
        // prove nothing.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ran, 0);
    }
}

} // namespace
