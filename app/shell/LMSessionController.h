#pragma once

#include "cloud/LMCloudSession.h"
#include "cloudclient/firebase/functions/HttpsCallableReference.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <QtQml/qqmlregistration.h>

class LMApplicationController;

namespace firebase::auth {
class Auth;
}

// The signed-in user's session on the cloud client's authentication service: sign-in with e-mail and
// password, sign-out, the ID token kept fresh, the minimum application version checked once per session,
// session events written to the back-end's activity log, and account creation. QML reaches it as the
// application controller's sessionController; other code through instance(). The cloud library sees it
// as the current LMCloudSession.
//
// Contract:
// - Lives on the GUI thread; every member is called there, and every field change and signal happens
//   there. Completions of the cloud client only copy their results and post them back, guarded: nothing
//   reaches a destroyed controller, and nothing of an earlier session reaches a later one.
// - A session runs: signed in (by login, or a sign-in the service kept from an earlier run) → forced
//   token refresh → minimum-version check → sessionCreated. It ends through endSession (logout, a failed
//   first refresh, a refused version) or when the service reports the user signed out; a signed-in
//   notification for another user ends the current session before the new one starts.
// - sessionCreated comes exactly once per session; sessionAboutToBeDestroyed and sessionDestroyed exactly
//   once per session end, whichever way it ends (endSession followed by the service's signed-out
//   notification ends it once).
// - Log lines and crash reports name the user by uid only; ID tokens never reach a log line.
class LMSessionController : public QObject, public LMCloudSession
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("shell/LMApplicationController.h")
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY loggedInChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(QString fname READ fname NOTIFY fnameChanged)
    Q_PROPERTY(QString lname READ lname NOTIFY lnameChanged)
    Q_PROPERTY(QString email READ email NOTIFY userIdChanged)
    Q_PROPERTY(QString cloudVersion READ cloudVersion NOTIFY cloudVersionChanged)
    // A sign-in started by signIn or login is out: it ends with the session's start, loginFailed, or the
    // refusal of this application version.
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // Shown above the sign-in form once the sign-up form made an account; the next sign-in clears it.
    Q_PROPERTY(QString signInNotice READ signInNotice NOTIFY signInNoticeChanged)
    // The sign-up form (LMSessionControllerSignupForm.cpp). Its fields are named "firstName", "lastName",
    // "country", "phoneNumber", "email" and "password". signUpFieldErrors holds a message by field: every
    // failed check once the form was sent, and the field that the back-end's refusal names.
    Q_PROPERTY(QVariantMap signUpFieldErrors READ signUpFieldErrors NOTIFY signUpFormChanged)
    // The form's message line: the back-end's refusal or the missing connection, else every failed
    // check, one a line, in the order of the form.
    Q_PROPERTY(QString signUpMessage READ signUpMessage NOTIFY signUpFormChanged)
    // The form's request is out.
    Q_PROPERTY(bool signUpPending READ signUpPending NOTIFY signUpFormChanged)
    // The address of the account the form made; empty until it made one.
    Q_PROPERTY(QString signedUpEmail READ signedUpEmail NOTIFY signUpFormChanged)

