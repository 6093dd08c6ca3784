// The session controller: the client description, the process-wide instance, and sign-in, sign-out and the
// ID token against the embedded back-end with the application controller in-process.

#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "SessionTestSupport.h"

#include "cloud/FbPermissionRetry.h"
#include "backend/LocalBackend.h"
#include "backend/SignInThrottle.h"
#include "cloudclient/TestApi.h"
#include "protocol/Clock.h"
#include "platform/LMPlatform.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "platform/QMixpanelEvent.h"
#include "shell/LMSessionController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

using firebase::Variant;
using shelltest::SessionTest;

TEST(LMSessionControllerClientInfo, DescribesThisClient)
{
    // The description takes its "app_version" from the application object, so the version is set
    // before it is read.
    QCoreApplication::setApplicationVersion("3.4.1");
    const QVariantMap info = LMSessionController::sessionClientInfo();
    EXPECT_EQ(info,
        QVariantMap({ { "platform", "Linux" }, { "os_version", LMSessionController::osVersionString() },
            { "app_version", "3.4.1" }, { "device_id", LMPlatform::instance()->deviceIdentifier() } }));

    // Rebuilds the expected fields from the description checked above, so the two forms can't
    // drift apart: a key present in only one of them fails the comparison.
    std::map<Variant, Variant> expected;
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        expected.emplace(Variant(it.key().toStdString()), Variant(it.value().toString().toStdString()));
    const Variant fields = LMSessionController::sessionClientInfoFields();
    ASSERT_TRUE(fields.is_map());
    EXPECT_EQ(fields.map(), expected);
}

