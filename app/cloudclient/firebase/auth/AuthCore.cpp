/*
 * Keeps the signed-in user's session, renews its ID token and tells listeners about changes.
 * Requests go out through the App's link; sign-in and restore answers are posted to the executor,
 * while refresh answers are handled where the link delivers them. m_mutex guards the session, the
 * queues and the listener list, and is released before listeners or token users are called.
 * m_generation goes up when a session starts or ends, so a late answer can be matched to the
 * session it was asked for. m_refreshing lets one refresh run at a time, with later askers
 * queueing behind it.
 */
#include "cloudclient/firebase/auth/AuthCore.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/ListenerSlot.h"
#include "cloudclient/firebase/auth/AuthError.h"
#include "cloudclient/firebase/auth/AuthStateListener.h"
#include "cloudclient/transport/Link.h"
#include "protocol/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace firebase::internal {

namespace {

// How long an ID token lives, from its own claims (the times it was issued and expires, by the back-end's
// clock); none when it carries no such claims.
std::optional<qint64> tokenLifetimeMicroseconds(const QString &idToken)
{
    // The ID token has the JWT form of three dot-separated parts; the claims are JSON in the
    // middle one, in base64url without padding.
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1).toLatin1(),
                                                           QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                   .object();
    const qint64 issued = claims.value(QStringLiteral("iat")).toInteger(-1);
    const qint64 expires = claims.value(QStringLiteral("exp")).toInteger(-1);
    // A missing or non-numeric claim reads as -1 and, like an expiry not after the issue time,
    // yields no lifetime.
    if (issued < 0 || expires <= issued)
        return std::nullopt;
    // The claims count seconds and the session microseconds: issued 1000 and expiring 4600 give
    // 3600 s, or 3600000000.
    return (expires - issued) * 1000000;
}

// The session of a sign-in or refresh answer that arrived at `localNow` by this device's clock. The expiry
// this device goes by counts the token's lifetime from then: its clock may be hours off the back-end's,
// and the back-end's expiry read by it would have the token refreshed before every request (a clock
// ahead) or sent long after it expired (a clock behind).
AuthCore::Session sessionFrom(const QCborMap &body, const QString &refreshToken, qint64 localNow)
{
    AuthCore::Session session;
    session.uid = body.value(QStringLiteral("uid")).toString();
    session.email = body.value(QStringLiteral("email")).toString();
    session.idToken = body.value(QStringLiteral("idToken")).toString();
    const std::optional<qint64> lifetime = tokenLifetimeMicroseconds(session.idToken);
    // A token without usable times falls back to the back-end's own expiry.
    session.expiresAt = lifetime ? localNow + *lifetime : body.value(QStringLiteral("expiresAt")).toInteger();
    session.refreshToken = refreshToken;
    return session;
}

} // namespace

AuthCore::AuthCore(std::weak_ptr<AppCore> app)
    : m_app(std::move(app))
{
}

AuthCore::~AuthCore() = default;

auth::User AuthCore::currentUser() const
{
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return auth::User();
    return auth::User(m_app, m_session->uid.toStdString(), m_session->email.toStdString());
}

bool AuthCore::isFresh(const Session &session) const
{
    const std::shared_ptr<AppCore> app = m_app.lock();
    // A token with exactly the margin left already counts as stale, and so does one whose App is
    // gone. No lock is taken here, as callers already hold m_mutex.
    return app && session.expiresAt - app->now() > kRefreshMarginMicroseconds;
}

qint64 AuthCore::localNow() const
{
    const std::shared_ptr<AppCore> app = m_app.lock();
    return app ? app->now() : 0;
}

Future<auth::AuthResult> AuthCore::signIn(const QString &email, const QString &password)
{
    Promise<auth::AuthResult> promise;
    const std::shared_ptr<AppCore> app = m_app.lock();
    if (!app || app->isShuttingDown()) {
        promise.fail(auth::kAuthErrorNoSignedInUser, "The app has been deleted.");
        return promise.future();
    }
    app->track(promise.state());
    lmcloud::Request request { lmcloud::Op::SignIn, QString(),
        QCborMap { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } } };
    std::weak_ptr<AppCore> weak = m_app;
    // The reply only passes itself on to the executor, where finishSignIn() changes the session.
    // Weak pointers keep a pending request from holding the App alive, so both steps check that it
    // still exists.
    app->link()->send(std::move(request), [weak, promise](lmcloud::Reply reply) {
        if (const std::shared_ptr<AppCore> app = weak.lock())
            app->post([weak, promise, reply] {
                if (const std::shared_ptr<AppCore> app = weak.lock())
                    app->auth()->finishSignIn(reply, promise);
            });
    });
    return promise.future();
}

