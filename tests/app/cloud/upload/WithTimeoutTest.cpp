/*
 * Checks that withTimeout settles its future exactly once, with the source's value or with the
 * fallback -1. Each test drives a QPromise by hand and varies what comes first: the value, the
 * limit, a cancellation or an exception. Whatever comes after the settling must leave the result
 * as it was.
 */
#include "EventLoopWait.h"
#include "cloud/WithTimeout.h"

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const int kLongLimitMs = 600000; // never reached while a test runs

// Gives up after 30 s, far below kLongLimitMs, so a row with the long limit can pass only if the
// source decided.
bool settles(const QFuture<int> &future)
{
    return lmtest::waitFor([&] { return future.isFinished(); }, 30000);
}

TEST(WithTimeout, TheFirstOfValueLimitAndCancellationDecides)
{
    struct Case
    {
        const char *name;
        int limitMs;
        // What happens to the source once the bounded wait is set up.
        enum { Value, Nothing, Cancel } source;
        int expected;
    };
    const Case cases[] = {
        { "value first", kLongLimitMs, Case::Value, 42 },
        { "limit first", 1, Case::Nothing, -1 },
        { "cancelled source", kLongLimitMs, Case::Cancel, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        QPromise<int> source;
        source.start();
        const QFuture<int> bounded = withTimeout(source.future(), c.limitMs, -1, &context);
        if (c.source == Case::Value) {
            source.addResult(42);
            source.finish();
        } else if (c.source == Case::Cancel) {
            source.future().cancel();
            source.finish();
        }
        ASSERT_TRUE(settles(bounded));
        // Cancelling the source must yield the fallback as an ordinary result; the cancellation
        // itself is not passed on.
        ASSERT_FALSE(bounded.isCanceled());
        EXPECT_EQ(bounded.result(), c.expected);
        // The source stayed open while the limit decided; it is finished only after the checks.
        if (c.source == Case::Nothing) {
            source.addResult(42);
            source.finish();
        }
    }
}

TEST(WithTimeout, AValueAfterTheLimitIsIgnored)
{
    QObject context;
    QPromise<int> source;
    source.start();
    const QFuture<int> bounded = withTimeout(source.future(), 1, -1, &context);
    ASSERT_TRUE(settles(bounded));
    source.addResult(42);
    source.finish();
    // Lets anything the late value queued run before the result is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(bounded.resultCount(), 1);
    EXPECT_EQ(bounded.result(), -1);
}

TEST(WithTimeout, ATimerFiringAfterTheValueChangesNothing)
{
    QObject context;
    QPromise<int> source;
    source.start();
    const QFuture<int> bounded = withTimeout(source.future(), 1, -1, &context);
    source.addResult(7);
    source.finish();
    ASSERT_TRUE(settles(bounded));
    // The limit passes after the value has settled the result.
    bool limitPassed = false;
    // Started after the 1 ms limit and longer than it, so the limit has run out once this fires.
    QTimer::singleShot(5, &context, [&] { limitPassed = true; });
    ASSERT_TRUE(lmtest::waitFor([&] { return limitPassed; }, 30000));
    EXPECT_EQ(bounded.resultCount(), 1);
    EXPECT_EQ(bounded.result(), 7);
}

TEST(WithTimeout, AFailedSourceLeavesTheAnswerToTheLimit)
{
    QObject context;
    QPromise<int> source;
    source.start();
    const QFuture<int> bounded = withTimeout(source.future(), kLongLimitMs, -1, &context);
    source.setException(std::make_exception_ptr(std::runtime_error("read failed")));
    source.finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // An exception neither settles the result nor passes through: the wait stays open, as its
    // limit is ten minutes away.
    EXPECT_FALSE(bounded.isFinished());

    // The same failure with a 1 ms limit: now the limit passes and supplies -1.
    QPromise<int> failing;
    failing.start();
    const QFuture<int> boundedShort = withTimeout(failing.future(), 1, -1, &context);
    failing.setException(std::make_exception_ptr(std::runtime_error("read failed")));
    failing.finish();
    ASSERT_TRUE(settles(boundedShort));
    EXPECT_EQ(boundedShort.result(), -1);
}

} // namespace
