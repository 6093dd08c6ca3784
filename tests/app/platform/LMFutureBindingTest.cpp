/*
 * Exercises lmBindContinuation through what a caller can observe: on which thread the continuation
 * runs, how often, and in what state the returned future ends. Most tests start a QPromise, bind a
 * continuation to a receiver object, finish the promise on another thread, and then let events run
 * until the bound future is finished. The tests vary the receiver's thread and lifetime, the way
 * the source ends, and the kind of continuation. Failures travel through the futures as an
 * exception type of their own, so a test can tell them from a plain cancellation.
 */
#include "EventLoopWait.h"
#include "platform/LMFutureBinding.h"

#include <QException>
#include <QObject>
#include <QPromise>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

class BindingTestError : public QException
{
public:
    explicit BindingTestError(std::string message)
        : m_message(std::move(message))
    {
    }
    const char *what() const noexcept override { return m_message.c_str(); }
    // Throws as this class. The inherited raise() would throw a plain QException, and the handlers
    // for BindingTestError would miss it.
    void raise() const override { throw *this; }
    // QFuture keeps a copy made through clone(), so the copy has to be of the derived type or the
    // message would be cut off. The caller owns the returned object.
    BindingTestError *clone() const override { return new BindingTestError(*this); }

private:
    std::string m_message;
};

template<typename T> bool waitFor(const QFuture<T> &future)
{
    // Waits by running events instead of blocking in waitForFinished(): a continuation queued to
    // the test thread could never run while that thread is blocked.
    return lmtest::waitFor([&] { return future.isFinished(); }, 10000);
}

// Runs the step on a thread of its own and waits until it is done; the thread has no event loop.
template<typename Step> void onAnotherThread(Step step)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(step)));
    thread->start();
    // Blocks the calling thread, which lets steps capture locals by reference and keeps anything
    // queued to the test thread undelivered until the test runs events. It must also come before
    // the unique_ptr deletes the thread object, since destroying a running QThread aborts the
    // program.
    thread->wait();
}

// Gets the failure by letting waitForFinished() rethrow the stored exception. A future that
// succeeded and one that was merely cancelled both give an empty string, so callers check
// isCanceled() as well.
template<typename T> QString failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const BindingTestError &error) {
        return QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return {};
}

// Records each call of its continuation: how often and on which thread.
struct Calls
{
    int count = 0;
    QThread *thread = nullptr;

    auto recorder()
    {
        // Captures this, so the Calls object has to outlive the bound continuation. Doubling the
        // value shows that a result came from the continuation and not straight from the source:
        // 21 in gives 42 out.
        return [this](int value) {
            ++count;
            thread = QThread::currentThread();
            return value * 2;
        };
    }
};

TEST(LMFutureBindingTest, ResultFromAnotherThreadReachesTheObjectsThread)
{
    QObject receiver;
    QPromise<int> source;
    source.start();
    Calls calls;
    QFuture<int> bound = lmBindContinuation(&receiver, source.future(), calls.recorder());

    onAnotherThread([&] {
        source.addResult(21);
        source.finish();
    });
    EXPECT_EQ(calls.count, 0) << "queued to the receiver's thread, not run on the finishing one";
    ASSERT_TRUE(waitFor(bound));
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.thread, receiver.thread());
    EXPECT_FALSE(bound.isCanceled());
    EXPECT_EQ(bound.result(), 42);
}

TEST(LMFutureBindingTest, FinishedFutureOnTheObjectsThreadRunsAtOnce)
{
    QObject receiver;
    Calls calls;
    QFuture<int> bound = lmBindContinuation(&receiver, QtFuture::makeReadyFuture(5), calls.recorder());
    // No events run between the binding and this check, so a queued call would still show a count
    // of 0 here.
    EXPECT_EQ(calls.count, 1);
    ASSERT_TRUE(bound.isFinished());
    EXPECT_EQ(bound.result(), 10);
}

TEST(LMFutureBindingTest, ObjectGoneBeforeDeliveryCancelsWithoutRunning)
{
    enum class Finish { BeforeDeletion, AfterDeletion, NeverBound };
    struct Case
    {
        const char *name;
        Finish finish;
    };
    const Case cases[] = {
        // The result is queued to the receiver's thread, and the receiver goes before the queue runs.
        { "result queued, then the object deleted", Finish::BeforeDeletion },
        { "object deleted while the work runs", Finish::AfterDeletion },
        { "object gone when the binding is made", Finish::NeverBound },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto receiver = std::make_unique<QObject>();
        // Becomes null when the receiver is deleted, so the NeverBound case hands a null object to
        // the binding instead of a dangling pointer.
        QPointer<QObject> guard(receiver.get());
        if (c.finish == Finish::NeverBound)
            receiver.reset();
        QPromise<int> source;
        source.start();
        Calls calls;
        QFuture<int> bound = lmBindContinuation(guard, source.future(), calls.recorder());
        const auto finishSource = [&] {
            onAnotherThread([&] {
                source.addResult(1);
                source.finish();
            });
        };
        // The source finishes exactly once in each case, either just before or just after the
        // receiver is deleted. No events run in between, so a call queued before the deletion is
        // still waiting when the object goes.
        if (c.finish == Finish::BeforeDeletion)
            finishSource();
        // Does nothing for NeverBound, whose receiver is already gone.
        receiver.reset();
        if (c.finish != Finish::BeforeDeletion)
            finishSource();
        ASSERT_TRUE(waitFor(bound));
        EXPECT_TRUE(bound.isCanceled());
        EXPECT_EQ(calls.count, 0);
    }
}