void AuthCore::finishSignIn(const lmcloud::Reply &reply, const Promise<auth::AuthResult> &promise)
{
    if (!reply.ok()) {
        promise.fail(reply.code, reply.message.toStdString());
        return;
    }
    const Session session
        = sessionFrom(reply.body, reply.body.value(QStringLiteral("refreshToken")).toString(), localNow());
    {
        std::lock_guard lock(m_mutex);
        m_session = session;
        // Marks answers to refreshes and restores sent before this sign-in as outdated, so they
        // cannot overwrite the new session.
        ++m_generation;
    }
    writeKeptSignIn(session);
    // The sign-in completes before the listeners hear of it.
    promise.succeed(auth::AuthResult { auth::User(m_app, session.uid.toStdString(), session.email.toStdString()) });
    notifyNow(nullptr);
}

// Signs out locally without waiting for the back-end: the session and the kept file go first, then
// the revocation is sent and its reply ignored. Without a session it does nothing, so listeners
// hear nothing either.
void AuthCore::signOut()
{
    QString refreshToken;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session)
            return;
        // Taken before the reset, because the revocation below still needs it.
        refreshToken = m_session->refreshToken;
        m_session.reset();
        ++m_generation;
    }
    removeKeptSignIn();
    if (const std::shared_ptr<AppCore> app = m_app.lock()) {
        app->link()->send(lmcloud::Request { lmcloud::Op::Revoke, QString(),
                              QCborMap { { QStringLiteral("refreshToken"), refreshToken } } },
            [](lmcloud::Reply) {});
    }
    notifyLater();
}

// Answers at once from a fresh token, or queues the promise for finishRefresh() and starts a
// refresh if none is running. A `uid` other than the signed-in one fails, so a User object from an
// earlier sign-in cannot obtain the current user's token.
Future<std::string> AuthCore::getToken(const QString &uid, bool forceRefresh)
{
    Promise<std::string> promise;
    const std::shared_ptr<AppCore> app = m_app.lock();
    if (!app || app->isShuttingDown()) {
        promise.fail(auth::kAuthErrorNoSignedInUser, "The app has been deleted.");
        return promise.future();
    }
    bool start = false;
    {
        std::unique_lock lock(m_mutex);
        if (!m_session || m_session->uid != uid) {
            lock.unlock();
            app->failLater(promise, auth::kAuthErrorNoSignedInUser, "No user is signed in.");
            return promise.future();
        }
        // While a refresh runs, even a fresh token is not handed out; the caller waits for the new
        // one.
        if (!forceRefresh && !m_refreshing && isFresh(*m_session)) {
            // Completing under the lock runs no callback, because nobody has received this
            // promise's future yet.
            promise.succeed(m_session->idToken.toStdString());
            return promise.future();
        }
        app->track(promise.state());
        m_tokenPromises.push_back(promise);
        // Testing and setting the flag under one lock means that, of several callers, just one
        // starts the refresh.
        start = !m_refreshing;
        m_refreshing = true;
    }
    if (start)
        startRefresh();
    return promise.future();
}

// Calls `use` with a token, either directly on this thread or later from finishRefresh(). It gets
// an empty string when nobody is signed in, and after a failed refresh it may get the old token,
// so `use` must cope with both.
void AuthCore::withFreshToken(std::function<void(QString)> use)
{
    bool start = false;
    {
        std::unique_lock lock(m_mutex);
        if (!m_session || (!m_refreshing && isFresh(*m_session))) {
            const QString token = m_session ? m_session->idToken : QString();
            // Unlocked first, since `use` may call back into this class and lock m_mutex again.
            lock.unlock();
            use(token);
            return;
        }
        m_tokenWaiters.push_back(std::move(use));
        start = !m_refreshing;
        m_refreshing = true;
    }
    if (start)
        startRefresh();
}

// Callers must have set m_refreshing already; finishRefresh() clears it once both queues are
// empty.
void AuthCore::startRefresh()
{
    QString refreshToken;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        refreshToken = m_session ? m_session->refreshToken : QString();
        // Read under the same lock as the refresh token, so that the two describe the same
        // session.
        generation = m_generation;
    }
    const std::shared_ptr<AppCore> app = m_app.lock();
    if (!app) {
        // Goes through the normal ending, so that queued promises fail and waiters are called
        // instead of hanging.
        finishRefresh(
            lmcloud::Reply::failure(lmcloud::kFailedPrecondition, QStringLiteral("The app has been deleted.")),
            generation);
        return;
    }
    std::weak_ptr<AppCore> weak = m_app;
    app->link()->send(lmcloud::Request { lmcloud::Op::Refresh, QString(),
                          QCborMap { { QStringLiteral("refreshToken"), refreshToken } } },
        [weak, generation](lmcloud::Reply reply) {
            if (const std::shared_ptr<AppCore> app = weak.lock())
                app->auth()->finishRefresh(reply, generation);
        });
}

