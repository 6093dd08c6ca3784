#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/auth/AuthError.h"
#include "cloudclient/firebase/auth/AuthStateListener.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "backend/LocalBackend.h"
#include "backend/SignInThrottle.h"
#include "backend/TokenSigner.h"
#include "protocol/SignInRefusal.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>
#include <memory>

using namespace firebase;
using namespace cloudtest;

namespace {

QString keptSignInFile(const App *app)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/signin-" + app->name();
}

// Records the signed-in uid (empty: signed out) of every notification.
class RecordingListener : public auth::AuthStateListener
{
public:
    void OnAuthStateChanged(auth::Auth *auth) override { states.add(auth->current_user().uid()); }
    Recorder<std::string> states;
};

class AuthTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::string name = CloudFixtureBase::uniqueName("auth");
    std::unique_ptr<App> app = makeApp(dir.path(), name);
    auth::Auth *auth = auth::Auth::GetAuth(app.get());
    std::string uid = lmcloud::TestApi::seedAccount(app.get(), "Lab@Example.com", "s3cret-pass", 4711);

    ~AuthTest() override { QFile::remove(keptSignInFile(app ? app.get() : nullptr)); }
};

} // namespace

TEST_F(AuthTest, WrongPasswordAndUnknownAddressBothGiveTwelve)
{
    struct Case
    {
        const char *name;
        const char *email;
        const char *password;
        int expected;
    };
    const std::vector<Case> cases = {
        { "right", "lab@example.com", "s3cret-pass", 0 },
        { "address in other case and spaces", "  LAB@example.com ", "s3cret-pass", 0 },
        { "wrong password", "lab@example.com", "s3cret-pasS", auth::kAuthErrorWrongPassword },
        { "unknown address", "nobody@example.com", "s3cret-pass", auth::kAuthErrorWrongPassword },
        { "empty password", "lab@example.com", "", auth::kAuthErrorWrongPassword },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto signedIn = auth->SignInWithEmailAndPassword(c.email, c.password);
        ASSERT_TRUE(await(signedIn));
        EXPECT_EQ(signedIn.error(), c.expected);
        if (c.expected == 0) {
            ASSERT_NE(signedIn.result(), nullptr);
            EXPECT_EQ(signedIn.result()->user.uid(), uid);
            EXPECT_EQ(auth->current_user().email(), "lab@example.com");
            auth->SignOut();
        }
        EXPECT_FALSE(auth->current_user().is_valid());
    }
    EXPECT_TRUE(lmcloud::TestApi::seedAccount(app.get(), "lab@example.com", "other").empty()); // address taken
}

