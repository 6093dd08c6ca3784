// The session's life: initialisation, the authentication state, sign-in and sign-out, the ID token and
// the web-site hand-off.

#include "shell/LMSessionController.h"

#include "cloud/FbPermissionRetry.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/auth/AuthError.h"
#include "platform/LMContextGuard.h"
#include "platform/LMCrashReporting.h"
#include "platform/LMLogging.h"
#include "platform/LMScopedLogRedaction.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "protocol/SignInRefusal.h"
#include "shell/LMApplicationController.h"
#include "shell/LMCallable.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

LMSessionController *s_instance = nullptr; // GUI thread only

// What a token request gave: the token, or the service's message.
struct TokenOutcome
{
    bool ok = false;
    QString token;
    QString message;
};

// Reduces the service's result to plain values that can be posted to another thread. A result
// without an error but with no token, or an empty one, counts as a failure too; the message may
// then be empty.
TokenOutcome tokenOutcome(const firebase::Future<std::string> &result)
{
    TokenOutcome outcome;
    outcome.ok = result.error() == 0 && result.result() && !result.result()->empty();
    if (outcome.ok)
        outcome.token = QString::fromStdString(*result.result());
    else
        outcome.message = QString::fromUtf8(result.error_message());
    return outcome;
}

} // namespace

// Ties the end of the signing-in state to the signals that end a sign-in, so code that emits one
// of them need not reset the state itself.
LMSessionController::LMSessionController(QObject *parent)
    : QObject(parent)
{
    m_refreshTimer.setSingleShot(false);
    // A sign-in ends with the session's start, its failure, a session that ends before it starts, or the
    // refusal of this version.
    for (const auto signal : { &LMSessionController::sessionCreated, &LMSessionController::sessionDestroyed })
        connect(this, signal, this, [this] { setSigningIn(false); });
    connect(this, &LMSessionController::loginFailed, this, [this] { setSigningIn(false); });
    connect(this, &LMSessionController::applicationVersionUnsupported, this, [this] { setSigningIn(false); });
}

void LMSessionController::setSigningIn(bool signingIn)
{
    // A refused session emits both sessionDestroyed and loginFailed; the second one finds the
    // state already off and emits nothing.
    if (m_signingIn == signingIn)
        return;
    m_signingIn = signingIn;
    emit signingInChanged();
}

void LMSessionController::setSignInNotice(const QString &notice)
{
    if (m_signInNotice == notice)
        return;
    m_signInNotice = notice;
    emit signInNoticeChanged();
}

// Drops white space anywhere, not just at the ends, and lowers the case: " A @B " becomes "a@b".
QString LMSessionController::normalizedEmail(const QString &typed)
{
    QString address;
    address.reserve(typed.size());
    for (const QChar c : typed) {
        if (!c.isSpace())
            address += c;
    }
    return address.toLower();
}

// Clears the notice of an earlier attempt first. The password goes on exactly as typed; only the
// address is normalized.
void LMSessionController::signIn(const QString &email, const QString &password)
{
    Q_ASSERT(thread() == QThread::currentThread());
    setSignInNotice(QString());
    login(normalizedEmail(email), password);
}

LMSessionController::~LMSessionController()
{
    // Another controller may have taken the place in a later init; its registration must stay.
    if (s_instance == this) {
        s_instance = nullptr;
        LMCloudSession::setCurrent(nullptr);
    }
}

LMSessionController *LMSessionController::instance()
{
    return s_instance;
}

// Registers the controller as the current session and connects the triggers that renew the token.
// Call it once for each controller: the timer is connected to a lambda, so a second call would
// make two refreshes per tick.
void LMSessionController::init(LMApplicationController *appController)
{
    Q_ASSERT(thread() == QThread::currentThread());
    s_instance = this;
    LMCloudSession::setCurrent(this);
    m_appController = appController;
    m_auth = appController ? appController->auth() : nullptr;

    // Only the interval is set here. The timer starts in refreshSessionToken when the first token
    // has arrived.
    m_refreshTimer.setInterval(defaultRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshSessionToken(true); });
    // A program without a GUI application has no application state to follow, and qGuiApp must not
    // be used there.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &LMSessionController::onApplicationStateChanged, Qt::UniqueConnection);
    }
    // The hook outlives the controller; once the controller has gone it obtains nothing.
    FbPermissionRetry::refreshFn() = [controller = QPointer<LMSessionController>(this)]() -> QFuture<bool> {
        if (!controller)
            return QtFuture::makeReadyFuture(false);
        return controller->forceRefreshIdToken();
    };
}

// Asks the service, not m_userId, so it is already true while the session still waits for its
// first token.
bool LMSessionController::hasSignedInUser() const
{
    return m_auth && m_auth->current_user().is_valid();
}

bool LMSessionController::loggedIn() const
{
    return hasSignedInUser();
}

