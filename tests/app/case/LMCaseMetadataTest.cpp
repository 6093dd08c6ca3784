/*
 * Checks the record that describes one case in the gallery: reading it from text or a map, writing
 * it as JSON, and changing it through its setters. Tables cover the forms that dates, ids and
 * storage types may have on input, and the helper written() shows what goes back out. A small log
 * records the two signals in order, which tells a full change from a refused one. The zone and the
 * application version are global to the process, so the fixture checks the first and restores the
 * second.
 */
#include "CaseStoreTestSupport.h"

#include "case/LMCaseMetadata.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

const bool localZoneSet = CaseStoreTest::setLocalZoneAwayFromUtc();

// Marks "no valid date" in the table below, where each real date is a positive number of
// milliseconds.
constexpr qint64 noDate = -1;

// The debug stream adds a space after what it prints; trimming removes it, so the text can be
// compared exactly.
QString debugText(const LMCaseMetadata *record)
{
    QString text;
    QDebug(&text) << record;
    return text.trimmed();
}

QJsonObject written(const LMCaseMetadata &record)
{
    // Starts from an empty object, so each key found in the result was written by the record.
    QJsonObject object;
    record.toJson(object);
    return object;
}

// Records every signal of a record by name, in order.
class SignalLog
{
public:
    // The lambdas keep a pointer to this log and stay connected as long as the record lives, so
    // the record must not send signals after the log is gone.
    explicit SignalLog(LMCaseMetadata &record)
    {
        QObject::connect(&record, &LMCaseMetadata::storageTypeChanged, [this] { names << "storageTypeChanged"; });
        QObject::connect(&record, &LMCaseMetadata::metadataChanged, [this] { names << "metadataChanged"; });
    }
    QStringList names;
};

class LMCaseMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(localZoneSet);
        // Confirms that Qt really uses the chosen zone. The expected value for local ISO text in
        // the first test depends on this offset.
        ASSERT_EQ(QDateTime::fromMSecsSinceEpoch(0).offsetFromUtc(), CaseStoreTest::localZoneOffsetSeconds);
        savedVersion = QCoreApplication::applicationVersion();
    }
    // Runs after a failed test too, so a version set by one test cannot leak into the next.
    void TearDown() override { QCoreApplication::setApplicationVersion(savedVersion); }

    QString savedVersion;
};

} // namespace