TEST(LMFutureBindingTest, FailuresAndCancellationsPassThrough)
{
    struct Case
    {
        const char *name;
        std::function<void(QPromise<int> &)> finish;
        bool canceled;
        QString failure;
        int calls;
    };
    // Qt counts a future holding an exception as cancelled too, so each row expects canceled to be
    // true and the failure text tells the cases apart. The value -1 is a valid source result that
    // makes the continuation throw, hence its one call.
    const Case cases[] = {
        { "exception of the source", [](QPromise<int> &p) { p.setException(BindingTestError("read failed")); }, true,
            "read failed", 0 },
        { "source cancelled", [](QPromise<int> &p) { p.future().cancel(); }, true, "", 0 },
        { "source finished without a result", [](QPromise<int> &) {}, true, "", 0 },
        { "exception of the continuation", [](QPromise<int> &p) { p.addResult(-1); }, true, "negative", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject receiver;
        QPromise<int> source;
        source.start();
        int calls = 0;
        QFuture<int> bound = lmBindContinuation(&receiver, source.future(), [&](int value) {
            // Counted before the throw, so a continuation that fails still shows up as called.
            ++calls;
            if (value < 0)
                throw BindingTestError("negative");
            return value;
        });
        onAnotherThread([&] {
            c.finish(source);
            // Needed in each row: setException() and cancel() alone do not mark the future
            // finished. For the row whose lambda does nothing, this is what ends the source
            // without a result.
            source.finish();
        });
        ASSERT_TRUE(waitFor(bound));
        EXPECT_EQ(bound.isCanceled(), c.canceled);
        EXPECT_EQ(failureOf(bound), c.failure);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(LMFutureBindingTest, ContinuationTakingTheFutureSeesItsFailure)
{
    QObject receiver;
    // The continuation takes the future itself rather than an int, so it is called even though the
    // source failed. Having handled the exception, it returns an ordinary string and the bound
    // future succeeds.
    QFuture<QString> bound = lmBindContinuation(
        &receiver, QtFuture::makeExceptionalFuture<int>(BindingTestError("disk full")), [](QFuture<int> finished) {
            try {
                finished.waitForFinished();
            } catch (const BindingTestError &error) {
                return QStringLiteral("handled ") + QString::fromUtf8(error.what());
            }
            return QStringLiteral("no failure");
        });
    ASSERT_TRUE(waitFor(bound));
    EXPECT_EQ(bound.result(), "handled disk full");
}

TEST(LMFutureBindingTest, VoidFuturesAndNestedFutures)
{
    QObject receiver;
    bool ran = false;
    QFuture<void> plain = lmBindContinuation(&receiver, QtFuture::makeReadyFuture(), [&] { ran = true; });
    ASSERT_TRUE(waitFor(plain));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(plain.isCanceled());

    QPromise<QString> inner;
    inner.start();
    // The continuation returns a future, so the binding yields a future of a future, and unwrap()
    // flattens it. The outer one may be done already, but the flattened one stays open until inner
    // finishes.
    QFuture<QString> flattened
        = lmBindContinuation(&receiver, QtFuture::makeReadyFuture(3), [&](int) { return inner.future(); }).unwrap();
    EXPECT_FALSE(flattened.isFinished()) << "waits for the inner future";
    inner.addResult(QStringLiteral("stored"));
    inner.finish();
    ASSERT_TRUE(waitFor(flattened));
    EXPECT_EQ(flattened.result(), "stored");
}

TEST(LMFutureBindingTest, ObjectOnAWorkerThreadGetsTheCallThere)
{
    QThread worker;
    worker.start();
    auto *receiver = new QObject;
    receiver->moveToThread(&worker);

    Calls calls;
    QFuture<int> bound = lmBindContinuation(receiver, QtFuture::makeReadyFuture(4), calls.recorder());
    ASSERT_TRUE(waitFor(bound));
    EXPECT_EQ(bound.result(), 8);
    EXPECT_EQ(calls.thread, &worker);

    worker.quit();
    worker.wait();
    // Deleting from the test thread is allowed only because the worker has stopped and can no
    // longer deliver events to the receiver.
    delete receiver;
}

// Objects that go on their own thread while their results arrive from another: each result is either
// delivered on the object's thread while it lives, or cancelled; nothing reaches an object that is gone.
TEST(LMFutureBindingTest, ObjectDestroyedOnItsThreadWhileResultsArrive)
{
    QThread worker;
    worker.start();
    for (int round = 0; round < 200; ++round) {
        auto *receiver = new QObject;
        receiver->moveToThread(&worker);
        QPromise<int> source;
        source.start();
        // Atomic because the continuation writes on the worker while the checks read on the test
        // thread.
        std::atomic<int> calls = 0;
        std::atomic<QThread *> ranOn = nullptr;
        QFuture<int> bound = lmBindContinuation(receiver, source.future(), [&](int value) {
            ++calls;
            ranOn = QThread::currentThread();
            return value;
        });
        // Posted before the source finishes, so the deletion on the worker runs alongside the
        // delivery from a third thread. Repeating the round gives different timings a chance.
        QMetaObject::invokeMethod(
            receiver, [receiver] { delete receiver; }, Qt::QueuedConnection);
        onAnotherThread([&] {
            source.addResult(round);
            source.finish();
        });
        ASSERT_TRUE(waitFor(bound)) << round;
        // Either outcome is accepted, but the state of the future and the call count have to
        // agree: cancelled means no call, otherwise exactly one on the worker.
        if (bound.isCanceled()) {
            EXPECT_EQ(calls, 0) << round;
        } else {
            EXPECT_EQ(calls, 1) << round;
            EXPECT_EQ(ranOn, &worker) << round;
            EXPECT_EQ(bound.result(), round);
        }
    }
    worker.quit();
    worker.wait();
}

} // namespace
