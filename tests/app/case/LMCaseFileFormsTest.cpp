/*
 * Checks how a case file is written to and read from its two forms, the JSON case information and
 * the Firestore document. One complete case information serves as the reference: tests read it
 * into a case made with a different id, write it out again and compare the whole result, or change
 * single parts of it. Edge cases stand in tables, where each entry gets a fresh case file and its
 * own check. The local time zone must be set before the tests run, since times are stored in UTC
 * and handed out in local time. The tests also record where the two readers differ on missing
 * keys.
 */
#include "CaseStoreTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_forms_test {

using firebase::Timestamp;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

// Runs while the program's static objects are set up, before the first test, so every conversion
// to local time already sees this zone. With a local zone equal to UTC, a missing conversion would
// go unnoticed.
const bool localZoneSet = CaseStoreTest::setLocalZoneAwayFromUtc();
// The reference case information carries caseId. The round-trip tests make their case files with
// otherId, so the right id can only have come from the document.
const QUuid caseId = QUuid::fromString(QStringLiteral("{6c1e0d8a-3b7f-4a52-9e0f-5d2c81a4b7e3}"));
const QUuid otherId = QUuid::fromString(QStringLiteral("{0b9f6a3c-2d4e-4f81-8a7b-1c5d3e9f2a64}"));
const QString sceneA = QStringLiteral("{11111111-2222-4333-8444-555555555555}");
const QString sceneB = QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}");

// All times share one day and differ in the clock only. QDateTime compares instants, so a UTC
// value from here equals the same moment held in local time.
QDateTime utc(int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second), Qt::UTC);
}

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The form in which a case stores its face data: the face's own JSON, wrapped as Base64 text. The
// rectangle is what the tests look for after reading.
QString faceDataText()
{
    FaceData face;
    face.setFaceRect(QRectF(10, 20, 30, 40));
    face.setHasFace(true);
    return QString::fromLatin1(face.toJson().toBase64());
}

// Case information with every key, in the form the case writes it.
QJsonObject fullCaseInfo()
{
    // The calibration part is produced by its own writer and not typed out, so it has the complete
    // set of keys that a case writes back. A partial one would make the comparison of the whole
    // document fail.
    LMCaseCalibrationInfo calibration;
    calibration.setMidlineX(4.5f);
    calibration.setBaseOrientation(1, "RequiredFrontal.jpg");
    calibration.setScaleMeasure({ QLineF(-150, 2, 150, 2), 12 }, 0);
    QJsonObject calibrationJson;
    calibration.toJson(calibrationJson);
    // The last user tag is 104 although the highest photo tag is 101. A tag read from its key can
    // thus be told from one worked out from the photos. The second scene is the active one, so
    // picking the first by default would show.
    return {
        { "id", caseId.toString() },
        { "owner_uid", "owner-1" },
        { "firstName", "Ada" },
        { "lastName", "Lovelace" },
        { "concerns", "gap between 11 and 21" },
        { "notes", "first visit" },
        { "isSample", true },
        { "sampleId", "sample-7" },
        { "lastModifiedDate", "2024-03-05T14:07:09Z" },
        { "calibrationInfo", calibrationJson },
        { "frontalFaceData", faceDataText() },
        { "photos",
            QJsonArray {
                QJsonObject { { "identifier", "frontal" }, { "filename", "RequiredFrontal.jpg" },
                    { "description", "Natural Smile" }, { "imageTag", 0 }, { "is_set", true },
                    { "photo_orientation", 0 } },
                QJsonObject { { "identifier", "user_photo_101" }, { "filename", "user_photo_101.jpg" },
                    { "imageTag", 101 }, { "is_set", true }, { "photo_orientation", 2 } },
            } },
        { "lastUserTag", "104" },
        { "scenes_meta",
            QJsonArray {
                QJsonObject { { "scene_id", sceneA }, { "name", "Design 1" }, { "scene_data_type", "c_pbin" } },
                QJsonObject { { "scene_id", sceneB }, { "name", "Design 2" }, { "scene_data_type", "c_json" } },
            } },
        { "active_scene_id", sceneB },
    };
}

// The writer adds to the object it is given, so an empty one is needed to see just the case's own
// keys.
QJsonObject jsonOf(const LMCaseFile &caseFile)
{
    QJsonObject caseInfo;
    caseFile.writeCaseJson(caseInfo);
    return caseInfo;
}