// Applies a refresh answer to the session, settles the promises queued so far, then serves the
// waiters. An answer for an earlier session leaves the current one untouched.
void AuthCore::finishRefresh(const lmcloud::Reply &reply, std::uint64_t generation)
{
    std::vector<Promise<std::string>> promises;
    QString token;
    bool signedOut = false;
    bool sameUser = false;
    {
        std::lock_guard lock(m_mutex);
        promises.swap(m_tokenPromises);
        sameUser = generation == m_generation;
        if (sameUser && m_session) {
            if (reply.ok()) {
                // Just the ID token and its expiry are taken over; uid, e-mail and refresh token
                // stay as they were.
                const Session fresh = sessionFrom(reply.body, m_session->refreshToken, localNow());
                m_session->idToken = fresh.idToken;
                m_session->expiresAt = fresh.expiresAt;
            } else if (reply.code == lmcloud::kUnauthenticated) {
                // Only a refused refresh token ends the session. Other failures, such as a lost
                // connection, keep it, and a later request can try again.
                m_session.reset();
                ++m_generation;
                signedOut = true;
            }
        }
        // This is the token of whoever is signed in now, perhaps a new user or nobody. Waiters
        // receive it as it is, whereas promises asked for a particular user and fail below if the
        // generation changed.
        token = m_session ? m_session->idToken : QString();
    }
    if (signedOut) {
        removeKeptSignIn();
        notifyLater();
    }
    const std::shared_ptr<AppCore> app = m_app.lock();
    for (const Promise<std::string> &promise : promises) {
        const bool ok = reply.ok() && sameUser;
        auto complete = [promise, ok, token, reply] {
            if (ok)
                promise.succeed(token.toStdString());
            else
                promise.fail(reply.ok() ? int(auth::kAuthErrorNoSignedInUser) : reply.code,
                    reply.ok() ? std::string("The user changed during the refresh.") : reply.message.toStdString());
        };
        // When the executor does not take the task, the promise is completed here, so it does not
        // stay pending.
        if (!app || !app->post(complete))
            complete();
    }
    // Waiters are answered in order; new ones queue behind them until the queue is empty. A token
    // asked for meanwhile (it found this refresh still running) gets a refresh of its own.
    for (;;) {
        std::function<void(QString)> use;
        bool again = false;
        {
            // Finding the queues empty and clearing m_refreshing happen under one lock. Otherwise
            // a caller could queue in between, see a refresh still running, and wait for an answer
            // that would not come.
            std::lock_guard lock(m_mutex);
            if (m_tokenWaiters.empty()) {
                again = !m_tokenPromises.empty();
                m_refreshing = again;
                if (!again)
                    return;
            } else {
                use = std::move(m_tokenWaiters.front());
                m_tokenWaiters.pop_front();
            }
        }
        // m_refreshing has stayed true, so startRefresh() may be called directly and no other
        // caller can start a second one.
        if (again) {
            startRefresh();
            return;
        }
        use(token);
    }
}

// Asks for a new ID token with the kept refresh token. Nobody is signed in until finishRestore()
// accepts the answer, so currentUser() stays empty until then.
void AuthCore::restoreKeptSignIn()
{
    QFile file(keptSignInPath());
    if (keptSignInPath().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString uid = kept.value(QStringLiteral("uid")).toString();
    const QString refreshToken = kept.value(QStringLiteral("refresh_token")).toString();
    // A damaged file parses to an empty object and ends here too; it is removed so the next start
    // does not try it again.
    if (uid.isEmpty() || refreshToken.isEmpty()) {
        removeKeptSignIn();
        return;
    }
    const std::shared_ptr<AppCore> app = m_app.lock();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Noted before the request goes out, so that a sign-in or sign-out during the wait can be
        // detected.
        generation = m_generation;
    }
    std::weak_ptr<AppCore> weak = m_app;
    app->link()->send(lmcloud::Request { lmcloud::Op::Refresh, QString(),
                          QCborMap { { QStringLiteral("refreshToken"), refreshToken } } },
        [weak, uid, refreshToken, generation](lmcloud::Reply reply) {
            if (const std::shared_ptr<AppCore> app = weak.lock())
                app->post([weak, uid, refreshToken, generation, reply] {
                    if (const std::shared_ptr<AppCore> app = weak.lock())
                        app->auth()->finishRestore(reply, uid, refreshToken, generation);
                });
        });
}