// Each case sends one value through clientInfoFields and looks at the type as well as the content
// of what comes out.
TEST(LMSessionControllerClientInfo, CallableFieldsKeepBooleansAndNumbersAndTurnTheRestIntoText)
{
    struct Case
    {
        const char *name;
        QVariant value;
        Variant field;
    };
    // 4000000000 is above the 32-bit signed limit of 2147483647, and 1 << 40 needs more than 32
    // bits in any case, so a narrower conversion on the way would change them. 2.5 and 0.25 are
    // exact in binary, which makes comparing them for equality sound. An invalid value becomes an
    // empty text and not a null.
    const std::vector<Case> cases = {
        { "bool", true, Variant(true) },
        { "int", -7, Variant(int64_t(-7)) },
        { "unsigned int", 4000000000u, Variant(int64_t(4000000000LL)) },
        { "64-bit", qint64(1) << 40, Variant(int64_t(1) << 40) },
        { "unsigned 64-bit", quint64(1) << 40, Variant(int64_t(1) << 40) },
        { "double", 2.5, Variant(2.5) },
        { "float", 0.25f, Variant(0.25) },
        { "string from UTF-8", QStringLiteral("Zoë"), Variant("Zo\xc3\xab") },
        { "date as its text", QDate(2024, 2, 29), Variant("2024-02-29") },
        { "address as its text", QUrl("https://example.com/a"), Variant("https://example.com/a") },
        { "invalid", QVariant(), Variant("") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The key contains a character outside ASCII, two bytes in UTF-8, so keys are shown to be
        // converted as UTF-8 just as values are.
        const Variant fields = LMSessionController::clientInfoFields({ { QString::fromUtf8("k\xc3\xa9y"), c.value } });
        ASSERT_TRUE(fields.is_map());
        ASSERT_EQ(fields.map().size(), 1u);
        EXPECT_EQ(fields.map().begin()->first, Variant("k\xc3\xa9y"));
        EXPECT_EQ(fields.map().begin()->second, c.field);
    }
}

// Qt marks a number it doesn't know with -1, and the text stops before it. Zero is a known number
// and stays, so 14, 0, 0 gives "14.0.0" while 15, 7 gives "15.7".
TEST(LMSessionControllerClientInfo, OsVersionJoinsTheNumbersThatAreKnown)
{
    struct Case
    {
        QOperatingSystemVersion version;
        QString text;
    };
    const std::vector<Case> cases = {
        { QOperatingSystemVersion(QOperatingSystemVersion::MacOS, 15, 7, 1), "15.7.1" },
        { QOperatingSystemVersion(QOperatingSystemVersion::MacOS, 14, 0, 0), "14.0.0" },
        { QOperatingSystemVersion(QOperatingSystemVersion::MacOS, 15, 7), "15.7" },
        { QOperatingSystemVersion(QOperatingSystemVersion::Windows, 10), "10" },
        // Without a major number (systems Qt keeps no numbers for) the product version stands in.
        { QOperatingSystemVersion(QOperatingSystemVersion::Unknown, -1), QSysInfo::productVersion() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(LMSessionController::osVersionString(c.version), c.text);
    }
}

// Separates construction from registration: only init makes a controller the process-wide one, and
// its destruction takes it back.
TEST(LMSessionControllerInstance, IsTheControllerInitMadeWhileItLives)
{
    // Needs a process in which no other test has left a controller behind.
    EXPECT_EQ(LMSessionController::instance(), nullptr);
    {
        LMSessionController first;
        EXPECT_EQ(LMSessionController::instance(), nullptr);
        // The null stands for the authentication object; the getters below must cope without it.
        first.init(nullptr);
        EXPECT_EQ(LMSessionController::instance(), &first);
        // The cloud library asks the same controller.
        EXPECT_EQ(LMCloudSession::current(), &first);
        EXPECT_EQ(first.refreshInterval(), LMSessionController::defaultRefreshIntervalMs);
        // Without an authentication object nobody is signed in and nothing is refreshed.
        EXPECT_TRUE(first.userId().isEmpty());
        EXPECT_FALSE(first.loggedIn());
        EXPECT_TRUE(first.email().isEmpty());
        EXPECT_TRUE(first.sessionToken().isEmpty());
        EXPECT_EQ(first.cloudVersion(), QStringLiteral("V2"));
        // The first call returns the stored function and the second runs it. With nobody to
        // refresh for, the future is already finished and holds false, so the caller never waits.
        const QFuture<bool> refreshed = FbPermissionRetry::refreshFn()();
        ASSERT_TRUE(refreshed.isFinished());
        EXPECT_FALSE(refreshed.result());
    }
    // The block has ended and the controller with it, so both process-wide pointers must be null
    // again and not point at the dead object.
    EXPECT_EQ(LMSessionController::instance(), nullptr);
    EXPECT_EQ(LMCloudSession::current(), nullptr);
    // The cloud writes' refresh outlives the controller and then obtains nothing.
    ASSERT_TRUE(FbPermissionRetry::refreshFn());
    const QFuture<bool> afterwards = FbPermissionRetry::refreshFn()();
    ASSERT_TRUE(afterwards.isFinished());
    EXPECT_FALSE(afterwards.result());
    // The function is process-wide and isn't removed with the controller, so it is cleared here
    // for the tests that follow.
    FbPermissionRetry::refreshFn() = nullptr;
}

// Sign-in, sign-out and the ID token against the embedded back-end, with the application controller
// in-process.
class SessionControllerTest : public SessionTest
{
protected:
    // Every test here starts with a running program, an existing account and nobody signed in. If
    // the account can't be made, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        SessionTest::SetUp();
        startProgram();
        uid = QString::fromStdString(seedAccount(email, password));
        ASSERT_FALSE(uid.isEmpty());
    }

    // The seeded account's id, which tests compare with the session's user, the request's bearer
    // and the log lines.
    QString uid;
};

TEST_F(SessionControllerTest, SignInStartsTheSessionAfterTheTokenAndTheVersionCheck)
{
    LMSessionController *s = session();
    // One list collects the names of all three signals, because separate spies would count them
    // but not show their order.
    QStringList order;
    QObject::connect(s, &LMSessionController::userIdChanged, [&] { order.append("userIdChanged"); });
    QObject::connect(s, &LMSessionController::loggedInChanged, [&] { order.append("loggedInChanged"); });
    QObject::connect(s, &LMSessionController::sessionCreated, [&] { order.append("sessionCreated"); });
    QSignalSpy refreshed(s, &LMSessionController::idTokenRefreshed);
    // Starts recording before the sign-in, since the lines written during it are the ones that
    // could carry the address or the token.
    LogRecorder log;

    signInThroughSession(email, password);

    // The service's first notification (the state when the listener was added) may arrive only after the
    // sign-in, on a busy machine, and then reads the signed-in user as well: the same user announced again.
    order.removeDuplicates();
    EXPECT_EQ(order, QStringList({ "userIdChanged", "loggedInChanged", "sessionCreated" }));
    EXPECT_TRUE(s->loggedIn());
    EXPECT_EQ(s->userId(), uid);
    EXPECT_EQ(s->email(), QString::fromLatin1(email));
    EXPECT_TRUE(s->legacyUserId().isEmpty());
    // The session's token is the service's current one, given without waiting.
    const QString token = s->sessionToken();
    // A signed JSON web token has three parts joined by dots, hence two dots.
    EXPECT_EQ(token.count(QLatin1Char('.')), 2);
    // The first refresh of a session is not announced.
    EXPECT_EQ(refreshed.size(), 0);
    // An interactive sign-in is logged, with the session's token.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 1; }, 30000));
    const CallableCaptureServer::Request login = m_functions.requests().at(0);
    EXPECT_EQ(login.event(), QStringLiteral("login"));
    EXPECT_EQ(login.bearerUid(), uid);
    EXPECT_EQ(login.data().value(QStringLiteral("success")).toBool(), true);
    // A plain sign-in has no details, but the field is still compared with an empty object.
    EXPECT_EQ(login.data().value(QStringLiteral("details")).toObject(), QJsonObject());

    // Log lines name the user by uid; neither the address nor the token reaches them.
    EXPECT_GT(
        log.countContaining(QStringLiteral("default"), QStringLiteral("OnAuthStateChanged: signed_in ") + uid), 0);
    // Looks at all recorded messages, whatever their category, so a leak from a library's own
    // logging is found too.
    for (const LogRecorder::Message &message : log.messages()) {
        EXPECT_FALSE(message.text.contains(QLatin1String(email))) << message.text.toStdString();
        EXPECT_FALSE(message.text.contains(token)) << message.text.toStdString();
    }
}

// Both causes must give the same text, so the answer doesn't tell whether an address has an
// account. Each failure must also leave one analytics event behind.
TEST_F(SessionControllerTest, AWrongPasswordOrAnUnknownAddressFailsWithTheLoginError)
{
    QMixpanel analytics(LMPlatform::instance()->networkAccessManager());
    analytics.setToken(QStringLiteral("0123456789abcdef0123456789abcdef"));
    analytics.setDistinctId(QStringLiteral("device"));
    // Puts the local object in the process-wide place where the controller finds it. It lives on
    // this test's stack, so the pointer has to be cleared before the test returns.
    sharedMixpanel() = &analytics;
    struct Case
    {
        const char *name;
        QString address;
        QString secret;
    };
    const Case cases[] = {
        { "wrong password", QString::fromLatin1(email), QStringLiteral("not the password") },
        { "unknown address", QStringLiteral("nobody@example.com"), QString::fromLatin1(password) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events wait as children of the analytics object. Those of the case before are deleted
        // first, so the count of 1 below belongs to this case alone.
        qDeleteAll(analytics.findChildren<QMixpanelEvent *>());
        QSignalSpy failed(session(), &LMSessionController::loginFailed);
        QSignalSpy created(session(), &LMSessionController::sessionCreated);
        session()->login(c.address, c.secret);
        ASSERT_TRUE(failed.wait(30000));
        EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Error: Email address or password incorrect"));
        const QList<QMixpanelEvent *> events = analytics.findChildren<QMixpanelEvent *>();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.at(0)->event(), QStringLiteral("Login Error"));
        EXPECT_EQ(events.at(0)->properties().value(QStringLiteral("LoginErrorReason")).toString(),
            QStringLiteral("Email address or password incorrect"));
        // The code is compared as text, since the property is read through a string conversion.
        EXPECT_EQ(
            events.at(0)->properties().value(QStringLiteral("FirebaseAuthErrorCode")).toString(), QStringLiteral("12"));
        EXPECT_GT(events.at(0)->time(), 0);
        // A refused sign-in must not start a session even briefly; the signal count would show one
        // that had already ended.
        EXPECT_EQ(created.size(), 0);
        EXPECT_FALSE(session()->loggedIn());
        EXPECT_TRUE(session()->userId().isEmpty());
    }
    sharedMixpanel() = nullptr;
}

// Failures other than wrong credentials keep the service's wording, so only the frame is fixed
// here: "Error: " in front and the code 14 behind a blank at the end.
TEST_F(SessionControllerTest, OtherSignInFailuresCarryTheServicesMessageAndCode)
{
    lmcloud::TestApi::setOnline(cloudApp(), false);
    QSignalSpy failed(session(), &LMSessionController::loginFailed);
    session()->login(QString::fromLatin1(email), QString::fromLatin1(password));
    ASSERT_TRUE(failed.wait(30000));
    const QString text = failed.at(0).at(0).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" 14"))) << text.toStdString();
    // Puts the service back online before the fixture takes the program down.
    lmcloud::TestApi::setOnline(cloudApp(), true);
}

