// Account creation through the back-end's "lmx-signup", and the client token it checks.

#include "EventLoopWait.h"
#include "SessionTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppOptions.h"
#include "platform/LMLinuxPlatform.h"
#include "platform/LMPlatform.h"
#include "shell/LMSessionController.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using shelltest::SessionTest;

// Builds the expected token without the controller: the lowercase hex SHA-256 of the word with the
// date directly behind it, in UTF-8 and with no separator. For the first case the hashed text is
// "QUILLSMI2024-02-29".
QString expectedToken(const QString &word, const char *date)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((word + QLatin1String(date)).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The token depends on the calendar day, so each case picks an instant where a wrong offset would
// give a different date and with it a different hash.
TEST(LMSessionControllerSignupToken, CarriesTheDateOfTheZoneOrOfItsFixedOffset)
{
    struct Case
    {
        const char *name;
        QString zone;
        QDateTime utc;
        const char *date;
    };
    const QString word = QStringLiteral("QUILLSMI");
    // In the first case 00:20 UTC on 1 March is 16:20 on 29 February at UTC-8. In the second,
    // 07:30 UTC on 1 July is 00:30 at the summer offset of UTC-7; at UTC-8 it would still be 23:30
    // on 30 June, which is what the unknown zone gives in the third case. At 08:00 the fixed
    // offset reaches midnight and the date changes.
    const Case cases[] = {
        { "shortly after midnight UTC, still the day before in the zone", "America/Los_Angeles",
            QDateTime(QDate(2024, 3, 1), QTime(0, 20), QTimeZone::utc()), "2024-02-29" },
        { "summer time of the zone", "America/Los_Angeles",
            QDateTime(QDate(2024, 7, 1), QTime(7, 30), QTimeZone::utc()), "2024-07-01" },
        // An unknown zone: the fixed offset of -8 hours all year, without summer time.
        { "unknown zone in summer", "Nowhere/Unknown", QDateTime(QDate(2024, 7, 1), QTime(7, 30), QTimeZone::utc()),
            "2024-06-30" },
        { "unknown zone after eight", "Nowhere/Unknown", QDateTime(QDate(2024, 7, 1), QTime(8, 0), QTimeZone::utc()),
            "2024-07-01" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The instant is passed in, so the result doesn't depend on when the test runs. The -8 is
        // in hours and counts only when the zone is unknown, as the summer case of the known zone
        // shows.
        const QString token = LMSessionController::makeClientToken(word, c.zone, -8, c.utc);
        EXPECT_EQ(token, expectedToken(word, c.date));
        // SHA-256 gives 32 bytes, hence 64 hex digits. This holds the form of the token without
        // relying on expectedToken.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
    }
}

// The form's fields by name, complete and valid unless a case changes them.
QVariantMap completeForm(std::initializer_list<std::pair<const char *, QString>> changes = {})
{
    QVariantMap form { { "firstName", "Ada" }, { "lastName", "Lovelace" }, { "country", "United Kingdom" },
        { "phoneNumber", "+44 20 7946 0000" }, { "email", "ada@example.com" }, { "password", "analytical engine" } };
    // Inserting under an existing key replaces its value, so a case lists only what differs from
    // the valid form. A misspelt field name would add a key and leave the valid value in place.
    for (const auto &[field, value] : changes)
        form.insert(QString::fromLatin1(field), value);
    return form;
}

// The check is a static function from the form's map to a map of field name and error text. An
// empty result means that the form may be sent.
TEST(LMSessionControllerSignUpForm, ChecksEveryFieldAndNamesTheOnesThatFail)
{
    struct Case
    {
        const char *name;
        QVariantMap form;
        QVariantMap errors;
    };
    // The limits are tested from both sides: six characters of phone number fail and seven pass,
    // seven of password fail and eight pass. Blanks count as empty in the names and the address
    // but are ordinary characters in a password. An empty password gets another text than one that
    // is too short.
    const Case cases[] = {
        { "a complete form", completeForm(), {} },
        { "nothing filled in", {},
            { { "firstName", "First Name can't be empty" }, { "lastName", "Last Name can't be empty" },
                { "country", "Country required" }, { "phoneNumber", "Phone Number can't be empty" },
                { "email", "Email can't be empty" }, { "password", "Password can't be empty" } } },
        { "blank names and an address of blanks",
            completeForm({ { "firstName", "  " }, { "lastName", "\t" }, { "email", " \n " } }),
            { { "firstName", "First Name can't be empty" }, { "lastName", "Last Name can't be empty" },
                { "email", "Email can't be empty" } } },
        { "a six-character phone number", completeForm({ { "phoneNumber", "123456" } }),
            { { "phoneNumber", "Phone Number can't be empty" } } },
        { "a seven-character phone number", completeForm({ { "phoneNumber", "1234567" } }), {} },
        { "a seven-character password", completeForm({ { "password", "seven77" } }),
            { { "password", "Password must be at least 8 characters long" } } },
        { "an eight-character password of blanks", completeForm({ { "password", "        " } }), {} },
        { "no country", completeForm({ { "country", "" } }), { { "country", "Country required" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole maps are compared, so a case also proves that the fields it doesn't list raise
        // no error.
        EXPECT_EQ(LMSessionController::checkSignUpForm(c.form), c.errors);
    }
    // Blanks at both ends go and the letters become lower case, so differently typed forms of an
    // address lead to the same account.
    EXPECT_EQ(LMSessionController::normalizedEmail(QStringLiteral(" Ada @Example.COM\t")),
        QStringLiteral("ada@example.com"));
}

// Offers two ways into a sign-up. signUp calls the request directly, so values that the form would
// stop still reach the back-end and its own answer can be seen. submitForm goes through the form's
// stored fields, whose checks may end the attempt before a request goes out.
class SessionSignupTest : public SessionTest
{
protected:
    // Signs up and returns the failure text, or an empty text on success.
    QString signUp(const QString &address, const QString &secret)
    {
        // Both spies have to be in place before the request starts, or a signal sent early would
        // be missed and the wait would run to its limit.
        QSignalSpy succeeded(session(), &LMSessionController::signupSucceeded);
        QSignalSpy failed(session(), &LMSessionController::signupFailed);
        session()->signup(address, secret, QStringLiteral("Ada"), QStringLiteral("Lovelace"),
            QStringLiteral("United Kingdom"), QStringLiteral("+44 20 7946 0000"));
        // Either outcome ends the wait, so an unexpected failure shows at once with its text and
        // not as a timeout.
        EXPECT_TRUE(lmtest::waitFor([&] { return succeeded.size() + failed.size() > 0; }, 30000));
        // A request must end with one signal only; success and failure together would count as 2.
        EXPECT_EQ(succeeded.size() + failed.size(), 1);
        return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
    }

    // Switches the reachability that the program sees. The unchecked cast requires the platform
    // instance to be the Linux one. The assertion inside returns from this helper only, so the
    // calling test still goes on after a failure.
    static void setOnline(bool online)
    {
        auto *platform = static_cast<LMLinuxPlatform *>(LMPlatform::instance());
        platform->setNetworkReachable(online);
        // Waits until the platform reports the new state, since a form sent before that would be
        // judged by the old one.
        ASSERT_TRUE(lmtest::waitFor([&] { return platform->connectedToNetwork() == online; }, 10000));
    }

    // Fills the form as typed and sends it; waits for the request's end when one went out.
    void submitForm(const QVariantMap &form)
    {
        // Cases share one session, so the form is reset first and the fields and errors of the
        // case before can't leak into this one.
        session()->resetSignUpForm();
        // The map runs in the order of its keys, so "country" is set before "firstName". The order
        // of the lines in the form's message therefore can't come from the order of the edits.
        for (auto field = form.begin(); field != form.end(); ++field)
            session()->setSignUpField(field.key(), field.value().toString());
        QSignalSpy succeeded(session(), &LMSessionController::signupSucceeded);
        QSignalSpy failed(session(), &LMSessionController::signupFailed);
        session()->submitSignUp();
        // If the checks or a missing connection stopped the form, no request is pending and
        // neither signal would come, so waiting would only run into the 30 seconds.
        if (session()->signUpPending()) {
            ASSERT_TRUE(lmtest::waitFor([&] { return succeeded.size() + failed.size() > 0; }, 30000));
        }
        EXPECT_FALSE(session()->signUpPending());
    }
};

TEST_F(SessionSignupTest, TheFormShowsItsChecksAndTheRefusalByFieldAndFollowsEachEdit)
{
    startProgram();
    setOnline(true);
    // This account holds the address that the "already in use" case below tries to take.
    ASSERT_FALSE(seedAccount(email, password).empty());
    // Nothing shows before the form is sent.
    session()->resetSignUpForm();
    // A blank first name fails the check, which makes the empty errors below meaningful: the edit
    // alone must not show them.
    session()->setSignUpField(QStringLiteral("firstName"), QStringLiteral(" "));
    EXPECT_TRUE(session()->signUpFieldErrors().isEmpty());
    EXPECT_TRUE(session()->signUpMessage().isEmpty());

    struct Case
    {
        const char *name;
        QVariantMap form;
        QVariantMap errors;
        QString message;
        // Cases run online unless they say otherwise; only the one without a connection sets this
        // to false.
        bool online = true;
    };
    const Case cases[] = {
        { "failed checks, one a line in the form's order",
            completeForm({ { "password", "short" }, { "firstName", "" }, { "country", "" } }),
            { { "firstName", "First Name can't be empty" }, { "country", "Country required" },
                { "password", "Password must be at least 8 characters long" } },
            QStringLiteral("First Name can't be empty\nCountry required\nPassword must be at least 8 characters long") },
        { "no connection: nothing is sent", completeForm(), {},
            QStringLiteral("Connection Error: Please check your network settings and try again."), false },
        { "the back-end knows the address", completeForm({ { "email", " ADA@example.com" } }),
            { { "email", "address is already in use" } }, QStringLiteral("address is already in use") },
        { "the back-end finds the address badly formatted", completeForm({ { "email", "no-address" } }),
            { { "email", "address is badly formatted" } }, QStringLiteral("address is badly formatted") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setOnline(c.online);
        submitForm(c.form);
        EXPECT_EQ(session()->signUpFieldErrors(), c.errors);
        EXPECT_EQ(session()->signUpMessage(), c.message);
        // The address of a finished sign-up must stay empty after each kind of failure, or the
        // page could offer an account that was never made.
        EXPECT_TRUE(session()->signedUpEmail().isEmpty());
    }
    setOnline(true);

    // A refusal of the password is marked on its field with its whole text; the next edit clears it, and
    // the checks follow the edits from then on.
    lmcloud::TestApi::queueFunctionReply(cloudApp(), "lmx-signup",
        lmcloud::TestApi::FunctionReply { firebase::Variant(), 3, "Password is too common" });
    // This form passes its own checks, so the request goes out and takes the queued reply. The
    // error on the password can then only come from that reply.
    submitForm(completeForm({ { "email", "new@example.com" } }));
    EXPECT_EQ(session()->signUpFieldErrors(), (QVariantMap { { "password", "Password is too common" } }));
    // Created after the submission, so that it counts the two edits below and not the changes made
    // by sending.
    QSignalSpy changes(session(), &LMSessionController::signUpFormChanged);
    session()->setSignUpField(QStringLiteral("password"), QStringLiteral("short"));
    // "short" has five characters. The back-end's text is gone and the form's own check has taken
    // its place without another submission.
    EXPECT_EQ(session()->signUpFieldErrors(),
        (QVariantMap { { "password", "Password must be at least 8 characters long" } }));
    session()->setSignUpField(QStringLiteral("password"), QStringLiteral("long enough now"));
    EXPECT_TRUE(session()->signUpFieldErrors().isEmpty());
    EXPECT_TRUE(session()->signUpMessage().isEmpty());
    // Each edit is announced once, although it changes the field, its error and the message
    // together.
    EXPECT_EQ(changes.size(), 2);
}

// Follows one account from the form to a signed-in session, then checks that signingIn is true
// only while a sign-in is out, whether it succeeds or fails.
TEST_F(SessionSignupTest, TheFormsAccountIsTheOneToSignInWith)
{
    startProgram();
    setOnline(true);
    // Watches from before the submission, because the count of 2 further down consists of the
    // notice appearing after the sign-up and going when the sign-in starts.
    QSignalSpy notice(session(), &LMSessionController::signInNoticeChanged);
    submitForm(completeForm({ { "email", " Grace@Example.com " }, { "firstName", " Grace " } }));
    EXPECT_TRUE(session()->signUpFieldErrors().isEmpty());
    EXPECT_TRUE(session()->signUpMessage().isEmpty());
    EXPECT_EQ(session()->signedUpEmail(), QStringLiteral("grace@example.com"));
    EXPECT_EQ(session()->signInNotice(), QStringLiteral("You can now log in with your email: grace@example.com"));
    EXPECT_FALSE(session()->loggedIn());

    // Signing in with the address as typed: the notice goes while the sign-in is out.
    QSignalSpy created(session(), &LMSessionController::sessionCreated);
    session()->signIn(QStringLiteral("GRACE@example.com "), QStringLiteral("analytical engine"));
    // Checked without waiting: the state changes within the call itself, before any answer can be
    // handled.
    EXPECT_TRUE(session()->signingIn());
    EXPECT_TRUE(session()->signInNotice().isEmpty());
    EXPECT_EQ(notice.size(), 2);
    ASSERT_TRUE(created.wait(30000));
    EXPECT_FALSE(session()->signingIn());
    EXPECT_EQ(session()->email(), QStringLiteral("grace@example.com"));

    // A wrong password ends the sign-in too.
    session()->logout();
    // The logout before this leaves nobody signed in, so the failure belongs to the new attempt.
    QSignalSpy failed(session(), &LMSessionController::loginFailed);
    session()->signIn(QStringLiteral("grace@example.com"), QStringLiteral("wrong password"));
    EXPECT_TRUE(session()->signingIn());
    ASSERT_TRUE(failed.wait(30000));
    EXPECT_FALSE(session()->signingIn());
}

TEST_F(SessionSignupTest, ANewAccountCanThenSignIn)
{
    startProgram();
    // Covers the whole sign-up, so a session started in passing would be counted even if it had
    // ended again.
    QSignalSpy created(session(), &LMSessionController::sessionCreated);
    EXPECT_EQ(signUp(QStringLiteral("grace@example.com"), QStringLiteral("analytical engine")), QString());
    // Sign-up does not sign in.
    EXPECT_FALSE(session()->loggedIn());
    EXPECT_EQ(created.size(), 0);
    signInThroughSession(QStringLiteral("grace@example.com"), QStringLiteral("analytical engine"));
    EXPECT_EQ(session()->email(), QStringLiteral("grace@example.com"));
}

TEST_F(SessionSignupTest, RefusalsCarryTheBackEndsMessage)
{
    startProgram();
    ASSERT_FALSE(seedAccount(email, password).empty());
    struct Case
    {
        const char *name;
        QString address;
        QString secret;
        QString message;
    };
    // These go through signup directly, so the short password isn't stopped by the form and the
    // texts arrive whole, with "Email" in front. In each case just one value is wrong: "seven77"
    // has seven characters, while "long enough" has eleven and leaves only the address to refuse.
    const Case cases[] = {
        { "used address", QString::fromLatin1(email), QStringLiteral("another password"),
            QStringLiteral("Email address is already in use") },
        { "short password", QStringLiteral("new@example.com"), QStringLiteral("seven77"),
            QStringLiteral("Password must be at least 8 characters long") },
        { "bad address", QStringLiteral("not an address"), QStringLiteral("long enough"),
            QStringLiteral("Email address is badly formatted") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signUp(c.address, c.secret), c.message);
    }
}

TEST_F(SessionSignupTest, AClientTokenTheBackEndDoesNotKnowIsRefused)
{
    // The back-end of the root opens with the first app's settings; this program's client builds its
    // token with another word.
    firebase::AppOptions options;
    // Declared outside the block so that the settings survive it, while the resource file is
    // closed at its end.
    QJsonObject config;
    {
        QFile file(QStringLiteral(":/firebase/google-services-desktop.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        config = QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject backend = config.value(QStringLiteral("lmx_backend")).toObject();
    // The root has to be the test's own directory, the one the program uses as well; otherwise the
    // two would not meet in the same back-end.
    backend.insert(QStringLiteral("root"), m_root.path());
    // The lowest cost for the password hash keeps the test quick.
    backend.insert(QStringLiteral("argon2_ops_limit"), 1);
    backend.insert(QStringLiteral("argon2_mem_limit"), 8192);
    config.insert(QStringLiteral("lmx_backend"), backend);
    ASSERT_TRUE(firebase::AppOptions::LoadFromJsonConfig(QJsonDocument(config).toJson().constData(), &options));
    // Must come before startProgram, since the settings of the first app on a root decide which
    // word the back-end accepts.
    std::unique_ptr<firebase::App> backEndOwner(firebase::App::Create(options, "backend-owner"));
    ASSERT_TRUE(backEndOwner);

    startProgram(Functions::Captured, { { QStringLiteral("signup_word"), QStringLiteral("WRONGWRD") } });
    EXPECT_EQ(signUp(QStringLiteral("new@example.com"), QStringLiteral("long enough")),
        QStringLiteral("This client is not allowed to create accounts"));
    // Stops the program while backEndOwner is still alive. The local app is destroyed when the
    // test body ends, before the fixture's own teardown.
    stopProgram();
}

// The queued reply has an error code but an empty text. The user must still get a sentence to
// read, so the controller puts its own in place.
TEST_F(SessionSignupTest, AnErrorWithoutAMessageGivesTheFallbackText)
{
    startProgram();
    lmcloud::TestApi::queueFunctionReply(
        cloudApp(), "lmx-signup", lmcloud::TestApi::FunctionReply { firebase::Variant(), 13, std::string() });
    EXPECT_EQ(signUp(QStringLiteral("new@example.com"), QStringLiteral("long enough")),
        QStringLiteral("Unable to create account. Please try again."));
}

TEST_F(SessionSignupTest, TheRequestCarriesTheFormAndTheClientDescription)
{
    startProgram();
    struct Received
    {
        firebase::Variant data;
        std::string uid;
    };
    // The handler holds its own shares of the list and the mutex, so both stay valid for it even
    // if a failed assertion ends the test body early.
    auto received = std::make_shared<std::vector<Received>>();
    auto mutex = std::make_shared<std::mutex>();
    lmcloud::TestApi::setFunctionHandler(
        cloudApp(), "lmx-signup", [received, mutex](const firebase::Variant &data, const std::string &uid) {
            // The handler may run on another thread than the test, so the list is touched only
            // under the mutex.
            std::lock_guard lock(*mutex);
            received->push_back({ data, uid });
            // Code 0 with an empty map counts as success. The handler answers in place of the
            // back-end, so no account is made.
            return lmcloud::TestApi::FunctionReply { firebase::Variant::EmptyMap(), 0, std::string() };
        });
    EXPECT_EQ(signUp(QStringLiteral("grace@example.com"), QStringLiteral("analytical engine")), QString());
    std::lock_guard lock(*mutex);
    ASSERT_EQ(received->size(), 1u);
    const firebase::Variant &data = received->at(0).data;
    ASSERT_TRUE(data.is_map());
    std::map<std::string, std::string> fields;
    // A value that isn't text becomes a marker that matches nothing expected, so a wrong type
    // shows up as a readable difference.
    for (const auto &[key, value] : data.map())
        fields.emplace(key.string_value(), value.is_string() ? value.string_value() : "<not text>");
    const QVariantMap client = LMSessionController::sessionClientInfo();
    // The token changes with the date, so its expected value is taken from the request itself. If
    // it were missing, the lookup would add an empty entry to both maps and they would still
    // agree; the length check below catches that.
    const std::map<std::string, std::string> expected {
        { "email", "grace@example.com" },
        { "password", "analytical engine" },
        { "first_name", "Ada" },
        { "last_name", "Lovelace" },
        { "country", "United Kingdom" },
        { "phone_number", "+44 20 7946 0000" },
        { "client_token", fields["client_token"] },
        { "device_id", client.value("device_id").toString().toStdString() },
        { "device_name", LMPlatform::instance()->deviceName().toStdString() },
        { "device_model", LMPlatform::instance()->deviceModel().toStdString() },
        { "platform", "Linux" },
        { "os_version", LMSessionController::osVersionString().toStdString() },
    };
    // Comparing whole maps also rejects extra fields. The client description's "app_version", for
    // example, isn't part of a sign-up request.
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(fields["client_token"].size(), 64u);
    // Removes the handler, so that later calls of this function no longer reach it.
    lmcloud::TestApi::setFunctionHandler(cloudApp(), "lmx-signup", nullptr);
}

} // namespace
