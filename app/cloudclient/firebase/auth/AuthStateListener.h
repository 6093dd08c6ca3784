#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace firebase {
namespace internal {
class AppCore;
class AuthCore;
} // namespace internal

namespace auth {

class Auth;

// Told of every sign-in and sign-out of the Auth objects it is added to, on the App's executor
// thread; also once when it is added, and when a kept sign-in is restored. Its destructor removes it
// from every Auth it is still added to (and waits for a call that is running on another thread).
class AuthStateListener
{
public:
    AuthStateListener() = default;
    virtual ~AuthStateListener();
    AuthStateListener(const AuthStateListener &) = delete;
    AuthStateListener &operator=(const AuthStateListener &) = delete;

    virtual void OnAuthStateChanged(Auth *auth) = 0;

private:
    friend class internal::AuthCore;
    void addRegistration(const std::weak_ptr<internal::AppCore> &app);
    void dropRegistration(const internal::AppCore *app);

    std::mutex m_mutex; // guards m_registrations
    std::vector<std::weak_ptr<internal::AppCore>> m_registrations;
};

} // namespace auth
} // namespace firebase