TEST_F(SessionControllerTest, TooManySignInsSayHowLongTheBackEndSaysToWait)
{
    // Failures of this machine's own account key start its wait; guesses sent beside each other then fill
    // its queue, and the window's sign-in is told how long is left.
    const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::TestApi::backend(cloudApp());
    // With the clock standing still, the wait never gets shorter while the test runs, so the
    // message can be compared down to its exact 2 seconds.
    const qint64 frozen = lmcloud::systemMicroseconds();
    backend->setClock([frozen] { return frozen; });
    // The guesses use a connection of their own beside the program's. The throttle must therefore
    // hold across connections to the same account.
    const std::uint64_t connection = backend->connect();
    std::vector<std::future<lmcloud::Reply>> guesses;
    // Sends one wrong password without waiting and keeps the future of its reply. The callback
    // shares ownership of the promise, since it may run long after this function has returned.
    const auto guess = [&] {
        auto replied = std::make_shared<std::promise<lmcloud::Reply>>();
        guesses.push_back(replied->get_future());
        backend->submit(connection,
            { lmcloud::Op::SignIn, QString(),
                { { QStringLiteral("email"), QString::fromLatin1(email) },
                    { QStringLiteral("password"), QStringLiteral("guess") } } },
            [replied](lmcloud::Reply r) { replied->set_value(std::move(r)); });
    };
    // These go one after the other: each reply is awaited, so each failure is counted before the
    // next guess arrives. That uses up the failures that cost no wait.
    for (int failure = 0; failure < lmcloud::SignInThrottle::kFreeFailures; ++failure) {
        guess();
        ASSERT_EQ(guesses.back().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    // The comparison is <=, so this sends one guess more than kMaxWaiting. None is awaited, which
    // fills the queue before the window's own sign-in comes.
    for (std::size_t queued = 0; queued <= lmcloud::SignInThrottle::kMaxWaiting; ++queued)
        guess();

    QSignalSpy failed(session(), &LMSessionController::loginFailed);
    // The password is right this time. The refusal therefore comes from the full queue and not
    // from the credentials.
    session()->login(QString::fromLatin1(email), QString::fromLatin1(password));
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_EQ(failed.at(0).at(0).toString(),
        QStringLiteral("Error: Too many failed sign-ins. Please wait 2 seconds before you try again."));
    EXPECT_FALSE(session()->loggedIn());
    backend->disconnect(connection);
}

TEST_F(SessionControllerTest, SignOutEndsTheSessionOnceAndLogsTheReason)
{
    signInThroughSession(email, password);
    // Lets the login record arrive first, which fixes the positions used below: login at 0, logout
    // at 1 and the next login at 2.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 1; }, 30000));
    LMSessionController *s = session();
    QStringList order;
    // The signals share one signature without arguments, so a single loop can connect them all and
    // record their names in one list.
    for (const auto &[signal, name] : std::initializer_list<std::pair<void (LMSessionController::*)(), const char *>> {
             { &LMSessionController::sessionAboutToBeDestroyed, "sessionAboutToBeDestroyed" },
             { &LMSessionController::loggedInChanged, "loggedInChanged" },
             { &LMSessionController::userIdChanged, "userIdChanged" },
             { &LMSessionController::fnameChanged, "fnameChanged" },
             { &LMSessionController::lnameChanged, "lnameChanged" },
             { &LMSessionController::sessionDestroyed, "sessionDestroyed" } }) {
        // The name is copied into each handler because the loop variable is gone by the time the
        // signals come; the list itself is shared by reference.
        QObject::connect(s, signal, [&order, name = QString::fromLatin1(name)] { order.append(name); });
    }
    // The fields are still there when the end is announced.
    QString userIdWhenAnnounced;
    // Reads the user inside the signal. Listeners that still have to finish work for this user
    // rely on the id being there at that moment.
    QObject::connect(s, &LMSessionController::sessionAboutToBeDestroyed, [&] { userIdWhenAnnounced = s->userId(); });
    LogRecorder log;

    s->logout();

    // No wait comes before these checks: logout ends the session within the call and doesn't
    // depend on the service's later notification.
    EXPECT_EQ(userIdWhenAnnounced, uid);
    EXPECT_FALSE(s->loggedIn());
    EXPECT_TRUE(s->userId().isEmpty());
    EXPECT_TRUE(s->email().isEmpty());
    EXPECT_TRUE(s->sessionToken().isEmpty());
    // The service's signed-out notification that follows ends nothing more.
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return log.count(QStringLiteral("default"), QStringLiteral("OnAuthStateChanged: signed_out")) == 1; },
        30000));
    // Compared after the service's notification has come, with no duplicates removed, so a second
    // round of signals would make the list longer and fail.
    EXPECT_EQ(order,
        QStringList({ "sessionAboutToBeDestroyed", "loggedInChanged", "userIdChanged", "fnameChanged", "lnameChanged",
            "sessionDestroyed" }));
    // "logout" went out while the user was still signed in, with the reason alone.
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 2; }, 30000));
    const CallableCaptureServer::Request logout = m_functions.requests().at(1);
    EXPECT_EQ(logout.event(), QStringLiteral("logout"));
    EXPECT_EQ(logout.bearerUid(), uid);
    EXPECT_EQ(logout.data().value(QStringLiteral("details")).toObject(),
        QJsonObject({ { QStringLiteral("reason"), QStringLiteral("user") } }));

    // Signed out, the activity log sends nothing: the next record that goes out is the next sign-in's.
    LMSessionController::logActivity(QStringLiteral("case_created"), {}, true);
    signInThroughSession(email, password);
    ASSERT_TRUE(lmtest::waitFor([&] { return m_functions.requests().size() == 3; }, 30000));
    EXPECT_EQ(m_functions.events(), QStringList({ "login", "logout", "login" }));
}

