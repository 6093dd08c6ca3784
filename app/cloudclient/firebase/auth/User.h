#pragma once

#include "cloudclient/firebase/Future.h"

#include <memory>
#include <string>

namespace firebase {
namespace internal {
class AppCore;
class AuthCore;
} // namespace internal

namespace auth {

// The signed-in user as Auth::current_user saw it; not valid when nobody was signed in.
class User
{
public:
    User() = default;

    bool is_valid() const { return m_valid; }
    std::string uid() const { return m_uid; }
    std::string email() const { return m_email; }

    // The user's ID token. Without a forced refresh, the future is already complete while the token
    // has more than five minutes left; otherwise it completes on the App's executor. Fails with
    // kAuthErrorNoSignedInUser once this user is no longer signed in.
    Future<std::string> GetToken(bool force_refresh) const;

private:
    friend class internal::AuthCore;
    User(std::weak_ptr<internal::AppCore> app, std::string uid, std::string email);

    std::weak_ptr<internal::AppCore> m_app;
    std::string m_uid;
    std::string m_email;
    bool m_valid = false;
};

struct AuthResult
{
    User user;
};

} // namespace auth
} // namespace firebase
