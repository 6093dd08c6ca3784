#include "shell/LMSessionController.h"
#include "platform/LMPlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QUrl>

#include <gtest/gtest.h>

using firebase::Variant;

TEST(LMSessionControllerClientInfo, DescribesThisClient)
{
    QCoreApplication::setApplicationVersion("3.4.1");
    const QVariantMap info = LMSessionController::sessionClientInfo();
    EXPECT_EQ(info,
        QVariantMap({ { "platform", "Mac" }, { "os_version", LMSessionController::osVersionString() },
            { "app_version", "3.4.1" }, { "device_id", LMPlatform::instance()->deviceIdentifier() } }));

    std::map<Variant, Variant> expected;
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        expected.emplace(Variant(it.key().toStdString()), Variant(it.value().toString().toStdString()));
    const Variant fields = LMSessionController::sessionClientInfoFields();
    ASSERT_TRUE(fields.is_map());
    EXPECT_EQ(fields.map(), expected);
}

TEST(LMSessionControllerClientInfo, CallableFieldsKeepBooleansAndNumbersAndTurnTheRestIntoText)
{
    struct Case
    {
        const char *name;
        QVariant value;
        Variant field;
    };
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
        const Variant fields = LMSessionController::clientInfoFields({ { QString::fromUtf8("k\xc3\xa9y"), c.value } });
        ASSERT_TRUE(fields.is_map());
        ASSERT_EQ(fields.map().size(), 1u);
        EXPECT_EQ(fields.map().begin()->first, Variant("k\xc3\xa9y"));
        EXPECT_EQ(fields.map().begin()->second, c.field);
    }
}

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

TEST(LMSessionControllerInstance, IsTheFirstControllerWhileItLives)
{
    EXPECT_EQ(LMSessionController::instance(), nullptr);
    {
        LMSessionController first;
        LMSessionController second;
        EXPECT_EQ(LMSessionController::instance(), &first);
        // The cloud library asks the same controller.
        EXPECT_EQ(LMCloudSession::current(), &first);
        // Without a cloud app nobody is signed in.
        EXPECT_TRUE(first.userId().isEmpty());
        EXPECT_FALSE(first.loggedIn());
    }
    EXPECT_EQ(LMSessionController::instance(), nullptr);
    EXPECT_EQ(LMCloudSession::current(), nullptr);
}