// Covers the timer's refresh in both outcomes. A success is announced to listeners; a failure
// leaves the running session as it is, with the same user and no end signal.
TEST_F(SessionControllerTest, LaterRefreshesAreAnnouncedAndAFailedOneKeepsAnActiveSession)
{
    signInThroughSession(email, password);
    LMSessionController *s = session();
    QSignalSpy refreshed(s, &LMSessionController::idTokenRefreshed);
    QSignalSpy destroyed(s, &LMSessionController::sessionDestroyed);
    EXPECT_EQ(refreshed.size(), 0);

    // The timer's refresh, made short here.
    s->setRefreshInterval(10);
    ASSERT_TRUE(refreshed.wait(30000));
    // Goes back to the long interval at once, so that the timer doesn't use up the failure
    // prepared next before the recorder and the check are ready for it.
    s->setRefreshInterval(LMSessionController::defaultRefreshIntervalMs);

    // A refresh that fails while the session is active changes nothing and says nothing but a warning.
    LogRecorder log;
    // Makes just the next refresh fail. Those that follow on the short interval succeed again, so
    // the warning is expected exactly once.
    lmcloud::TestApi::failNext(cloudApp(), lmcloud::Op::Refresh, "**", lmcloud::kUnavailable);
    s->setRefreshInterval(10);
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return log.countContaining(QStringLiteral("lmx"), QStringLiteral("Error fetching ID token:")) == 1; },
        30000));
    s->setRefreshInterval(LMSessionController::defaultRefreshIntervalMs);
    EXPECT_TRUE(s->loggedIn());
    EXPECT_EQ(s->userId(), uid);
    EXPECT_EQ(destroyed.size(), 0);
}