TEST_F(AuthTest, FailedSignInsSlowTheirAccountAndSourceButNeverKeepTheOwnerOut)
{
    // The back-end's clock, moved by the test. An attempt during a wait is held for what is left of it,
    // at most a short fixed time, in real time: the test leaves little of each wait.
    auto now = std::make_shared<std::atomic<qint64>>(lmcloud::systemMicroseconds());
    const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::TestApi::backend(app.get());
    backend->setClock([now] { return now->load(); });
    const auto advance = [&](qint64 microseconds) { *now += microseconds; };
    const auto signIn = [&](const char *email, const char *password) {
        const auto signedIn = auth->SignInWithEmailAndPassword(email, password);
        const int code = await(signedIn) ? signedIn.error() : -1;
        if (code == 0)
            auth->SignOut();
        return code;
    };
    // A sign-in from another address, as the clinic server passes its network clients' on.
    const std::uint64_t connection = backend->connect();
    const auto signInFrom = [&](const QString &source, const char *password) {
        auto replied = std::make_shared<std::promise<lmcloud::Reply>>();
        std::future<lmcloud::Reply> reply = replied->get_future();
        lmcloud::Request request { lmcloud::Op::SignIn, QString(),
            { { QStringLiteral("email"), QStringLiteral("lab@example.com") },
                { QStringLiteral("password"), QString::fromLatin1(password) } },
            source };
        backend->submit(connection, request, [replied](lmcloud::Reply r) { replied->set_value(std::move(r)); });
        return reply;
    };
    constexpr int wrong = auth::kAuthErrorWrongPassword;
    constexpr qint64 almostOver = lmcloud::SignInThrottle::kFirstWait - 50'000; // 50 ms left of a first wait
    struct Step
    {
        const char *name;
        qint64 advance; // before the attempt
        const char *email;
        const char *password;
        int expected;
    };
    const std::vector<Step> steps = {
        { "first failure", 0, "lab@example.com", "guess-1", wrong },
        { "second failure", 0, "LAB@example.com ", "guess-2", wrong },
        { "third failure: a wait begins", 0, "lab@example.com", "guess-3", wrong },
        { "the right password during the wait", almostOver, "lab@example.com", "s3cret-pass", 0 },
        { "after a success failures count anew", 0, "lab@example.com", "guess-4", wrong },
        { "again", 0, "lab@example.com", "guess-5", wrong },
        { "a wait again", 0, "lab@example.com", "guess-6", wrong },
        { "a wrong password during the wait is wrong, not refused", almostOver, "lab@example.com", "guess-7", wrong },
        { "the right one after it", 0, "lab@example.com", "s3cret-pass", 0 },
        // Addresses without an account count the same, so that waiting tells nothing about accounts.
        { "unknown 1", 0, "nobody@example.com", "x", wrong },
        { "unknown 2", 0, "nobody@example.com", "x", wrong },
        { "unknown 3", 0, "nobody@example.com", "x", wrong },
        { "unknown during its wait", almostOver, "nobody@example.com", "x", wrong },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        advance(step.advance);
        EXPECT_EQ(signIn(step.email, step.password), step.expected);
    }

    // A guesser elsewhere: three failures start his wait; then he sends guesses in parallel. They run one at
    // a time, each held, and past the queue's length he is told the real time left. The owner, here,
    // signs in meanwhile without a wait of his own.
    const QString guesser = QStringLiteral("203.0.113.9");
    for (int failure = 0; failure < lmcloud::SignInThrottle::kFreeFailures; ++failure)
        ASSERT_EQ(signInFrom(guesser, "guess").get().code, lmcloud::kWrongCredentials);
    std::vector<std::future<lmcloud::Reply>> parallel;
    for (std::size_t guess = 0; guess <= lmcloud::SignInThrottle::kMaxWaiting; ++guess)
        parallel.push_back(signInFrom(guesser, "guess"));
    std::future<lmcloud::Reply> oneTooMany = signInFrom(guesser, "s3cret-pass");
    ASSERT_EQ(oneTooMany.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const lmcloud::Reply refused = oneTooMany.get();
    EXPECT_EQ(refused.code, lmcloud::kResourceExhausted);
    EXPECT_EQ(lmcloud::secondsInTooManySignInsMessage(refused.message), 2) << refused.message.toStdString();
    EXPECT_EQ(signIn("lab@example.com", "s3cret-pass"), 0);
    // A third address is slowed by neither.
    EXPECT_EQ(signInFrom(QStringLiteral("198.51.100.7"), "s3cret-pass").get().code, lmcloud::kOk);
    backend->disconnect(connection);
}

TEST_F(AuthTest, SignInCompletesBeforeListenersHearOfIt)
{
    RecordingListener listener;
    auth->AddAuthStateListener(&listener);
    ASSERT_TRUE(listener.states.waitFor(1)); // the state when added
    EXPECT_EQ(listener.states.values().front(), "");
    Recorder<std::string> order;
    const auto signedIn = auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass");
    signedIn.OnCompletion([&](const Future<auth::AuthResult> &) { order.add("completed"); });
    ASSERT_TRUE(listener.states.waitFor(2));
    order.add("listener");
    ASSERT_TRUE(order.waitFor(2));
    EXPECT_EQ(order.values(), (std::vector<std::string> { "completed", "listener" }));
    EXPECT_EQ(listener.states.values()[1], uid);
    auth->SignOut();
    EXPECT_FALSE(auth->current_user().is_valid()); // at once
    ASSERT_TRUE(listener.states.waitFor(3));
    EXPECT_EQ(listener.states.values()[2], "");
    auth->RemoveAuthStateListener(&listener);
}

TEST_F(AuthTest, KeptSignInSurvivesARestartAndSignOutRemovesIt)
{
    const auto signedIn = auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass");
    ASSERT_TRUE(await(signedIn));
    ASSERT_EQ(signedIn.error(), 0);
    const QString kept = keptSignInFile(app.get());
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_EQ(QFileInfo(kept).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(QFile(kept).open(QIODevice::ReadOnly) && QFile(kept).readAll().contains("s3cret"));

    app.reset(); // restart
    app = makeApp(dir.path(), name);
    auth = auth::Auth::GetAuth(app.get());
    RecordingListener listener;
    auth->AddAuthStateListener(&listener);
    ASSERT_TRUE(
        listener.states.waitUntil([&](const std::vector<std::string> &v) { return !v.empty() && v.back() == uid; }));
    EXPECT_EQ(auth->current_user().uid(), uid);
    // The restored sign-in carries a working token: a document request passes the access check.
    const auto read = firestore::Firestore::GetInstance(app.get())->Document("lmx_cases/x").Get();
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.error(), 0);

    auth->SignOut();
    EXPECT_FALSE(QFile::exists(kept));
    auth->RemoveAuthStateListener(&listener);
}

TEST_F(AuthTest, RevokedKeptSignInIsDeletedAtStart)
{
    const auto signedIn = auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass");
    ASSERT_TRUE(await(signedIn));
    const QString kept = keptSignInFile(app.get());
    const QByteArray keptBytes = [&] {
        QFile f(kept);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    auth->SignOut(); // revokes the refresh token at the back-end
    const auto waited = firestore::Firestore::GetInstance(app.get())->WaitForPendingWrites();
    ASSERT_TRUE(await(waited));
    app.reset();
    // Put the revoked sign-in back, as a copy from before the sign-out would be.
    QFile restore(kept);
    ASSERT_TRUE(restore.open(QIODevice::WriteOnly));
    restore.write(keptBytes);
    restore.close();

    app = makeApp(dir.path(), name);
    auth = auth::Auth::GetAuth(app.get());
    // The refused exchange deletes the file; a request through the same link proves the refusal came back.
    const auto read = firestore::Firestore::GetInstance(app.get())->Document("lmx_cases/x").Get();
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.error(), 7); // signed out: refused by the access check
    for (int i = 0; i < 50 && QFile::exists(kept); ++i)
        ASSERT_TRUE(await(firestore::Firestore::GetInstance(app.get())->Document("lmx_cases/x").Get()));
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_FALSE(auth->current_user().is_valid());
}

TEST_F(AuthTest, TokensAreFinishedWhileFreshAndRefreshedNearExpiry)
{
    ASSERT_TRUE(await(auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass")));
    const auth::User user = auth->current_user();
    const auto fresh = user.GetToken(false);
    EXPECT_EQ(fresh.status(), kFutureStatusComplete);
    ASSERT_NE(fresh.result(), nullptr);
    const std::string first = *fresh.result();
    const auto claims = lmcloud::TestApi::backend(app.get())->tokenSigner().verify(
        QString::fromStdString(first), QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->legacyId.value_or(0), 4711);

    // 56 minutes later the token has less than five minutes left: asking for it refreshes it.
    const qint64 later = lmcloud::systemMicroseconds() + 56LL * 60 * 1000000;
    lmcloud::TestApi::setClock(app.get(), [later] { return later; });
    const auto refreshed = user.GetToken(false);
    ASSERT_TRUE(await(refreshed));
    ASSERT_EQ(refreshed.error(), 0);
    EXPECT_NE(*refreshed.result(), first);
    const auto forced = user.GetToken(true);
    ASSERT_TRUE(await(forced));
    EXPECT_EQ(forced.error(), 0);

    auth->SignOut();
    const auto afterSignOut = user.GetToken(false);
    ASSERT_TRUE(await(afterSignOut));
    EXPECT_EQ(afterSignOut.error(), auth::kAuthErrorNoSignedInUser);
}

// A device whose clock is hours or days off the back-end's keeps its token for the token's hour counted
// by its own clock: neither refreshed before every request (a clock ahead) nor sent long past its expiry
// (a clock behind).
TEST_F(AuthTest, ADeviceClockOffTheBackEndsKeepsItsTokenForItsHour)
{
    constexpr qint64 hour = 3600LL * 1000000;
    // The refreshes the back-end was asked for, counted as their replies pass.
    std::atomic<int> refreshes = 0;
    lmcloud::TestApi::setReplyHook(
        app.get(), [&refreshes](const lmcloud::Request &request, lmcloud::Reply reply, lmcloud::ReplyHandler deliver) {
            if (request.op == lmcloud::Op::Refresh)
                ++refreshes;
            deliver(std::move(reply));
        });
    for (const qint64 skew : { 5 * hour, -72 * hour }) {
        SCOPED_TRACE(skew / hour);
        const qint64 signedInAt = lmcloud::systemMicroseconds() + skew;
        lmcloud::TestApi::setDeviceClock(app.get(), [signedInAt] { return signedInAt; });
        ASSERT_TRUE(await(auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass")));
        const auth::User user = auth->current_user();
        refreshes = 0;
        // Fresh, and still half an hour later by the device's clock: no refresh asked for.
        for (const qint64 at : { signedInAt, signedInAt + 30 * 60 * 1000000LL }) {
            lmcloud::TestApi::setDeviceClock(app.get(), [at] { return at; });
            const auto token = user.GetToken(false);
            ASSERT_TRUE(await(token));
            EXPECT_EQ(token.error(), 0);
        }
        EXPECT_EQ(refreshes.load(), 0);
        // 56 minutes after the sign-in by the device's clock, less than five minutes are left: refreshed.
        const qint64 later = signedInAt + 56 * 60 * 1000000LL;
        lmcloud::TestApi::setDeviceClock(app.get(), [later] { return later; });
        const auto refreshed = user.GetToken(false);
        ASSERT_TRUE(await(refreshed));
        EXPECT_EQ(refreshed.error(), 0);
        EXPECT_EQ(refreshes.load(), 1);
        auth->SignOut();
    }
    lmcloud::TestApi::setReplyHook(app.get(), {});
}

TEST_F(AuthTest, ExpiredTokenIsRefusedByTheBackEnd)
{
    ASSERT_TRUE(await(auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass")));
    // Only the back-end's clock moves past the token's hour: the client sends the old token.
    const qint64 later = lmcloud::systemMicroseconds() + 2LL * 3600 * 1000000;
    lmcloud::TestApi::backend(app.get())->setClock([later] { return later; });
    const auto read = firestore::Firestore::GetInstance(app.get())->Document("lmx_cases/x").Get();
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.error(), firestore::kErrorPermissionDenied);
    // A forced refresh gets a token for the back-end's time, and the request passes.
    ASSERT_TRUE(await(auth->current_user().GetToken(true)));
    const auto again = firestore::Firestore::GetInstance(app.get())->Document("lmx_cases/x").Get();
    ASSERT_TRUE(await(again));
    EXPECT_EQ(again.error(), 0);
}

TEST_F(AuthTest, ListenerDestructorUnregisters)
{
    {
        RecordingListener listener;
        auth->AddAuthStateListener(&listener);
        ASSERT_TRUE(listener.states.waitFor(1));
    } // destroyed while still added
    const auto signedIn = auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass");
    ASSERT_TRUE(await(signedIn));
    RecordingListener later;
    auth->AddAuthStateListener(&later);
    ASSERT_TRUE(later.states.waitFor(1));
    EXPECT_EQ(later.states.values().front(), uid);
    auth->RemoveAuthStateListener(&later);
}

TEST(AuthPasswordWorkTest, UnknownAddressIsRefusedOnlyAfterPasswordWork)
{
    // With a real password cost, a refusal that skipped the password work would overtake a sign-in
    // started before it. Sign-ins of one App complete in the order the back-end answers them, and the
    // back-end does all password work on one thread, in arrival order.
    QTemporaryDir dir;
    std::unique_ptr<AppOptions> options(AppOptions::LoadFromJsonConfig(configJson(dir.path(), "lumora-test",
        { { "argon2_ops_limit", 3 },
            { "argon2_mem_limit", 32 * 1024 * 1024 } }).c_str()));
    ASSERT_TRUE(options);
    std::unique_ptr<App> app(App::Create(*options, CloudFixtureBase::uniqueName("cost").c_str()));
    ASSERT_TRUE(app);
    ASSERT_FALSE(lmcloud::TestApi::seedAccount(app.get(), "lab@example.com", "s3cret-pass").empty());
    auth::Auth *auth = auth::Auth::GetAuth(app.get());
    struct Case
    {
        const char *name;
        const char *email;
        const char *password;
    };
    const Case cases[] = {
        { "wrong password", "lab@example.com", "s3cret-pasS" },
        { "unknown address", "nobody@example.com", "s3cret-pass" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder<std::string> order;
        const auto first = auth->SignInWithEmailAndPassword("lab@example.com", "s3cret-pass");
        const auto refused = auth->SignInWithEmailAndPassword(c.email, c.password);
        first.OnCompletion([&](const Future<auth::AuthResult> &) { order.add("first"); });
        refused.OnCompletion([&](const Future<auth::AuthResult> &) { order.add("refused"); });
        ASSERT_TRUE(order.waitFor(2));
        EXPECT_EQ(first.error(), 0);
        EXPECT_EQ(refused.error(), auth::kAuthErrorWrongPassword);
        EXPECT_EQ(order.values(), (std::vector<std::string> { "first", "refused" }));
        auth->SignOut();
    }
    QFile::remove(keptSignInFile(app.get()));
}
