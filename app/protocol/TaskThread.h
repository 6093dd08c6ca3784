#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lmcloud {

// One thread that runs posted tasks in the order they were posted, plus tasks due at a time
// point. The App's executor and the back-end's store thread are each one of these.
// Thread rule: post/postAt/stop may be called from any thread; the tasks run on the owned thread only.
class TaskThread
{
public:
    using Task = std::function<void()>;
    using TimePoint = std::chrono::steady_clock::time_point;

    TaskThread();
    ~TaskThread(); // stops and joins

    TaskThread(const TaskThread &) = delete;
    TaskThread &operator=(const TaskThread &) = delete;

    // False once the thread has been told to stop; the task is then dropped.
    bool post(Task task);
    // Runs the task on the thread at or after `when` (timed tasks run after every task posted before they fell due).
    bool postAt(TimePoint when, Task task);

    // Runs every task posted before this call, then ends the thread and joins it. Called from
    // the thread itself it only asks the thread to end after the running task.
    void stop();

    bool isCurrentThread() const;

private:
    // Shared with the thread, so a thread that stops itself (and is detached) never reads freed memory.
    struct Queue
    {
        std::mutex mutex; // guards tasks, timed, stopping
        std::condition_variable wake;
        std::deque<Task> tasks;
        std::multimap<TimePoint, Task> timed;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<Queue> &queue);

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
    std::thread::id m_threadId;
};

} // namespace lmcloud
