#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/auth/User.h"
#include "protocol/Transport.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace firebase {
namespace auth {
class Auth;
class AuthStateListener;
} // namespace auth

namespace internal {

class AppCore;
class ListenerSlot;

// The App's sign-in state: the session (ID token, refresh token), the kept sign-in file, the auth
// state listeners, and the ID token every request carries (refreshed first when it has five minutes
// or less left). Thread-safe; its futures and listener calls complete on the App's executor.
class AuthCore
{
public:
    explicit AuthCore(std::weak_ptr<AppCore> app);
    ~AuthCore();

    struct Session
    {
        QString uid;
        QString email;
        QString idToken;
        QString refreshToken;
        qint64 expiresAt = 0; // microseconds since the epoch, by the App's clock
    };
    auth::User currentUser() const;

    Future<auth::AuthResult> signIn(const QString &email, const QString &password);
    void signOut();
    Future<std::string> getToken(const QString &uid, bool forceRefresh);

    // Calls `use` with the ID token to send (empty when signed out); when the token is about to
    // expire, after a refresh. Calls keep the order in which they were asked.
    void withFreshToken(std::function<void(QString)> use);

    void restoreKeptSignIn();
    QString keptSignInPath() const;

    void addListener(auth::AuthStateListener *listener, auth::Auth *auth);
    void removeListener(auth::AuthStateListener *listener);
    void shutdown();

private:
    static constexpr qint64 kRefreshMarginMicroseconds = 5 * 60 * 1000000LL;

    bool isFresh(const Session &session) const;
    // The App's clock (microseconds since the epoch), by which its sessions expire.
    qint64 localNow() const;
    void startRefresh();
    void finishRefresh(const lmcloud::Reply &reply, std::uint64_t generation);
    void finishSignIn(const lmcloud::Reply &reply, const Promise<auth::AuthResult> &promise);
    void finishRestore(
        const lmcloud::Reply &reply, const QString &uid, const QString &refreshToken, std::uint64_t generation);
    void writeKeptSignIn(const Session &session);
    void removeKeptSignIn();
    // Tells the listeners (all, or the one slot) of the present state, on the executor.
    void notifyLater(const std::shared_ptr<ListenerSlot> &only = nullptr);
    void notifyNow(const std::shared_ptr<ListenerSlot> &only);

    std::weak_ptr<AppCore> m_app;

    mutable std::mutex m_mutex; // guards every member below
    std::optional<Session> m_session;
    std::uint64_t m_generation = 0; // advances with every sign-in and sign-out
    bool m_refreshing = false; // a refresh is out, or its waiters are being answered
    std::deque<std::function<void(QString)>> m_tokenWaiters;
    std::vector<Promise<std::string>> m_tokenPromises;
    struct ListenerEntry
    {
        auth::AuthStateListener *listener = nullptr;
        auth::Auth *auth = nullptr;
        std::shared_ptr<ListenerSlot> slot;
    };
    std::vector<ListenerEntry> m_listeners;
    bool m_shutdown = false;
};

} // namespace internal
} // namespace firebase