TEST_F(SessionControllerTest, AFailedFirstRefreshEndsTheStartingSession)
{
    // Prepared before the sign-in, because the refresh it has to hit is the one that runs while
    // the session is starting.
    lmcloud::TestApi::failNext(cloudApp(), lmcloud::Op::Refresh, "**", lmcloud::kUnavailable);
    LMSessionController *s = session();
    QSignalSpy created(s, &LMSessionController::sessionCreated);
    QSignalSpy destroyed(s, &LMSessionController::sessionDestroyed);
    QSignalSpy failed(s, &LMSessionController::loginFailed);
    LogRecorder log;
    s->login(QString::fromLatin1(email), QString::fromLatin1(password));
    ASSERT_TRUE(destroyed.wait(30000));
    // The credentials were right, but sessionCreated waits for the token, so listeners never see a
    // session that can't make requests.
    EXPECT_EQ(created.size(), 0);
    // The sign-in page hears why.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("The sign-in could not be completed"))
        << qPrintable(failed.at(0).at(0).toString());
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Error fetching ID token:")), 1);
    // Ended with the reason "token_refresh_failed": signed out of the service. Without a token nothing
    // could be logged.
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return log.count(QStringLiteral("default"), QStringLiteral("OnAuthStateChanged: signed_out")) == 1; },
        30000));
    EXPECT_FALSE(s->loggedIn());
    // Checked after the service's signed-out notification, which must not announce the end a
    // second time.
    EXPECT_EQ(destroyed.size(), 1);
}

