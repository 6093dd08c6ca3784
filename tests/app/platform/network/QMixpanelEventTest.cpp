/*
 * Checks how QMixpanelEvent and QMixpanelProfile assemble their properties and how they convert to
 * and from JSON. The conversion works by property name, so the same two static functions serve
 * both classes. An event adds sender fields to the caller's map, while a profile leaves the map
 * alone.
 */
#include "platform/QMixpanelEvent.h"

#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

TEST(QMixpanelEventTest, PropertiesCarryTheSenderFieldsOverTheCallersOwn)
{
    QMixpanelEvent event;
    event.setToken(QStringLiteral("project"));
    event.setDistinctId(QStringLiteral("user-1"));
    // Taken before the properties are set, so the event's own time cannot be earlier; the caller's
    // value of 5 would fail the check below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    event.setProperties({ { QStringLiteral("screen"), QStringLiteral("gallery") },
        { QStringLiteral("token"), QStringLiteral("the caller's") }, { QStringLiteral("time"), 5 } });

    const QVariantMap properties = event.properties();
    // QVariantMap keeps its keys sorted, so the expected list is in alphabetical order.
    EXPECT_EQ(properties.keys(), (QStringList { "distinct_id", "screen", "time", "token" }));
    EXPECT_EQ(properties.value(QStringLiteral("token")).toString(), QStringLiteral("project"));
    EXPECT_EQ(properties.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
    EXPECT_GE(properties.value(QStringLiteral("time")).toLongLong(), before);

    // A profile's map goes out as it was given.
    QMixpanelProfile profile;
    profile.setToken(QStringLiteral("project"));
    const QVariantMap set { { QStringLiteral("$name"), QStringLiteral("Dr. Example") } };
    profile.setProperties(set);
    EXPECT_EQ(profile.properties(), set);
}

TEST(QMixpanelEventTest, JsonFormHoldsOneKeyPerPropertyOfTheClass)
{
    QMixpanelEvent event;
    event.setEvent(QStringLiteral("opened"));
    // objectName is inherited from QObject; its absence from the keys below shows that QObject's
    // own property is left out.
    event.setObjectName(QStringLiteral("not sent"));
    event.setProperties({ { QStringLiteral("tags"), QStringList { "a", "b" } } });
    const QJsonObject eventJson = QMixpanelEvent::toJsonObject(&event);
    EXPECT_EQ(eventJson.keys(), (QStringList { "event", "properties" }));
    EXPECT_EQ(eventJson.value(QStringLiteral("properties")).toObject().value(QStringLiteral("tags")).toArray(),
        (QJsonArray { "a", "b" }));
    // The second argument lists properties to leave out of the result.
    EXPECT_EQ(QMixpanelEvent::toJsonObject(&event, { QStringLiteral("properties") }).keys(), QStringList { "event" });

    QMixpanelProfile profile;
    profile.setTime(1600000000);
    profile.setToken(QStringLiteral("project"));
    profile.setDistinctId(QStringLiteral("user-1"));
    profile.setProperties({ { QStringLiteral("$name"), QStringLiteral("Dr. Example") } });
    const QJsonObject profileJson = QMixpanelEvent::toJsonObject(&profile);
    // The profile's "$" keys come on top of the event's two; "$set" and "properties" carry the
    // same map.
    EXPECT_EQ(profileJson.keys(), (QStringList { "$distinct_id", "$set", "$time", "$token", "event", "properties" }));
    EXPECT_EQ(profileJson.value(QStringLiteral("$time")).toInteger(), 1600000000);
    EXPECT_EQ(profileJson.value(QStringLiteral("$set")), profileJson.value(QStringLiteral("properties")));
}

TEST(QMixpanelEventTest, ReadingJsonWritesOnlyPropertiesItCanConvert)
{
    QMixpanelProfile profile;
    // A recognisable starting value: the object given for "$time" below cannot become a number, so
    // 7 must survive the reading.
    profile.setTime(7);
    const QJsonObject json { { QStringLiteral("$distinct_id"), QStringLiteral("user-1") },
        { QStringLiteral("$set"), QJsonObject { { QStringLiteral("$name"), QStringLiteral("Dr. Example") } } },
        { QStringLiteral("$time"), QJsonObject { { QStringLiteral("not"), QStringLiteral("a number") } } },
        { QStringLiteral("$token"), QStringLiteral("project") }, { QStringLiteral("unknown"), 1 } };

    QMixpanelEvent::fromJsonObject(&profile, json);

    EXPECT_EQ(profile.distinctId(), QStringLiteral("user-1"));
    EXPECT_EQ(profile.token(), QStringLiteral("project"));
    EXPECT_EQ(profile.time(), 7);
    EXPECT_EQ(profile.properties().value(QStringLiteral("$name")).toString(), QStringLiteral("Dr. Example"));
    // Setting an undeclared name on a QObject would create a dynamic property; an invalid value
    // here shows that the unknown key was skipped.
    EXPECT_FALSE(profile.property("unknown").isValid());
}

} // namespace
