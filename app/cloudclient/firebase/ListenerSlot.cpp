/*
 * Gates a listener's calls with two flags under one mutex; end() wakes a waiting remove().
 */
#include "cloudclient/firebase/ListenerSlot.h"

namespace firebase::internal {

bool ListenerSlot::begin()
{
    std::lock_guard lock(m_mutex);
    if (m_removed)
        return false;
    m_running = true;
    return true;
}

void ListenerSlot::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_idle.notify_all();
}

void ListenerSlot::remove(bool onCallingThread)
{
    std::unique_lock lock(m_mutex);
    m_removed = true;
    // Waiting inside the callback would block the very thread that must reach end().
    if (!onCallingThread)
        m_idle.wait(lock, [this] { return !m_running; });
}

} // namespace firebase::internal
