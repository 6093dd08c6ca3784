/*
 * Forwards the public calls to the AuthCore of the App's core, where the session and the listeners
 * live. This object holds no state but a shared pointer to that core, turning C strings into
 * QString and dropping null listeners on the way.
 */
#include "cloudclient/firebase/auth/Auth.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/auth/AuthCore.h"

namespace firebase::auth {

Auth *Auth::GetAuth(App *app, InitResult *init_result_out)
{
    return internal::AppCore::moduleOf<Auth>(
        app, "auth", [](std::shared_ptr<internal::AppCore> core) { return new Auth(std::move(core)); },
        init_result_out);
}

Auth::Auth(std::shared_ptr<internal::AppCore> app)
    : m_app(std::move(app))
{
}

Auth::~Auth() = default;

User Auth::current_user() const
{
    return m_app->auth()->currentUser();
}

Future<AuthResult> Auth::SignInWithEmailAndPassword(const char *email, const char *password)
{
    // Null arguments become empty strings, and the request is still made.
    return m_app->auth()->signIn(QString::fromUtf8(email ? email : ""), QString::fromUtf8(password ? password : ""));
}

void Auth::SignOut()
{
    m_app->auth()->signOut();
}

void Auth::AddAuthStateListener(AuthStateListener *listener)
{
    // `this` is kept with the listener, as the Auth handed to its callback.
    if (listener)
        m_app->auth()->addListener(listener, this);
}

void Auth::RemoveAuthStateListener(AuthStateListener *listener)
{
    if (listener)
        m_app->auth()->removeListener(listener);
}

void Auth::shutdownForApp()
{
    m_app->auth()->shutdown();
}

} // namespace firebase::auth
