#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <utility>

// Holds every thread of a pool until released (or until the holder goes): work queued meanwhile waits.
// The holding tasks share the semaphores they wait on with the holder, so that a task that wakes, or only
// starts, after the holder is gone still has them: a semaphore of the holder's own, on the test's stack,
// would be written by such a task into whatever the stack holds by then.
class HeldThreadPool
{
public:
    explicit HeldThreadPool(QThreadPool *pool)
        : m_threads(pool->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            pool->start([gates = m_gates] {
                gates->holding.release();
                gates->released.acquire();
            });
        }
        m_holdsEveryThread = m_gates->holding.tryAcquire(m_threads, holdTimeoutMs);
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    // False when some thread of the pool was still busy with other work a minute later.
    bool holdsEveryThread() const { return m_holdsEveryThread; }

    void release()
    {
        if (!std::exchange(m_released, true))
            m_gates->released.release(m_threads);
    }

private:
    struct Gates
    {
        QSemaphore holding;
        QSemaphore released;
    };
    static constexpr int holdTimeoutMs = 60000;

    int m_threads;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    bool m_holdsEveryThread = false;
    bool m_released = false;
};
