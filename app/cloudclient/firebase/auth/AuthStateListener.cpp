/*
 * Keeps weak handles to the Apps a listener is registered with, so that destroying the listener
 * removes it from those still alive.
 */
#include "cloudclient/firebase/auth/AuthStateListener.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/auth/AuthCore.h"

#include <algorithm>

namespace firebase::auth {

AuthStateListener::~AuthStateListener()
{
    std::vector<std::weak_ptr<internal::AppCore>> registrations;
    {
        // The list is copied and the lock released before removeListener runs: a call from there
        // back into dropRegistration would otherwise deadlock on m_mutex.
        std::lock_guard lock(m_mutex);
        registrations = m_registrations;
    }
    for (const std::weak_ptr<internal::AppCore> &weak : registrations) {
        if (const std::shared_ptr<internal::AppCore> app = weak.lock(); app && app->auth())
            app->auth()->removeListener(this);
    }
}

void AuthStateListener::addRegistration(const std::weak_ptr<internal::AppCore> &app)
{
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(app);
}

void AuthStateListener::dropRegistration(const internal::AppCore *app)
{
    std::lock_guard lock(m_mutex);
    m_registrations.erase(std::remove_if(m_registrations.begin(), m_registrations.end(),
                              [app](const std::weak_ptr<internal::AppCore> &weak) {
                                  // Handles of destroyed Apps are cleared out along with the one
                                  // asked for, so the list does not keep dead entries.
                                  const auto locked = weak.lock();
                                  return !locked || locked.get() == app;
                              }),
        m_registrations.end());
}

} // namespace firebase::auth