// The Firestore map has no fixed order, so the keys are sorted before comparing. Lists of expected
// keys must therefore be written in sorted order.
QStringList keysOf(const MapFieldValue &map)
{
    QStringList keys;
    for (const auto &[key, value] : map)
        keys << QString::fromStdString(key);
    keys.sort();
    return keys;
}

// Puts each scene into one text, "name:type", which lets a test compare number, order, names and
// types at once. A scene without a name gives a text that starts with the colon.
QStringList sceneTypes(const LMCaseFile &caseFile)
{
    QStringList types;
    for (const QJsonValue scene : caseFile.scenesMetaJson())
        types << scene.toObject().value("name").toString() + ":" + scene.toObject().value("scene_data_type").toString();
    return types;
}

// A fatal failure in SetUp() skips the body of the test, so no time is checked in a zone where the
// result would mean nothing.
class LMCaseFileFormsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(localZoneSet); }
};

} // namespace

TEST_F(LMCaseFileFormsTest, FullCaseRoundTripsThroughJson)
{
    const QJsonObject written = fullCaseInfo();
    LMCaseFile caseFile(otherId);
    caseFile.readFromJson(written);

    // Compares the whole document, so a key that is lost, added or changed in form fails here. The
    // getters below then show that the values also reached the fields.
    EXPECT_EQ(jsonOf(caseFile), written);
    EXPECT_EQ(caseFile.id(), caseId.toString());
    EXPECT_EQ(caseFile.ownerUid(), "owner-1");
    EXPECT_TRUE(caseFile.isSampleCase());
    EXPECT_EQ(caseFile.frontalFaceData().faceRect(), QRectF(10, 20, 30, 40));
    EXPECT_EQ(caseFile.calibrationInfo()->baseOrientation("RequiredFrontal.jpg"), 1);
    EXPECT_EQ(caseFile.photosModel()->lastUserTag(), 104);
    EXPECT_TRUE(caseFile.isClean()) << "reading marks nothing changed";
    EXPECT_EQ(caseFile.lastModified(), utc(14, 7, 9));
    // The comparison above holds in any zone, as it looks at the instant. The offset shows that
    // the time was really converted to local time.
    EXPECT_EQ(caseFile.lastModified().offsetFromUtc(), CaseStoreTest::localZoneOffsetSeconds);
    // The photos model's addresses follow the id read.
    caseFile.photosModel()->setSkipUnsetPhotos(false);
    EXPECT_TRUE(caseFile.photosModel()
                    ->data(caseFile.photosModel()->index(0), CasePhotosModel::PreviewSourceRole)
                    .toString()
                    .startsWith("image://thumbnails/" + caseId.toString() + "/requiredPhoto/0/"));
}

TEST_F(LMCaseFileFormsTest, OptionalKeysAreWrittenOnlyWhenNotEmpty)
{
    // The object already holds a key that is foreign to the case and one of the case's own. The
    // writer must leave "extra" alone and overwrite "firstName", here with the empty name of a new
    // case.
    QJsonObject caseInfo { { "extra", 1 }, { "firstName", "replaced" } };
    LMCaseFile caseFile(caseId);
    caseFile.writeCaseJson(caseInfo);
    QStringList keys = caseInfo.keys();
    // Missing on purpose are the keys with nothing to store, such as the sample id, the active
    // scene and the face data. The empty names, concerns and notes are written all the same.
    EXPECT_EQ(keys,
        (QStringList { "calibrationInfo", "concerns", "extra", "firstName", "id", "isSample", "lastModifiedDate",
            "lastName", "lastUserTag", "notes", "owner_uid", "photos", "scenes_meta" }));
    // A case without a valid time writes the key with an empty text and does not leave it out.
    EXPECT_EQ(caseInfo.value("lastModifiedDate"), "");
    EXPECT_EQ(caseInfo.value("scenes_meta"), QJsonArray());
    EXPECT_EQ(caseInfo.value("firstName"), "");
    // A new case starts at 100, so its count is below the 101 used by the user photo in the
    // reference. The tag is written as text, the form in which the reader accepts it.
    EXPECT_EQ(caseInfo.value("lastUserTag"), "100");
}