TEST_F(LMCaseMetadataTest, ReadsDatesAndStorageTypeAndWritesThemBack)
{
    struct Case
    {
        const char *name;
        const char *json;
        qint64 lastOpened;
        qint64 created;
        int storageType;
        const char *printedStorage;
    };
    // 22:13:20 in UTC is 1700000000000, and the same text without an offset gives 1699979300000.
    // That is 20,700 seconds less, since the local zone is 5 h 45 min ahead. Dates are tried in
    // the order lastOpened, lastModified, lastModifiedDate, and createdAt comes before created.
    // With neither of these two, the creation date is taken from the opening date.
    const Case cases[] = {
        { "decimal millisecond text, storage as text", R"({"lastOpened": "1700000000123", "storageType": "1"})",
            1700000000123, 1700000000123, 1, "Cloud" },
        { "ISO text without offset is local time", R"({"lastOpened": "", "lastModified": "2023-11-14T22:13:20"})",
            1699979300000, 1699979300000, 0, "Local" },
        { "ISO text in UTC", R"({"lastOpened": "2023-11-14T22:13:20Z"})", 1700000000000, 1700000000000, 0, "Local" },
        { "number after two empty texts",
            R"({"lastOpened": "", "lastModified": "", "lastModifiedDate": 1700000000123})", 1700000000123,
            1700000000123, 0, "Local" },
        { "floating-point number", R"({"lastOpened": 1700000000123.0})", 1700000000123, 1700000000123, 0, "Local" },
        { "unreadable text falls through to the next key",
            R"({"lastOpened": "yesterday", "lastModified": "1700000000000"})", 1700000000000, 1700000000000, 0,
            "Local" },
        { "createdAt before created", R"({"lastOpened": "5", "createdAt": "7", "created": "9"})", 5, 7, 0, "Local" },
        { "created when createdAt is no date", R"({"createdAt": "soon", "created": "9"})", noDate, 9, 0, "Local" },
        { "no dates at all", R"({})", noDate, noDate, 0, "Local" },
        { "storage type 7 as a number", R"({"storageType": 7})", noDate, noDate, 7, "Cloud" },
        { "storage type 7 as text", R"({"storageType": "7"})", noDate, noDate, 7, "Cloud" },
        { "storage type that is no integer", R"({"storageType": "cloud"})", noDate, noDate, 0, "Local" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LMCaseMetadata record(QString::fromUtf8(c.json));

        // Validity is compared before the value, because an invalid date has no meaningful
        // millisecond count.
        EXPECT_EQ(record.lastOpened().isValid(), c.lastOpened != noDate);
        if (c.lastOpened != noDate) {
            EXPECT_EQ(record.lastOpened().toMSecsSinceEpoch(), c.lastOpened);
        }
        EXPECT_EQ(record.created().isValid(), c.created != noDate);
        if (c.created != noDate) {
            EXPECT_EQ(record.created().toMSecsSinceEpoch(), c.created);
        }
        // Compared as a number because reading keeps a 7 that names neither storage type. It is
        // printed as "Cloud" and written back as "7".
        EXPECT_EQ(int(record.storageType()), c.storageType);
        EXPECT_TRUE(debugText(&record).contains(QLatin1String(c.printedStorage))) << debugText(&record).toStdString();

        const QJsonObject object = written(record);
        const auto millisecondsText = [](qint64 ms) { return ms == noDate ? QString() : QString::number(ms); };
        // Dates are written as decimal text, and a missing one as empty text. Comparing whole JSON
        // values also checks the type, so a number would not match.
        EXPECT_EQ(object.value("lastOpened"), QJsonValue(millisecondsText(c.lastOpened)));
        EXPECT_EQ(object.value("created"), QJsonValue(millisecondsText(c.created)));
        EXPECT_EQ(object.value("storageType"), QJsonValue(QString::number(c.storageType)));
        // No row has a sample id, and then the key is left out instead of being written empty.
        EXPECT_FALSE(object.contains("sampleId"));
    }
}

TEST_F(LMCaseMetadataTest, ReadsIdsWithOrWithoutBracesAndOthersAsNull)
{
    const QUuid id("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}");
    struct Case
    {
        const char *name;
        QVariant value;
        QUuid expected;
    };
    // An id that cannot be read becomes null and is not replaced by a new one. Only text that
    // gives no record at all leads to a new id, as the next test shows.
    const Case cases[] = {
        { "braced text", QString("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"), id },
        { "bare text", QString("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), id },
        { "a uuid value", QVariant::fromValue(id), id },
        { "not a uuid", QString("case-17"), QUuid() },
        { "a number", 17, QUuid() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LMCaseMetadata record(QVariantMap { { "id", c.value } });
        EXPECT_EQ(record.id(), c.expected);
    }
    // Whichever form was read, the id is written with braces.
    EXPECT_EQ(written(LMCaseMetadata(id)).value("id").toString(), id.toString(QUuid::WithBraces));
}

TEST_F(LMCaseMetadataTest, EmptyTextMakesANewLocalRecordWithItsOwnId)
{
    const LMCaseMetadata first(QString {});
    // Text that is not JSON is treated like empty text: it gives a usable new record and no error.
    const LMCaseMetadata second(QString("not json"));
    EXPECT_FALSE(first.id().isNull());
    EXPECT_FALSE(second.id().isNull());
    EXPECT_NE(first.id(), second.id());
    EXPECT_TRUE(first.firstName().isEmpty());
    EXPECT_TRUE(first.lastName().isEmpty());
    EXPECT_EQ(first.storageType(), LMCaseMetadata::Local);
    // The sequence of changes starts at zero in a new record.
    EXPECT_EQ(first.changesSequenceID(), 0u);
}

TEST_F(LMCaseMetadataTest, FieldsSurviveTheirJsonObject)
{
    const QVariantMap map {
        { "id", "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}" },
        { "owner_uid", "user-1" },
        { "firstName", "Ada" },
        { "lastName", "Byron" },
        { "thumbnail", "image://gallery/1" },
        { "isSampleCase", true },
        { "sampleId", "sample-3" },
        { "storageType", 1 },
        { "lastOpened", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250)) },
        { "lastSavedVersion", "2.1.0" },
        { "changesSequenceID", 4000000000u },
        { "frontalFaceData", "e30=" },
        { "confirmedInCloud", true },
    };
    const LMCaseMetadata original(map);
    EXPECT_TRUE(original.hasFrontalFaceData());
    // The map has no creation date, so the opening date stands in for it.
    EXPECT_EQ(original.created(), original.lastOpened());

    // The way back goes through the JSON object, so a field that is read but not written would be
    // lost here.
    const LMCaseMetadata copy(written(original).toVariantMap());
    EXPECT_EQ(copy.id(), original.id());
    EXPECT_EQ(copy.ownerUID(), "user-1");
    EXPECT_EQ(copy.firstName(), "Ada");
    EXPECT_EQ(copy.lastName(), "Byron");
    EXPECT_EQ(copy.thumbnailPath(), "image://gallery/1");
    EXPECT_TRUE(copy.isSampleCase());
    EXPECT_EQ(copy.sampleId(), "sample-3");
    EXPECT_EQ(copy.storageType(), LMCaseMetadata::Cloud);
    // The 250 milliseconds must survive as well, which a format in whole seconds would lose.
    EXPECT_EQ(copy.lastOpened(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250)));
    EXPECT_EQ(copy.created(), copy.lastOpened());
    EXPECT_EQ(copy.lastSavedVersion(), "2.1.0");
    // 4,000,000,000 is above 2,147,483,647, the largest signed 32-bit number, so this fails if the
    // value passes through a signed int on its way.
    EXPECT_EQ(copy.changesSequenceID(), 4000000000u);
    EXPECT_TRUE(copy.confirmedInCloud());
    // The face data flag is not part of the gallery file.
    EXPECT_FALSE(copy.hasFrontalFaceData());
}

TEST_F(LMCaseMetadataTest, WritingOverwritesItsOwnKeysOnly)
{
    LMCaseMetadata record(QUuid::createUuid());
    record.setFirstName("Ada");
    // The record has no sample id, so toJson leaves the old "kept" in place although the key is
    // its own. A caller who reuses an object must reckon with such leftovers.
    QJsonObject object { { "firstName", "old" }, { "sampleId", "kept" }, { "extra", 1 } };
    record.toJson(object);
    EXPECT_EQ(object.value("firstName").toString(), "Ada");
    EXPECT_EQ(object.value("sampleId").toString(), "kept");
    EXPECT_EQ(object.value("extra").toInt(), 1);
    // The sequence number is written as a JSON number and the sample flag as a boolean, whereas
    // the storage type and dates are written as text.
    EXPECT_EQ(object.value("changesSequenceID"), QJsonValue(0));
    EXPECT_EQ(object.value("isSampleCase"), QJsonValue(false));
}

TEST_F(LMCaseMetadataTest, SignalsComeInOrder)
{
    LMCaseMetadata record(QUuid::createUuid());
    SignalLog log(record);

    record.readJson({ { "storageType", 1 } });
    // The specific signal comes before the general one, so a listener to metadataChanged has
    // already had the news about the storage type.
    EXPECT_EQ(log.names, QStringList({ "storageTypeChanged", "metadataChanged" }));

    log.names.clear();
    record.setStorageType(LMCaseMetadata::Cloud);
    EXPECT_EQ(log.names, QStringList({ "storageTypeChanged", "metadataChanged" })) << "unchanged value still emits";

    log.names.clear();
    // Setting a name to its present value still sends a signal. Together with the sequence number,
    // that makes two.
    record.setFirstName(record.firstName());
    record.setChangesSequenceID(3);
    EXPECT_EQ(log.names, QStringList({ "metadataChanged", "metadataChanged" }));
}

TEST_F(LMCaseMetadataTest, SetStorageTypeRefusesValuesOtherThanLocalAndCloud)
{
    struct Case
    {
        int value;
        LMCaseMetadata::StorageType expected;
        QStringList signalNames;
    };
    // Each row starts from Cloud, so a refused value shows as Cloud kept without a signal. Local
    // is 0 and is accepted. Reading from JSON is more lenient and keeps a 7.
    const Case cases[] = {
        { 0, LMCaseMetadata::Local, { "storageTypeChanged", "metadataChanged" } },
        { 7, LMCaseMetadata::Cloud, {} },
        { -1, LMCaseMetadata::Cloud, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        LMCaseMetadata record(QUuid::createUuid());
        record.setStorageType(LMCaseMetadata::Cloud);
        // Connected after the first setStorageType, so the signals of that preparation are not
        // counted.
        SignalLog log(record);
        record.setStorageType(LMCaseMetadata::StorageType(c.value));
        EXPECT_EQ(record.storageType(), c.expected);
        EXPECT_EQ(log.names, c.signalNames);
    }
}

TEST_F(LMCaseMetadataTest, SetLastOpenedRecordsTheRunningVersionAndAMissingCreationDate)
{
    // The leading zero and the suffix are chosen to show the clean-up: "3.04.1-rc2" is stored as
    // "3.4.1".
    QCoreApplication::setApplicationVersion("3.04.1-rc2");
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1000);
    const QDateTime opened = QDateTime::fromMSecsSinceEpoch(5000);

    LMCaseMetadata fresh(QUuid::createUuid());
    SignalLog log(fresh);
    fresh.setLastOpened(opened);
    EXPECT_EQ(fresh.lastOpened(), opened);
    EXPECT_EQ(fresh.created(), opened);
    EXPECT_EQ(fresh.lastSavedVersion(), "3.4.1");
    // One call changes the opening date, creation date and version, but sends one signal for all
    // three.
    EXPECT_EQ(log.names, QStringList({ "metadataChanged" }));

    LMCaseMetadata existing(QVariantMap { { "created", created } });
    existing.setLastOpened(opened);
    // An existing creation date is kept; only a missing one is filled from the opening date.
    EXPECT_EQ(existing.created(), created);
    EXPECT_EQ(existing.lastSavedVersion(), "3.4.1");
}

TEST_F(LMCaseMetadataTest, UpdateLastOpenedIfNewerTakesOnlyLaterValidDates)
{
    const QDateTime stored = QDateTime::fromMSecsSinceEpoch(5000);
    struct Case
    {
        const char *name;
        QDateTime current;
        QDateTime offered;
        bool taken;
    };
    // One millisecond either side of the stored date shows that the comparison is strict: 5001 is
    // taken, 5000 and 4999 are not. An invalid date is never taken, but a record without a date
    // accepts a valid one.
    const Case cases[] = {
        { "same date", stored, stored, false },
        { "earlier date", stored, stored.addMSecs(-1), false },
        { "later date", stored, stored.addMSecs(1), true },
        { "invalid date", stored, QDateTime(), false },
        { "record without a date", QDateTime(), stored, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseMetadata record(QVariantMap { { "lastOpened", c.current }, { "lastSavedVersion", "1.0" } });
        SignalLog log(record);
        EXPECT_EQ(record.updateLastOpenedIfNewer(c.offered), c.taken);
        EXPECT_EQ(record.lastOpened(), c.taken ? c.offered : c.current);
        EXPECT_EQ(log.names.size(), c.taken ? 1 : 0);
        // Unlike setLastOpened, this call leaves the saved version alone, also when it takes the
        // date.
        EXPECT_EQ(record.lastSavedVersion(), "1.0");
    }
}

TEST_F(LMCaseMetadataTest, CopyFromKeepsIdentityAndCloudProgress)
{
    const LMCaseMetadata source(QVariantMap {
        { "id", QUuid::createUuid() },
        { "owner_uid", "user-2" },
        { "firstName", "Grace" },
        { "lastName", "Hopper" },
        { "thumbnail", "t.jpg" },
        { "isSampleCase", true },
        { "sampleId", "s-1" },
        { "storageType", 1 },
        { "lastOpened", "2000" },
        { "created", "1000" },
        { "lastSavedVersion", "2.0" },
        { "changesSequenceID", 9 },
        { "frontalFaceData", "abc" },
        { "confirmedInCloud", false },
    });
    const QUuid targetId = QUuid::createUuid();
    // The id, sequence number and cloud flag differ from those of the source (5 against 9, true
    // against false), so a copy that took them over would be noticed.
    LMCaseMetadata target(QVariantMap { { "id", targetId }, { "changesSequenceID", 5 }, { "confirmedInCloud", true } });
    SignalLog log(target);

    target.copyFrom(source);
    EXPECT_EQ(target.id(), targetId);
    EXPECT_EQ(target.changesSequenceID(), 5u);
    EXPECT_TRUE(target.confirmedInCloud());
    EXPECT_EQ(target.ownerUID(), "user-2");
    EXPECT_EQ(target.firstName(), "Grace");
    EXPECT_EQ(target.lastName(), "Hopper");
    EXPECT_EQ(target.thumbnailPath(), "t.jpg");
    EXPECT_TRUE(target.isSampleCase());
    EXPECT_EQ(target.sampleId(), "s-1");
    // The target began as Local, so its storage type does change here.
    EXPECT_EQ(target.storageType(), LMCaseMetadata::Cloud);
    EXPECT_EQ(target.lastOpened().toMSecsSinceEpoch(), 2000);
    EXPECT_EQ(target.created().toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(target.lastSavedVersion(), "2.0");
    EXPECT_TRUE(target.hasFrontalFaceData());
    // The whole copy is announced once. storageTypeChanged is not sent even though the storage
    // type changed, so listeners must go by metadataChanged.
    EXPECT_EQ(log.names, QStringList({ "metadataChanged" }));
}

TEST_F(LMCaseMetadataTest, DebugOutputPrintsRecordsNullsAndLists)
{
    LMCaseMetadata record(QVariantMap { { "firstName", "Ada" }, { "lastName", "Byron" }, { "changesSequenceID", 42 } });
    const QString text = debugText(&record);
    EXPECT_TRUE(text.startsWith('(') && text.endsWith(')')) << text.toStdString();
    // These parts fix the layout: the names in quotes, then the storage type, and the sequence
    // number last before the closing bracket.
    for (const QString &part : { record.id().toString(), QString("\"Ada\" \"Byron\" Local"), QString("42)") })
        EXPECT_TRUE(text.contains(part)) << text.toStdString();
    // A null record prints as a fixed text, so logging code needs no check of its own.
    EXPECT_EQ(debugText(nullptr), "(null)");

    // Lists of guarded records print through their meta-type, element by element.
    const QList<QPointer<LMCaseMetadata>> records { &record, nullptr };
    QString listText;
    QDebug(&listText) << QVariant::fromValue(records);
    EXPECT_TRUE(listText.contains("\"Ada\"") && listText.contains("(null)")) << listText.toStdString();
}
