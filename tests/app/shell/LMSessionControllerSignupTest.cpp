// Account creation through the back-end's "lmx-signup", and the client token it checks.

#include "SessionTestSupport.h"

#include "cloud/client/TestApi.h"
#include "cloud/client/firebase/App.h"
#include "cloud/client/firebase/AppOptions.h"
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

QString expectedToken(const QString &word, const char *date)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((word + QLatin1String(date)).toUtf8(), QCryptographicHash::Sha256).toHex());
}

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
        const QString token = LMSessionController::makeClientToken(word, c.zone, -8, c.utc);
        EXPECT_EQ(token, expectedToken(word, c.date));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
    }
}

class SessionSignupTest : public SessionTest
{
protected:
    // Signs up and returns the failure text, or an empty text on success.
    QString signUp(const QString &address, const QString &secret)
    {
        QSignalSpy succeeded(session(), &LMSessionController::signupSucceeded);
        QSignalSpy failed(session(), &LMSessionController::signupFailed);
        session()->signup(address, secret, QStringLiteral("Ada"), QStringLiteral("Lovelace"),
            QStringLiteral("United Kingdom"), QStringLiteral("+44 20 7946 0000"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return succeeded.size() + failed.size() > 0; }, 30000));
        EXPECT_EQ(succeeded.size() + failed.size(), 1);
        return failed.isEmpty() ? QString() : failed.at(0).at(0).toString();
    }
};

TEST_F(SessionSignupTest, ANewAccountCanThenSignIn)
{
    startProgram();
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
    QJsonObject config;
    {
        QFile file(QStringLiteral(":/firebase/google-services-desktop.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        config = QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject backend = config.value(QStringLiteral("lmx_backend")).toObject();
    backend.insert(QStringLiteral("root"), m_root.path());
    backend.insert(QStringLiteral("argon2_ops_limit"), 1);
    backend.insert(QStringLiteral("argon2_mem_limit"), 8192);
    config.insert(QStringLiteral("lmx_backend"), backend);
    ASSERT_TRUE(firebase::AppOptions::LoadFromJsonConfig(QJsonDocument(config).toJson().constData(), &options));
    std::unique_ptr<firebase::App> backEndOwner(firebase::App::Create(options, "backend-owner"));
    ASSERT_TRUE(backEndOwner);

    startProgram(Functions::Captured, { { QStringLiteral("signup_word"), QStringLiteral("WRONGWRD") } });
    EXPECT_EQ(signUp(QStringLiteral("new@example.com"), QStringLiteral("long enough")),
        QStringLiteral("This client is not allowed to create accounts"));
    stopProgram();
}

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
    auto received = std::make_shared<std::vector<Received>>();
    auto mutex = std::make_shared<std::mutex>();
    lmcloud::TestApi::setFunctionHandler(
        cloudApp(), "lmx-signup", [received, mutex](const firebase::Variant &data, const std::string &uid) {
            std::lock_guard lock(*mutex);
            received->push_back({ data, uid });
            return lmcloud::TestApi::FunctionReply { firebase::Variant::EmptyMap(), 0, std::string() };
        });
    EXPECT_EQ(signUp(QStringLiteral("grace@example.com"), QStringLiteral("analytical engine")), QString());
    std::lock_guard lock(*mutex);
    ASSERT_EQ(received->size(), 1u);
    const firebase::Variant &data = received->at(0).data;
    ASSERT_TRUE(data.is_map());
    std::map<std::string, std::string> fields;
    for (const auto &[key, value] : data.map())
        fields.emplace(key.string_value(), value.is_string() ? value.string_value() : "<not text>");
    const QVariantMap client = LMSessionController::sessionClientInfo();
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
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(fields["client_token"].size(), 64u);
    lmcloud::TestApi::setFunctionHandler(cloudApp(), "lmx-signup", nullptr);
}

} // namespace
