#pragma once

#include <condition_variable>
#include <mutex>

namespace firebase::internal {

// The gate between one listener and the executor that calls it: a removed listener is never called
// again, and removing waits for a call that is running, unless the remover is that call itself.
class ListenerSlot
{
public:
    // True when the listener may be called now; every true is followed by end().
    bool begin();
    void end();
    // `onCallingThread`: the remover runs on the executor (perhaps inside the callback), so it must not wait.
    void remove(bool onCallingThread);

private:
    mutable std::mutex m_mutex; // guards m_removed, m_running
    std::condition_variable m_idle;
    bool m_removed = false;
    bool m_running = false;
};

} // namespace firebase::internal