void AuthCore::finishRestore(
    const lmcloud::Reply &reply, const QString &uid, const QString &refreshToken, std::uint64_t generation)
{
    // Refused means that the token was rejected or belongs to another uid. Just these cases delete
    // the kept file; after other failures it stays for the next start.
    const bool refused = reply.code == lmcloud::kUnauthenticated
        || (reply.ok() && reply.body.value(QStringLiteral("uid")).toString() != uid);
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation)
            return; // signed in or out meanwhile: that wins
        if (reply.ok() && !refused) {
            m_session = sessionFrom(reply.body, refreshToken, localNow());
            ++m_generation;
        }
    }
    if (refused)
        removeKeptSignIn();
    else if (reply.ok())
        notifyNow(nullptr);
}

QString AuthCore::keptSignInPath() const
{
    const std::shared_ptr<AppCore> app = m_app.lock();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!app || folder.isEmpty())
        return QString();
    // The App's name is part of the file name, so Apps with different names keep separate
    // sign-ins.
    return folder + QStringLiteral("/signin-") + QString::fromStdString(app->name());
}

void AuthCore::writeKeptSignIn(const Session &session)
{
    const QString path = keptSignInPath();
    // A sign-in that cannot be kept still holds for this run; it is just not restored later.
    if (path.isEmpty() || !lmcloud::makePrivateFolder(QFileInfo(path).absolutePath()))
        return;
    const QJsonObject kept { { QStringLiteral("uid"), session.uid },
        { QStringLiteral("refresh_token"), session.refreshToken } };
    lmcloud::writePrivateFile(path, QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

void AuthCore::removeKeptSignIn()
{
    const QString path = keptSignInPath();
    if (!path.isEmpty())
        QFile::remove(path);
}

// Adding the same listener twice, or adding one after shutdown, has no effect. A new listener gets
// a first call with the current state, signed in or not.
void AuthCore::addListener(auth::AuthStateListener *listener, auth::Auth *auth)
{
    auto slot = std::make_shared<ListenerSlot>();
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown)
            return;
        for (const ListenerEntry &entry : m_listeners) {
            if (entry.listener == listener)
                return;
        }
        m_listeners.push_back(ListenerEntry { listener, auth, slot });
    }
    listener->addRegistration(m_app);
    // Passing the new slot limits this call to the new listener; the others have heard the state
    // already.
    notifyLater(slot);
}

void AuthCore::removeListener(auth::AuthStateListener *listener)
{
    std::shared_ptr<ListenerSlot> slot;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
            [listener](const ListenerEntry &entry) { return entry.listener == listener; });
        if (it == m_listeners.end())
            return;
        slot = it->slot;
        m_listeners.erase(it);
    }
    const std::shared_ptr<AppCore> app = m_app.lock();
    // Waits for a running callback without holding m_mutex: that callback may call currentUser(),
    // which needs the mutex, and the two would block each other.
    slot->remove(app && app->isExecutorThread());
    if (app)
        listener->dropRegistration(app.get());
}

void AuthCore::shutdown()
{
    std::vector<ListenerEntry> listeners;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        // Emptying the list under the lock that sets m_shutdown means no listener can slip in
        // afterwards, and a later removeListener() finds nothing to do.
        listeners.swap(m_listeners);
    }
    const std::shared_ptr<AppCore> app = m_app.lock();
    for (const ListenerEntry &entry : listeners) {
        entry.slot->remove(app && app->isExecutorThread());
        if (app)
            entry.listener->dropRegistration(app.get());
    }
}

// Posts the notification, so listeners run on the executor and not inside the caller's signOut()
// or addListener(). A null `only` addresses all listeners.
void AuthCore::notifyLater(const std::shared_ptr<ListenerSlot> &only)
{
    if (const std::shared_ptr<AppCore> app = m_app.lock()) {
        std::weak_ptr<AppCore> weak = m_app;
        app->post([weak, only] {
            if (const std::shared_ptr<AppCore> app = weak.lock())
                app->auth()->notifyNow(only);
        });
    }
}

void AuthCore::notifyNow(const std::shared_ptr<ListenerSlot> &only)
{
    std::vector<ListenerEntry> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy, so callbacks may add or remove listeners while the loop runs.
        listeners = m_listeners;
    }
    for (const ListenerEntry &entry : listeners) {
        if (only && entry.slot != only)
            continue;
        // Skips a listener that was removed after the copy was taken; its pointer may no longer be
        // valid.
        if (!entry.slot->begin())
            continue;
        entry.listener->OnAuthStateChanged(entry.auth);
        entry.slot->end();
    }
}

} // namespace firebase::internal