TEST_F(LMCaseFileFormsTest, JsonReaderEdgeCases)
{
    struct Case
    {
        const char *name;
        const char *json;
        // Each check sees the case after reading and cannot change it, so the entries stay
        // independent of one another.
        std::function<void(const LMCaseFile &)> check;
    };
    // A last user tag counts only as text that fits an int: the number 104 and the text
    // "99999999999", beyond 2147483647, both read 0. A missing photo list and an empty one are
    // different things: the first gives the four default slots, the second leaves no photos. A
    // null JSON text marks the entry whose document is built in the loop, because its Base64 is
    // made at run time.
    const Case cases[] = {
        { "no id keeps the case's", "{}", [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "an id that is no UUID keeps the case's", R"({"id": "case-7"})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "the null UUID keeps the case's", R"({"id": "{00000000-0000-0000-0000-000000000000}"})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "an id without braces", R"({"id": "0b9f6a3c-2d4e-4f81-8a7b-1c5d3e9f2a64"})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), otherId.toString()); } },
        { "scene without a data type, with a numeric one, without a name",
            R"({"scenes_meta": [{"name": "A", "scene_id": "x"}, {"name": "B", "scene_data_type": 3}, {}, 7]})",
            [](const LMCaseFile &c) {
                // No element is dropped, not even the empty object or the 7. A missing type reads
                // as b_binary, while a type that is present but is no text reads as c_pbin.
                EXPECT_EQ(sceneTypes(c), (QStringList { "A:b_binary", "B:c_pbin", ":b_binary", ":b_binary" }));
            } },
        { "last user tag as a number", R"({"lastUserTag": 104})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.photosModel()->lastUserTag(), 0); } },
        { "last user tag as text", R"({"lastUserTag": "104"})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.photosModel()->lastUserTag(), 104); } },
        { "last user tag beyond int", R"({"lastUserTag": "99999999999"})",
            [](const LMCaseFile &c) { EXPECT_EQ(c.photosModel()->lastUserTag(), 0); } },
        { "no photos gives the default slots", "{}",
            [](const LMCaseFile &c) { EXPECT_EQ(c.photosModel()->photos().size(), 4u); } },
        { "an empty photo list stays empty", R"({"photos": []})",
            [](const LMCaseFile &c) { EXPECT_TRUE(c.photosModel()->photos().empty()); } },
        { "Base64 with stray characters is read leniently", nullptr,
            [](const LMCaseFile &c) { EXPECT_EQ(c.frontalFaceData().faceRect(), QRectF(10, 20, 30, 40)); } },
        { "a time that does not parse", R"({"lastModifiedDate": "yesterday"})",
            [](const LMCaseFile &c) { EXPECT_FALSE(c.lastModified().isValid()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile caseFile(caseId);
        QJsonObject caseInfo = c.json ? parse(c.json) : QJsonObject();
        // "!", "*" and the line break are not Base64 characters. One stands in front and two after
        // the eighth character, so decoding has to skip them both at the start and in the middle
        // to give the same rectangle.
        if (!c.json)
            caseInfo.insert("frontalFaceData", "!" + faceDataText().insert(8, "*\n"));
        caseFile.readFromJson(caseInfo);
        c.check(caseFile);
    }
}

TEST_F(LMCaseFileFormsTest, JsonReaderEmptiesTheNamesAndKeepsOtherMissingFields)
{
    LMCaseFile caseFile(caseId);
    caseFile.readFromJson(parse(R"({"firstName": "A", "lastName": "B", "concerns": "c", "notes": "n",
        "owner_uid": "u", "isSample": true, "sampleId": "s", "active_scene_id": "x"})"));
    // The second read brings just one key. The names are emptied because they are missing, while
    // the other texts keep what the first read gave them.
    caseFile.readFromJson(parse(R"({"isSample": "yes"})"));
    EXPECT_EQ(caseFile.firstName(), "");
    EXPECT_EQ(caseFile.lastName(), "");
    EXPECT_EQ(caseFile.primaryConcerns(), "c");
    EXPECT_EQ(caseFile.notes(), "n");
    EXPECT_EQ(caseFile.ownerUid(), "u");
    EXPECT_FALSE(caseFile.isSampleCase()) << "a value that is no bool reads false";
    EXPECT_EQ(caseFile.sampleId(), "s");
    EXPECT_EQ(jsonOf(caseFile).value("active_scene_id"), "x");
}

// Reading JSON swaps the calibration object for a new one. Code that keeps the pointer across such
// a read goes on with the old values and has to fetch it again.
TEST_F(LMCaseFileFormsTest, JsonReaderGivesANewCalibrationObject)
{
    LMCaseFile caseFile(caseId);
    // Holding the old object also keeps it alive, so the new one cannot get the same address and
    // the comparison below is sound.
    const std::shared_ptr<LMCaseCalibrationInfo> held = caseFile.calibrationInfo();
    held->setMidlineX(7);
    caseFile.readFromJson(QJsonObject());
    EXPECT_NE(caseFile.calibrationInfo(), held);
    EXPECT_FALSE(caseFile.calibrationInfo()->isMidlineSet());
    EXPECT_EQ(held->midlineX(), 7.f) << "holders keep the old object as it was";
}

TEST_F(LMCaseFileFormsTest, CloudMapCarriesNoActiveSceneOrLastUserTag)
{
    LMCaseFile fresh(caseId);
    const MapFieldValue empty = fresh.writeCaseFirestoreMap();
    // The flag for the due set-up and the list of marked designs are present even for a new case,
    // while the JSON form leaves them out when there is nothing to say. An empty scene list is the
    // reverse: left out here, written as an empty array in JSON.
    EXPECT_EQ(keysOf(empty),
        (QStringList { "calibrationInfo", "concerns", "designsOnEarlierFrontal", "faceSetupDue", "firstName", "id",
            "isSample", "lastModifiedDate", "lastName", "notes", "owner_uid", "photos" }));
    // The map holds a placeholder that the server replaces with its own time on writing, not the
    // time that the case holds.
    EXPECT_EQ(empty.at("lastModifiedDate"), FieldValue::ServerTimestamp());

    LMCaseFile full(otherId);
    full.readFromJson(fullCaseInfo());
    const MapFieldValue map = full.writeCaseFirestoreMap();
    // The case was read with an active scene and a last user tag, and still neither key appears,
    // so both stay with the local form.
    EXPECT_EQ(keysOf(map),
        (QStringList { "calibrationInfo", "concerns", "designsOnEarlierFrontal", "faceSetupDue", "firstName",
            "frontalFaceData", "id", "isSample", "lastModifiedDate", "lastName", "notes", "owner_uid", "photos",
            "sampleId", "scenes_meta" }));
    EXPECT_EQ(map.at("frontalFaceData"), FieldValue::String(faceDataText().toStdString()));
    // Index 1 is the second scene of the reference: the order is kept and the data type goes out
    // as the same text as in JSON.
    EXPECT_EQ(map.at("scenes_meta").array_value().at(1),
        FieldValue::Map({ { "scene_id", FieldValue::String(sceneB.toStdString()) },
            { "name", FieldValue::String("Design 2") }, { "scene_data_type", FieldValue::String("c_json") } }));
}

TEST_F(LMCaseFileFormsTest, FullCaseRoundTripsThroughTheCloudMap)
{
    LMCaseFile original(otherId);
    original.readFromJson(fullCaseInfo());
    MapFieldValue document = original.writeCaseFirestoreMap();
    // Stands in for the server, which would have replaced the placeholder with a real time. A
    // fixed time is needed here because the comparison below includes it.
    document["lastModifiedDate"] = FieldValue::Timestamp(Timestamp(utc(14, 7, 9).toSecsSinceEpoch(), 0));

    LMCaseFile read(otherId);
    read.readFromFirestoreMap(document);
    // The result is compared in its JSON form, starting from the reference and changing just what
    // the cloud does not carry. The tag becomes 101, the highest image tag among the photos 0 and
    // 101.
    QJsonObject expected = fullCaseInfo();
    // Neither is part of the cloud document: the tag follows the slots, the active scene is not read.
    expected.insert("lastUserTag", "101");
    expected.remove("active_scene_id");
    EXPECT_EQ(jsonOf(read), expected);
}

// A replaced frontal photo's due set-up and the designs still laid out on the photo before outlive a
// reopen in either form; cleared, the case information leaves them out and the cloud document (merged
// into what it held) writes them cleared.
TEST_F(LMCaseFileFormsTest, TheDueSetUpAndTheDesignsOnAnEarlierPhotoTravelInBothForms)
{
    struct Case
    {
        const char *name;
        // "due" is the state of the flag after all calls; "marked" says that at least one design
        // is still marked, not that both are.
        bool due;
        bool marked;
    };
    const Case cases[] = {
        { "due, both designs marked", true, true },
        { "done, one design still to move", false, true },
        { "nothing pending", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile caseFile(otherId);
        caseFile.readFromJson(fullCaseInfo());
        // The flags of an earlier state are written over, not merged.
        caseFile.setFaceSetupDue(true);
        caseFile.markDesignsOnEarlierFrontal();
        caseFile.setFaceSetupDue(c.due);
        // With the set-up done and a design still to move, scene A is cleared and scene B stays
        // marked. That is why A is expected to be marked only in the first case, but B in the
        // first two.
        if (!c.due && c.marked)
            caseFile.clearDesignOnEarlierFrontal(sceneA);
        if (!c.marked) {
            caseFile.clearDesignOnEarlierFrontal(sceneA);
            caseFile.clearDesignOnEarlierFrontal(sceneB);
        }
        // Holds for the last case too, where everything set was cleared again: the calls
        // themselves count as a change, whereas reading does not.
        EXPECT_FALSE(caseFile.isClean());
        const bool aMarked = c.due && c.marked;
        const bool bMarked = c.marked;

        const QJsonObject json = jsonOf(caseFile);
        // In JSON a missing key means "nothing pending", so a cleared state has to leave no key
        // behind.
        EXPECT_EQ(json.contains("faceSetupDue"), c.due);
        EXPECT_EQ(json.contains("designsOnEarlierFrontal"), c.marked);
        const MapFieldValue cloud = caseFile.writeCaseFirestoreMap();
        // The cloud document is merged, so a key that was left out would keep its old value there.
        // The cleared state is therefore written out as false and as an empty list; the list has
        // 2, 1 and 0 entries in the three cases.
        EXPECT_EQ(cloud.at("faceSetupDue"), FieldValue::Boolean(c.due));
        EXPECT_EQ(cloud.at("designsOnEarlierFrontal").array_value().size(), std::size_t(aMarked) + std::size_t(bMarked));

        LMCaseFile fromJson(otherId);
        fromJson.readFromJson(json);
        // This case starts with the flag set and both designs marked, so the cloud reader has to
        // take them away where the document says so. Starting from an empty case, a reader that
        // ignored false and empty lists would pass.
        LMCaseFile fromCloud(otherId);
        fromCloud.readFromJson(fullCaseInfo());
        fromCloud.setFaceSetupDue(true);
        fromCloud.markDesignsOnEarlierFrontal();
        fromCloud.readFromFirestoreMap(cloud);
        for (const LMCaseFile *read : { &fromJson, &fromCloud }) {
            SCOPED_TRACE(read == &fromJson ? "read from the case information" : "read from the cloud document");
            EXPECT_EQ(read->faceSetupDue(), c.due);
            EXPECT_EQ(read->isDesignOnEarlierFrontal(sceneA), aMarked);
            EXPECT_EQ(read->isDesignOnEarlierFrontal(sceneB), bMarked);
        }
    }
}

TEST_F(LMCaseFileFormsTest, CloudTimeIsTakenInWholeSecondsOrIsNow)
{
    const qint64 seconds = utc(14, 7, 9).toSecsSinceEpoch();
    struct Case
    {
        const char *name;
        MapFieldValue document;
        QDateTime time; // invalid: now
    };
    // The expected times differ by a minute each, 14:07:09, 14:08:09 and 14:09:09, so a wrong
    // source would show. The half second is cut off, not rounded up. A null value and a missing
    // key both give the present time.
    const Case cases[] = {
        { "time stamp with half a second",
            { { "lastModifiedDate", FieldValue::Timestamp(Timestamp(seconds, 500000000)) } }, utc(14, 7, 9) },
        { "the older key", { { "lastModified", FieldValue::Timestamp(Timestamp(seconds + 60, 0)) } }, utc(14, 8, 9) },
        { "ISO text", { { "lastModifiedDate", FieldValue::String("2024-03-05T14:09:09Z") } }, utc(14, 9, 9) },
        { "server time not yet known", { { "lastModifiedDate", FieldValue::Null() } }, QDateTime() },
        { "no time key", {}, QDateTime() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile caseFile(caseId);
        QSignalSpy changes(&caseFile, &LMCaseFile::lastModifiedChanged);
        // Goes back one second, because a present time cut to whole seconds may lie up to a second
        // before the call.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        caseFile.readFromFirestoreMap(c.document);
        // One read gives one signal, including the entries where the document has no usable time
        // and the present one is taken.
        EXPECT_EQ(changes.count(), 1);
        if (c.time.isValid()) {
            EXPECT_EQ(caseFile.lastModified(), c.time);
        } else {
            EXPECT_GE(caseFile.lastModified(), before);
            EXPECT_LE(caseFile.lastModified(), QDateTime::currentDateTime());
        }
        EXPECT_EQ(caseFile.lastModified().timeSpec(), Qt::LocalTime);
    }
}

TEST_F(LMCaseFileFormsTest, CloudReaderEdgeCases)
{
    // The parameter names the map's own pair type, which lets the entries below be written as
    // plain nested braces.
    const auto scene = [](std::initializer_list<std::pair<const std::string, FieldValue>> fields) {
        return FieldValue::Map(MapFieldValue(fields));
    };
    struct Case
    {
        const char *name;
        MapFieldValue document;
        std::function<void(const LMCaseFile &)> check;
    };
    // The id is taken only from text that is a UUID; other texts and other kinds of value leave
    // the case's own. A photo list of the wrong kind counts as missing and gives the four default
    // slots, and an integer 1 is not taken as true for the sample flag.
    const Case cases[] = {
        { "no id keeps the case's", {}, [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "an id that is no UUID keeps the case's", { { "id", FieldValue::String("case-7") } },
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "an id of another kind keeps the case's", { { "id", FieldValue::Integer(7) } },
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), caseId.toString()); } },
        { "a UUID", { { "id", FieldValue::String(otherId.toString().toStdString()) } },
            [](const LMCaseFile &c) { EXPECT_EQ(c.id(), otherId.toString()); } },
        { "scenes without a name or a data type",
            { { "scenes_meta",
                FieldValue::Array({ scene({ { "scene_id", FieldValue::String("x") } }),
                    scene({ { "name", FieldValue::String("A") }, { "scene_id", FieldValue::String("y") } }),
                    scene({ { "name", FieldValue::String("B") }, { "scene_id", FieldValue::String("z") },
                        { "scene_data_type", FieldValue::Integer(3) } }),
                    FieldValue::String("not a scene") }) } },
            [](const LMCaseFile &c) {
                // Unlike the JSON reader, this one drops a scene without a name and an element
                // that is no map. A missing type reads as c_pbin here, where JSON gives b_binary.
                EXPECT_EQ(sceneTypes(c), (QStringList { "A:c_pbin", "B:c_pbin" }));
            } },
        { "no photo list gives the default slots", { { "photos", FieldValue::String("none") } },
            [](const LMCaseFile &c) { EXPECT_EQ(c.photosModel()->photos().size(), 4u); } },
        { "a sample flag that is no Boolean", { { "isSample", FieldValue::Integer(1) } },
            [](const LMCaseFile &c) { EXPECT_FALSE(c.isSampleCase()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile caseFile(caseId);
        caseFile.readFromFirestoreMap(c.document);
        c.check(caseFile);
    }
}

TEST_F(LMCaseFileFormsTest, CloudReaderAssignsTheTextsAndKeepsTheCalibrationObject)
{
    LMCaseFile caseFile(caseId);
    // Fills the case first, so that the nearly empty document shows which fields a missing key
    // empties and which it leaves.
    caseFile.readFromJson(fullCaseInfo());
    const std::shared_ptr<LMCaseCalibrationInfo> held = caseFile.calibrationInfo();
    caseFile.readFromFirestoreMap(
        { { "calibrationInfo", FieldValue::Map({ { "midlineX", FieldValue::Double(9) } }) } });
    // Where the JSON reader empties just the names, this one also empties the owner, the concerns
    // and the sample id. A document for this reader thus has to carry all the texts that should
    // remain.
    EXPECT_EQ(caseFile.firstName(), "");
    EXPECT_EQ(caseFile.ownerUid(), "");
    EXPECT_EQ(caseFile.primaryConcerns(), "");
    EXPECT_EQ(caseFile.sampleId(), "");
    EXPECT_FALSE(caseFile.isSampleCase());
    EXPECT_FALSE(jsonOf(caseFile).contains("active_scene_id"));
    // The object is updated in place, so code that holds the pointer sees the new midline, 9, at
    // once. After a JSON read it would still hold the old object.
    EXPECT_EQ(caseFile.calibrationInfo(), held);
    EXPECT_EQ(held->midlineX(), 9.f);
    EXPECT_EQ(caseFile.frontalFaceData().faceRect(), QRectF(10, 20, 30, 40)) << "no face data key keeps it";
    EXPECT_EQ(caseFile.photosModel()->photos().size(), 2u) << "the model has rows: no default slots";
}

} // namespace case_file_forms_test