// Cloud writes ask for a new token through the stored function and learn from the future whether
// to go on. Success, failure and a signed-out session are checked in turn.
TEST_F(SessionControllerTest, ForcedRefreshGivesAFreshTokenForTheCloudWrites)
{
    signInThroughSession(email, password);
    QSignalSpy refreshed(session(), &LMSessionController::idTokenRefreshed);
    ASSERT_TRUE(FbPermissionRetry::refreshFn());
    QFuture<bool> result = FbPermissionRetry::refreshFn()();
    ASSERT_TRUE(lmtest::waitFor([&] { return result.isFinished(); }, 30000));
    // A cancelled future is finished too but holds no result, so the count is checked before the
    // value is read.
    ASSERT_EQ(result.resultCount(), 1);
    EXPECT_TRUE(result.result());
    // A forced refresh answers its caller through the future alone; idTokenRefreshed stays with
    // the timer's refreshes.
    EXPECT_EQ(refreshed.size(), 0);

    lmcloud::TestApi::failNext(cloudApp(), lmcloud::Op::Refresh, "**", lmcloud::kUnavailable);
    // As with the timer, a failed refresh gives false and the session stays signed in.
    result = session()->forceRefreshIdToken();
    ASSERT_TRUE(lmtest::waitFor([&] { return result.isFinished(); }, 30000));
    EXPECT_FALSE(result.result());
    EXPECT_TRUE(session()->loggedIn());

    session()->logout();
    result = session()->forceRefreshIdToken();
    // Without a user the answer is there at once, so a write under way during a sign-out isn't
    // left waiting.
    ASSERT_TRUE(result.isFinished());
    EXPECT_FALSE(result.result());
}

TEST_F(SessionControllerTest, TheLegacyIdComesFromTheToken)
{
    // Seeds a second account with a numeric legacy id. The session gives it as the text "4711";
    // the fixture's own account has none, and its legacy id is empty.
    const QString legacyUid = QString::fromStdString(seedAccount("grace@example.com", password, 4711));
    ASSERT_FALSE(legacyUid.isEmpty());
    signInThroughSession(QStringLiteral("grace@example.com"), QString::fromLatin1(password));
    EXPECT_EQ(session()->userId(), legacyUid);
    EXPECT_EQ(session()->legacyUserId(), QStringLiteral("4711"));
    session()->logout();
    EXPECT_TRUE(session()->legacyUserId().isEmpty());
}

