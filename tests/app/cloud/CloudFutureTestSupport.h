#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QSignalSpy>
#include <QThread>

#include <utility>

namespace cloudtest {

// Runs the event loop until the future has finished (with a result, cancelled or failed); false when it
// never did.
template<typename T> bool waitFor(const QFuture<T> &future)
{
    if (future.isFinished())
        return true;
    QFutureWatcher<T> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    return future.isFinished() || finished.wait(30000);
}

// A context object living on a thread of its own, as an object of another thread than the test's.
class ContextThread
{
public:
    ContextThread()
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
    }
    ~ContextThread()
    {
        destroyContext();
        m_thread.quit();
        m_thread.wait();
    }

    QObject *context() const { return m_context; }
    QThread *thread() { return &m_thread; }

    // Deletes the context on its own thread and returns once it is gone.
    void destroyContext()
    {
        if (QObject *context = std::exchange(m_context, nullptr))
            QMetaObject::invokeMethod(
                context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    }

    // Queues the deletion of the context to its thread and returns at once.
    void destroyContextSoon()
    {
        if (QObject *context = std::exchange(m_context, nullptr))
            QMetaObject::invokeMethod(
                context, [context] { delete context; }, Qt::QueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
};

// The thread the future's promise was finished on, as a continuation without context sees it; cancelled
// when the future is.
template<typename T> QFuture<QThread *> finishingThread(QFuture<T> future)
{
    return future.then([](const QFuture<T> &) { return QThread::currentThread(); });
}

} // namespace cloudtest
