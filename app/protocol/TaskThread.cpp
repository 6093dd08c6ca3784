/*
 * Runs tasks one at a time on an owned thread, fed through a queue that the callers and the thread
 * share under one mutex. post and postAt add work and wake the loop in run. stop sets a flag that
 * the loop heeds once the posted tasks are done, and the destructor goes through stop as well.
 */
#include "protocol/TaskThread.h"

namespace lmcloud {

TaskThread::TaskThread()
    : m_queue(std::make_shared<Queue>())
{
    // The thread holds its own reference to the queue and does not capture this, so the loop can
    // outlive the object after a detach.
    m_thread = std::thread([queue = m_queue] { run(queue); });
    // Kept apart because m_thread.get_id() no longer names the thread once it is detached or
    // joined.
    m_threadId = m_thread.get_id();
}

TaskThread::~TaskThread()
{
    stop();
}

bool TaskThread::post(Task task)
{
    {
        std::lock_guard lock(m_queue->mutex);
        // Tested under the lock that guards the flag, so a task accepted here is in the queue
        // before stopping is set and will still run.
        if (m_queue->stopping)
            return false;
        m_queue->tasks.push_back(std::move(task));
    }
    m_queue->wake.notify_one();
    return true;
}

bool TaskThread::postAt(TimePoint when, Task task)
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            return false;
        m_queue->timed.emplace(when, std::move(task));
    }
    m_queue->wake.notify_one();
    return true;
}

void TaskThread::stop()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_one();
    if (!m_thread.joinable())
        return;
    // A thread cannot join itself, so a stop from within a task detaches instead. Later calls find
    // the thread not joinable and return above.
    if (isCurrentThread())
        m_thread.detach();
    else
        m_thread.join();
}

bool TaskThread::isCurrentThread() const
{
    return std::this_thread::get_id() == m_threadId;
}

void TaskThread::run(const std::shared_ptr<Queue> &queue)
{
    std::unique_lock lock(queue->mutex);
    for (;;) {
        Task task;
        // The order of these branches is the contract: posted tasks first, then the stop, then
        // timed tasks that are due. Testing the stop earlier would lose tasks already accepted.
        if (!queue->tasks.empty()) {
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        } else if (queue->stopping) {
            return; // timed tasks that have not fallen due are dropped
        } else if (!queue->timed.empty() && queue->timed.begin()->first <= std::chrono::steady_clock::now()) {
            task = std::move(queue->timed.begin()->second);
            queue->timed.erase(queue->timed.begin());
        } else if (!queue->timed.empty()) {
            // After any wake the loop looks at everything afresh, so an earlier timed task, a new
            // post or a spurious wake needs no special care.
            queue->wake.wait_until(lock, queue->timed.begin()->first);
            continue;
        } else {
            queue->wake.wait(lock);
            continue;
        }
        // The task runs without the lock, so it may itself call post, postAt or stop without
        // deadlock.
        lock.unlock();
        task();
        task = nullptr; // captured state goes before the lock is taken again
        lock.lock();
    }
}

} // namespace lmcloud
