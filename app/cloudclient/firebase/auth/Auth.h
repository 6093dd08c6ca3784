#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/InitResult.h"
#include "cloudclient/firebase/auth/User.h"

#include <memory>

namespace firebase {

class App;

namespace internal {
class AppCore;
}

namespace auth {

class AuthStateListener;

// E-mail and password accounts of the App's back-end. A successful sign-in is kept (its refresh token,
// in AppDataLocation "signin-<app name>", mode 0600) and restored when the App is created again;
// SignOut forgets and revokes it. Completions and listener calls run on the App's executor thread.
class Auth
{
public:
    // Null, with kInitResultFailedMissingDependency, when the App's back-end could not be opened.
    static Auth *GetAuth(App *app, InitResult *init_result_out = nullptr);

    ~Auth();
    Auth(const Auth &) = delete;
    Auth &operator=(const Auth &) = delete;

    User current_user() const;

    // Fails with kAuthErrorWrongPassword for a wrong password and for an unknown address alike.
    Future<AuthResult> SignInWithEmailAndPassword(const char *email, const char *password);
    void SignOut();

    void AddAuthStateListener(AuthStateListener *listener);
    void RemoveAuthStateListener(AuthStateListener *listener);

    // Called by the App when it goes.
    void shutdownForApp();

private:
    explicit Auth(std::shared_ptr<internal::AppCore> app);
    std::shared_ptr<internal::AppCore> m_app;
};

} // namespace auth
} // namespace firebase