public:
    // How often an active session's ID token is renewed: 45 minutes.
    static constexpr int defaultRefreshIntervalMs = 2700000;

    explicit LMSessionController(QObject *parent = nullptr);
    ~LMSessionController() override;

    // The controller that init made the process-wide one; null before and after it lives.
    static LMSessionController *instance();

    // Makes this the process-wide controller and the cloud library's current session, takes the
    // authentication object of the application controller, prepares the refresh timer, renews the token
    // whenever the application comes to the front, and installs the cloud writes' token refresh
    // (FbPermissionRetry::refreshFn). Touches neither the timer nor the authentication state.
    Q_INVOKABLE void init(LMApplicationController *appController);

    QString userId() const override { return m_userId; }
    // Whether the authentication service has a signed-in user, read from it at every read.
    bool loggedIn() const;
    QString fname() const { return QString(); }
    QString lname() const { return QString(); }
    // The signed-in user's e-mail, read from the authentication service at every read.
    QString email() const;
    QString cloudVersion() const { return QStringLiteral("V2"); }
    // The account's former numeric id as decimal text (the ID token's "legacy_id"); empty when it has none.
    QString legacyUserId() const { return m_legacyUserId; }

    bool signingIn() const { return m_signingIn; }
    QString signInNotice() const { return m_signInNotice; }
    // An e-mail address as accounts are known by: without blanks, in lower case.
    Q_INVOKABLE static QString normalizedEmail(const QString &typed);
    // Signs in with the address as typed (normalised) and the password.
    Q_INVOKABLE void signIn(const QString &email, const QString &password);

    // The sign-up form's fields, in the order the form shows them.
    static const QStringList &signUpFields();
    // The form's failed checks by field: blank names, no country, a phone number of fewer than 7
    // characters, no address, no password or one shorter than 8 characters.
    static QVariantMap checkSignUpForm(const QVariantMap &form);
    QVariantMap signUpFieldErrors() const;
    QString signUpMessage() const;
    bool signUpPending() const { return m_signUpPending; }
    QString signedUpEmail() const { return m_signedUpEmail; }
    // A new, empty form.
    Q_INVOKABLE void resetSignUpForm();
    // A field of the form changed; it clears the back-end's refusal.
    Q_INVOKABLE void setSignUpField(const QString &field, const QString &value);
    // Sends the form once its checks pass and the network is there; the outcome changes the form and
    // comes as signupSucceeded or signupFailed.
    Q_INVOKABLE void submitSignUp();

    // The interval of the token refresh timer; tests shorten it.
    void setRefreshInterval(int ms);
    int refreshInterval() const { return m_refreshTimer.interval(); }

    // The authentication state of `auth` changed; the application controller hands every change on.
    void OnAuthStateChanged(firebase::auth::Auth *auth);
    // Forces a new ID token; the one result is true when a token was obtained. Never ends the session and
    // emits nothing.
    QFuture<bool> forceRefreshIdToken();
    // Ends the session: logs "logout" with the reason added to the details, stops the refresh, clears the
    // session and signs out of the service.
    void endSession(const QString &reason, const QVariantMap &details = QVariantMap());
    // Ends a session that cannot go on, as endSession does, and tells the sign-in page why (loginFailed
    // with the message).
    void refuseSession(const QString &reason, const QString &message);

    // The current ID token when the service can give it without waiting; else empty. Never blocks.
    Q_INVOKABLE QString sessionToken();
    // Opens the product web site in the system browser, signed in as the current user: the site's
    // "/sessions/from_app" with the ID token and the page to go on to. Only an https site is opened
    // (plain http only to this machine); failures open nothing.
    Q_INVOKABLE void openWebsite(const QString &nextPath);

    // Activity log and minimum version (LMSessionControllerActivity.cpp).
    // Writes an event of the signed-in user's session to the back-end's activity log: sent and
    // forgotten; nothing is sent while nobody is signed in or before the first ID token.
    static void logActivity(const QString &event, const QVariantMap &details, bool success);
    void recordActivity(const QString &event, const QVariantMap &details, bool success) override
    {
        logActivity(event, details, success);
    }
    // Reads the lowest allowed application version ("lmx_config/general", "min_application_version")
    // and starts the session, or refuses it when this application is older.
    void verifyApplicationVersion();
    // Ends the session because this application version is older than requiredVersion.
    void rejectUnsupportedVersion(const QString &requiredVersion, const QString &enforcedBy);

    // The sign-up client token for the moment `utc` (LMSessionControllerSignup.cpp): the SHA-256, in
    // lower-case hex, of the sign-up word followed by the date ("yyyy-MM-dd") in the sign-up zone, or at
    // the zone's fixed offset where the system does not know the zone. The three come from the cloud
    // configuration, which the back-end shares.
    static QString makeClientToken(
        const QString &word, const QString &zone, int fallbackOffsetHours, const QDateTime &utc);

public slots:
    // Creates an account with the back-end's "lmx-signup"; signupSucceeded or signupFailed follows.
    // Does not sign in.
    void signup(const QString &username, const QString &password, const QString &firstName, const QString &lastName,
        const QString &country, const QString &phoneNumber);
    void login(const QString &userid, const QString &password);
    void logout();

signals:
    void loggedInChanged();
    void userIdChanged();
    void fnameChanged();
    void lnameChanged();
    void cloudVersionChanged();
    void sessionAboutToBeDestroyed();
    void sessionDestroyed();
    void sessionCreated();
    void loginFailed(QString errorMessage);
    // A token refresh of an active session succeeded (not the session's first).
    void idTokenRefreshed();
    void applicationVersionUnsupported(QString requiredVersion, QString currentVersion);
    void signupSucceeded();
    void signupFailed(QString errors);
    void signingInChanged();
    void signInNoticeChanged();
    void signUpFormChanged();

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    bool hasSignedInUser() const;
    // The session's own refresh: the first one of a session goes on to the version check.
    void refreshSessionToken(bool forceRefresh);
    void activateSession();
    void storeIdToken(const QString &token);
    // Ends what there is of a session: the end signals around clearing every session field, once.
    // signOut also signs out of the authentication service.
    void finishSession(bool signOut);
    void clearSessionFields();
    void handleSignedIn(const QString &uid, const QString &email);
    void setSigningIn(bool signingIn);
    void setSignInNotice(const QString &notice);
    // The end of a sign-up: the form's request ends with it, then the signal.
    void finishSignUp(bool succeeded, const QString &errors);

    QPointer<LMApplicationController> m_appController;
    QString m_userId;
    QTimer m_refreshTimer;
    firebase::auth::Auth *m_auth = nullptr;
    firebase::functions::HttpsCallableReference m_signupCallable;
    QString m_idToken;
    QString m_legacyUserId;
    // Set by the sign-in completion (a cloud-client thread), which may outlast the controller and so holds
    // the flag itself; taken by exchange on the GUI thread.
    const std::shared_ptr<std::atomic_bool> m_interactiveLogin = std::make_shared<std::atomic_bool>(false);
    bool m_sessionActive = false;
    bool m_versionCheckPassed = false;
    bool m_versionCheckPending = false;
    bool m_endingSession = false; // the end signals are being emitted
    QString m_email;
    // Advances whenever a session starts or ends; a completion started for an earlier value is dropped.
    std::uint64_t m_sessionSerial = 0;
    bool m_signingIn = false;
    QString m_signInNotice;
    // The sign-up form: its fields by name, whether it was sent, the refusal of its last request (the
    // field it names, empty for none, and the text) and the address that request was sent with.
    QVariantMap m_signUpForm;
    bool m_signUpChecked = false;
    QString m_refusedField;
    QString m_refusal;
    bool m_signUpPending = false;
    QString m_signUpAddress;
    QString m_signedUpEmail;
};