TEST_F(SessionControllerTest, OpenWebsiteHandsTheSiteTheSessionsTokenAndNothingElseSeesIt)
{
    shelltest::UrlRecorder browser;
    // Takes over both schemes, so no real browser opens and an address of either kind would be
    // recorded.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    LogRecorder log;
    controller()->websiteBase = QStringLiteral("http://127.0.0.1:8443");

    // Nobody signed in: nothing opens.
    session()->openWebsite(QStringLiteral("/account"));
    // Gives a queued opening the chance to run, so that one made without a user would show up in
    // the recorder.
    QCoreApplication::processEvents();

    signInThroughSession(email, password);
    const QString token = session()->sessionToken();
    ASSERT_FALSE(token.isEmpty());
    // Contains "&", "=", a blank and "#" on purpose. Unescaped, "&sort=name" would become a query
    // item of its own and "#top" the fragment of the address.
    const QString next = QStringLiteral("/cases?view=all&sort=name #top");
    session()->openWebsite(next);
    ASSERT_TRUE(lmtest::waitFor([&] { return browser.opened.size() == 1; }, 30000));
    const QUrl opened = browser.opened.at(0);
    EXPECT_EQ(opened.scheme(), QStringLiteral("http"));
    EXPECT_EQ(opened.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(opened.port(), 8443);
    EXPECT_EQ(opened.path(), QStringLiteral("/sessions/from_app"));
    EXPECT_TRUE(opened.fragment().isEmpty());
    // Fully decoded, the items must be exactly the token and the original path, in this order.
    // That proves the escaping was complete and nothing else was added.
    const QList<std::pair<QString, QString>> items = QUrlQuery(opened).queryItems(QUrl::FullyDecoded);
    EXPECT_EQ(items, (QList<std::pair<QString, QString>> { { "id_token", token }, { "next", next } }));

    // A site over plain http elsewhere would carry the token in the clear: nothing opens.
    controller()->websiteBase = QStringLiteral("http://www.example.com");
    session()->openWebsite(next);
    // The build without a site opens nothing either.
    controller()->websiteBase = QString();
    session()->openWebsite(next);
    // The address on this machine is allowed over plain http. "/last" then marks the end: if
    // either call before it had opened something, the second address recorded would not be this
    // one.
    controller()->websiteBase = QStringLiteral("http://127.0.0.1:8443");
    session()->openWebsite(QStringLiteral("/last"));
    ASSERT_TRUE(lmtest::waitFor([&] { return browser.opened.size() == 2; }, 30000));
    EXPECT_EQ(QUrlQuery(browser.opened.at(1)).queryItemValue(QStringLiteral("next")), QStringLiteral("/last"));

    // The handlers point to the local recorder, so they are removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    for (const LogRecorder::Message &message : log.messages())
        EXPECT_FALSE(message.text.contains(token)) << message.text.toStdString();
}

// Here the address goes to the desktop's own opener, whose warning would contain the token. The
// log must show the redacted form instead.
TEST_F(SessionControllerTest, WithoutABrowserTheDesktopsWarningNamesNoToken)
{
    // No handler and no browser on the search path: the desktop's opener warns with the address.
    QTemporaryDir emptyPath;
    // The variables belong to the whole process, so their values are kept here and put back before
    // the test can end.
    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedBrowser = qgetenv("BROWSER");
    const QByteArray savedDefaultBrowser = qgetenv("DEFAULT_BROWSER");
    // Points the search path at an empty directory, so that no browser installed on the machine
    // can be found and started.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    controller()->websiteBase = QStringLiteral("http://127.0.0.1:8443");
    signInThroughSession(email, password);
    const QString token = session()->sessionToken();
    // Starts after the sign-in, so what it records belongs to the attempt to open the site.
    LogRecorder log;

    session()->openWebsite(QStringLiteral("/account"));
    // The result is kept and not asserted on the spot. A failed assertion would return here and
    // leave the changed environment to the tests that follow.
    const bool warned = lmtest::waitFor(
        [&] { return log.countContaining(QStringLiteral("default"), QStringLiteral("[redacted]")) > 0; }, 10000);

    qputenv("PATH", savedPath);
    // A null value means that the variable wasn't set at all. It then stays unset, since writing
    // it back would create an empty one.
    if (!savedBrowser.isNull())
        qputenv("BROWSER", savedBrowser);
    if (!savedDefaultBrowser.isNull())
        qputenv("DEFAULT_BROWSER", savedDefaultBrowser);
    ASSERT_TRUE(warned);
    for (const LogRecorder::Message &message : log.messages()) {
        EXPECT_FALSE(message.text.contains(token)) << message.text.toStdString();
        // The path is looked for as well as the token, so the redaction has to cover the whole
        // address and not just one part of its query.
        EXPECT_FALSE(message.text.contains(QStringLiteral("/sessions/from_app"))) << message.text.toStdString();
    }
}
