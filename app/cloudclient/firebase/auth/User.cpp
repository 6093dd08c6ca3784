/*
 * Fetches the ID token of an earlier captured user by passing its uid to the App's AuthCore.
 */
#include "cloudclient/firebase/auth/User.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/auth/AuthCore.h"
#include "cloudclient/firebase/auth/AuthError.h"

namespace firebase::auth {

User::User(std::weak_ptr<internal::AppCore> app, std::string uid, std::string email)
    : m_app(std::move(app))
    , m_uid(std::move(uid))
    , m_email(std::move(email))
    , m_valid(true)
{
}

Future<std::string> User::GetToken(bool force_refresh) const
{
    const std::shared_ptr<internal::AppCore> app = m_app.lock();
    // The locked handle keeps the App alive through getToken. A default-built user or an App
    // without auth gets a future that has already failed.
    if (!m_valid || !app || !app->auth()) {
        internal::Promise<std::string> promise;
        promise.fail(kAuthErrorNoSignedInUser, "No user is signed in.");
        return promise.future();
    }
    return app->auth()->getToken(QString::fromStdString(m_uid), force_refresh);
}

} // namespace firebase::auth
