#pragma once

namespace firebase::auth {

// Error codes of the auth futures.
enum AuthError {
    kAuthErrorNone = 0,
    kAuthErrorFailure = 1,
    kAuthErrorTooManyRequests = 8, // sign-ins to the account failed too often: the next may follow in a few seconds
    kAuthErrorNoSignedInUser = 9, // no user is signed in (or the App is gone)
    kAuthErrorWrongPassword = 12, // wrong password or unknown e-mail address: the two are never told apart
    kAuthErrorInternal = 13,
    kAuthErrorNetworkRequestFailed = 14, // the back-end cannot be reached
    kAuthErrorUserTokenExpired = 16, // the kept sign-in was revoked: the user is signed out
};

} // namespace firebase::auth