QString LMSessionController::email() const
{
    if (!m_auth)
        return QString();
    // Taken from the service's user, since m_email holds the address passed to login even before
    // anyone is signed in.
    const firebase::auth::User user = m_auth->current_user();
    return user.is_valid() ? QString::fromStdString(user.email()) : QString();
}

void LMSessionController::setRefreshInterval(int ms)
{
    m_refreshTimer.setInterval(ms);
}

void LMSessionController::onApplicationStateChanged(Qt::ApplicationState state)
{
    // The timer may have been held up while the computer slept, so the token is renewed as soon as
    // the program comes to the front.
    if (state == Qt::ApplicationActive && hasSignedInUser())
        refreshSessionToken(true);
}

// Follows the service's user. Without a valid one the service is signed out already, so the
// session ends without another sign-out. When finishSession itself caused the sign-out, its checks
// keep this call from ending the session twice.
void LMSessionController::OnAuthStateChanged(firebase::auth::Auth *auth)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const firebase::auth::User user = auth ? auth->current_user() : firebase::auth::User();
    if (!user.is_valid()) {
        finishSession(false);
        qDebug() << "OnAuthStateChanged: signed_out";
        return;
    }
    handleSignedIn(QString::fromStdString(user.uid()), QString::fromStdString(user.email()));
}

// Starts the session for the user, or renews the token when the same user is reported again. In
// the second case the serial stays, so a token request already under way still counts.
void LMSessionController::handleSignedIn(const QString &uid, const QString &email)
{
    if (!m_userId.isEmpty() && m_userId != uid) {
        // Another account signed in over this session: its session ends first, so that nothing of the
        // previous user (gallery, open case, token) carries over. The service already holds the new user,
        // and a sign-in through login stays interactive.
        const bool interactive = m_interactiveLogin->exchange(false);
        logActivity(QStringLiteral("logout"), { { QStringLiteral("reason"), QStringLiteral("user_changed") } }, true);
        // No sign-out here, as it would throw the new user out of the service.
        finishSession(false);
        // Ending the session has cleared the flag, so the value saved above is put back for the
        // new user.
        m_interactiveLogin->exchange(interactive);
    }
    // Only the uid: log lines become crash breadcrumbs.
    qDebug().noquote() << "OnAuthStateChanged: signed_in" << uid;
    if (m_userId != uid)
        ++m_sessionSerial;
    m_email = email;
    m_userId = uid;
    setCrashReportUser(uid, email);
    emit userIdChanged();
    refreshSessionToken(true);
}

// Leads from a signed-in user to a running session: the token is stored, the timer started, the
// version checked once, then the session activated. The later refreshes take the same path and
// find the session active. The completion only unpacks the result; the members are touched in the
// posted call.
void LMSessionController::refreshSessionToken(bool forceRefresh)
{
    if (!hasSignedInUser())
        return;
    // Compared when the token arrives: if the request leaves with serial 4 and the user signs out
    // meanwhile, the serial is 5 and the token is dropped.
    const std::uint64_t serial = m_sessionSerial;
    const LMContextGuard guard(this);
    m_auth->current_user()
        .GetToken(forceRefresh)
        .OnCompletion([guard, serial, this](const firebase::Future<std::string> &result) {
            const TokenOutcome outcome = tokenOutcome(result);
            guard.post(
                [this, serial, outcome] {
                    if (serial != m_sessionSerial)
                        return; // a token of a session that has ended
                    // An active session survives a failed refresh: it keeps the token it has, and
                    // the timer tries again at its next tick.
                    if (!outcome.ok) {
                        qCWarning(lmxLoggingCategory).noquote() << "Error fetching ID token:" << outcome.message;
                        // The sign-in page says why nobody is signed in after all.
                        if (!m_sessionActive) {
                            refuseSession(QStringLiteral("token_refresh_failed"),
                                tr("The sign-in could not be completed: the cloud did not confirm it (%1). Sign in "
                                   "again.")
                                    .arg(outcome.message));
                        }
                        return;
                    }
                    storeIdToken(outcome.token);
                    // Starting a running timer would begin its interval anew, so a refresh from
                    // another trigger leaves its rhythm alone.
                    if (!m_refreshTimer.isActive())
                        m_refreshTimer.start();
                    // The first token of a session is not announced here; sessionCreated follows
                    // once the session is activated.
                    if (m_sessionActive)
                        emit idTokenRefreshed();
                    // The flag is cleared with the session, so the next session is checked again.
                    if (!m_versionCheckPassed)
                        verifyApplicationVersion();
                    else
                        activateSession();
                },
                LMContextGuard::Delivery::Queued);
        });
}

// Reached after each refresh, but the signals go out once per session. The flag is set before
// them, so their receivers already find the session active.
void LMSessionController::activateSession()
{
    if (m_sessionActive)
        return;
    m_sessionActive = true;
    emit loggedInChanged();
    emit sessionCreated();
}

// Renews the token for a caller that waits for the outcome, such as the permission retry hook set
// in init. Unlike refreshSessionToken, a failure here neither ends the session nor starts one; it
// only answers false.
QFuture<bool> LMSessionController::forceRefreshIdToken()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // QPromise can be moved but not copied, so the completion and the posted call share one.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    if (!hasSignedInUser()) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    const std::uint64_t serial = m_sessionSerial;
    const LMContextGuard guard(this);
    m_auth->current_user().GetToken(true).OnCompletion(
        [guard, serial, promise, this](const firebase::Future<std::string> &result) {
            const TokenOutcome outcome = tokenOutcome(result);
            // Dropped with the controller: the promise then ends cancelled, without a result.
            guard.post(
                [this, serial, promise, outcome] {
                    // The answer tells whether the service gave a token. A token that arrives
                    // after its session has ended is not stored, since it would put the previous
                    // user's token into the next session.
                    if (outcome.ok && serial == m_sessionSerial)
                        storeIdToken(outcome.token);
                    promise->addResult(outcome.ok);
                    promise->finish();
                },
                LMContextGuard::Delivery::Queued);
        });
    return future;
}

// Keeps the token and reads the claim legacy_id from its payload, the second of the parts
// separated by dots, written in URL-safe base64. The old value is cleared first, so a token
// without the claim leaves none behind.
void LMSessionController::storeIdToken(const QString &token)
{
    m_idToken = token;
    m_legacyUserId.clear();
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return;
    const QByteArray payload = QByteArray::fromBase64(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonValue legacy = QJsonDocument::fromJson(payload).object().value(QStringLiteral("legacy_id"));
    // The claim may be a number or text: 42 and "42" both give "42". The conversion to an integer
    // matters, since QString::number would write the double 12345678 as "1.23457e+07".
    if (legacy.isDouble())
        m_legacyUserId = QString::number(qint64(legacy.toDouble()));
    else if (legacy.isString())
        m_legacyUserId = QString::number(legacy.toString().toLongLong());
}

// Starts a sign-in with address and password. Success does not continue here: the service reports
// its new user, and OnAuthStateChanged takes over from there. A failure is turned into a message
// for loginFailed. The address is used as given; signIn normalizes it beforehand.
void LMSessionController::login(const QString &userid, const QString &password)
{
    Q_ASSERT(thread() == QThread::currentThread());
    firebase::App *app = firebase::App::GetInstance();
    firebase::auth::Auth *auth = app ? firebase::auth::Auth::GetAuth(app) : nullptr;
    if (!auth)
        return;
    m_email = userid;
    // Set before the request, because the signals that turn it off follow from its outcome.
    setSigningIn(true);
    const LMContextGuard guard(this);
    // The completion gets the interactive flag through a pointer of its own, so it can set it
    // without reaching through the controller, which may be gone by then.
    auth->SignInWithEmailAndPassword(userid.toUtf8().constData(), password.toUtf8().constData())
        .OnCompletion([guard, interactiveLogin = m_interactiveLogin, this](
                          const firebase::Future<firebase::auth::AuthResult> &result) {
            const int code = result.error();
            if (code == 0) {
                qCDebug(lmxLoggingCategory) << "Login successful";
                // Set here, before the sign-in's change of user reaches the GUI thread, which reads and
                // clears it.
                interactiveLogin->exchange(true);
                return;
            }
            QString message;
            // The back-end answers a wrong password and an unknown address alike; so does the message,
            // which must not tell a stranger that the address has an account.
            if (code == firebase::auth::kAuthErrorWrongPassword)
                message = tr("Email address or password incorrect");
            else if (code == firebase::auth::kAuthErrorTooManyRequests) {
                // The back-end names the time left; a message without it gets the general words.
                const qint64 seconds
                    = lmcloud::secondsInTooManySignInsMessage(QString::fromUtf8(result.error_message()));
                // With 30 seconds left the user reads "Please wait 30 seconds".
                message = seconds > 0
                    ? tr("Too many failed sign-ins. Please wait %n seconds before you try again.", "", int(seconds))
                    : tr("Too many failed sign-ins. Please wait a few seconds before you try again.");
            }
            else
                message = QString::fromUtf8(result.error_message()) + QLatin1Char(' ') + QString::number(code);
            qCDebug(lmxLoggingCategory).noquote() << "Login failed: " + message;
            // The analytics and the signal belong to the controller's thread, so only the finished
            // text and the code are carried over.
            guard.post(
                [this, message, code] {
                    if (QMixpanel *analytics = sharedMixpanel()) {
                        analytics->insertEvent(QStringLiteral("Login Error"),
                            { { QStringLiteral("LoginErrorReason"), message },
                                { QStringLiteral("FirebaseAuthErrorCode"), QString::number(code) } });
                    }
                    emit loginFailed(tr("Error: %1").arg(message));
                },
                LMContextGuard::Delivery::Queued);
        });
}

void LMSessionController::logout()
{
    endSession(QStringLiteral("user"));
}

// Ends the session on this side and signs out of the service. The activity is logged first, while
// the session still has its user and token. An entry "reason" in details is replaced by the
// argument.
void LMSessionController::endSession(const QString &reason, const QVariantMap &details)
{
    Q_ASSERT(thread() == QThread::currentThread());
    QVariantMap logged = details;
    logged.insert(QStringLiteral("reason"), reason);
    logActivity(QStringLiteral("logout"), logged, true);
    finishSession(true);
}

void LMSessionController::refuseSession(const QString &reason, const QString &message)
{
    // The session ends before the message goes out, so receivers of loginFailed find nobody signed
    // in.
    endSession(reason);
    emit loginFailed(message);
}

// The one place where a session ends. signOut is false when the service has already dropped the
// user or moved on to another one.
void LMSessionController::finishSession(bool signOut)
{
    const bool hadSession = !m_userId.isEmpty() || m_sessionActive;
    // Without a session, or when called again while one is ending, only the sign-out is passed on.
    // This also releases a user whom the service holds although no session has begun here.
    if (!hadSession || m_endingSession) {
        if (signOut && m_auth)
            m_auth->SignOut();
        return;
    }
    // Receivers of the next signal, or the sign-out itself, may lead back into this method; the
    // flag keeps the signals from going out twice.
    m_endingSession = true;
    m_refreshTimer.stop();
    // Sent while the fields are still filled, so receivers can finish work that needs the user or
    // the token.
    emit sessionAboutToBeDestroyed();
    clearSessionFields();
    clearCrashReportUser();
    if (signOut && m_auth)
        m_auth->SignOut();
    // Lifted before the closing signals. The fields are empty by now, so a nested call finds no
    // session, and a receiver may start a new sign-in.
    m_endingSession = false;
    emit loggedInChanged();
    emit userIdChanged();
    emit fnameChanged();
    emit lnameChanged();
    emit sessionDestroyed();
}

void LMSessionController::clearSessionFields()
{
    m_userId.clear();
    m_email.clear();
    m_idToken.clear();
    m_legacyUserId.clear();
    m_interactiveLogin->exchange(false);
    m_sessionActive = false;
    m_versionCheckPassed = false;
    m_versionCheckPending = false;
    // Makes answers still under way recognizable as those of an ended session: their saved serial
    // no longer matches.
    ++m_sessionSerial;
}

// Gives a token only when the service has it at hand. It does not wait: a request that is not
// complete at once gives an empty string, as does a missing user or an error, so callers must
// expect one.
QString LMSessionController::sessionToken()
{
    if (!m_auth)
        return QString();
    const firebase::auth::User user = m_auth->current_user();
    if (!user.is_valid())
        return QString();
    const firebase::Future<std::string> token = user.GetToken(false);
    if (token.status() != firebase::kFutureStatusComplete || token.error() != 0 || !token.result())
        return QString();
    return QString::fromStdString(*token.result());
}

// Opens the web site with the user signed in there. The token travels in the query: a base path
// /en leads to /en/sessions/from_app with id_token and next. When a condition is not met or no
// token comes, nothing is opened and nothing is reported.
void LMSessionController::openWebsite(const QString &nextPath)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_auth || !m_appController || !hasSignedInUser())
        return;
    const QUrl base(m_appController->websiteBaseURL());
    // The address carries the user's ID token: it goes to a site reached over https only.
    if (!LMCallable::mayCarryIdToken(base))
        return;
    const LMContextGuard guard(this);
    // The completion captures the guard and plain values but not the controller, so it can build
    // the address even if the controller has gone.
    m_auth->current_user().GetToken(false).OnCompletion(
        [guard, base, nextPath](const firebase::Future<std::string> &result) {
            const TokenOutcome outcome = tokenOutcome(result);
            if (!outcome.ok)
                return;
            QUrl address = base;
            address.setPath(base.path() + QStringLiteral("/sessions/from_app"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("id_token"), outcome.token);
            query.addQueryItem(QStringLiteral("next"), nextPath);
            address.setQuery(query);
            const QByteArray encoded = address.toEncoded(QUrl::FullyEncoded);
            guard.post(
                [encoded, token = outcome.token] {
                    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
                    // The desktop's opener may name the address in its own messages.
                    const LMScopedLogRedaction redaction({ QString::fromLatin1(encoded), url.toString(), token });
                    // Must stay inside the scope of the redaction, which covers the encoded
                    // address, its readable form and the bare token.
                    QDesktopServices::openUrl(url);
                },
                LMContextGuard::Delivery::Queued);
        });
}
