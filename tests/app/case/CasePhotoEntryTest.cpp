/*
 * Checks how one photo slot is stored and read back, as JSON and as a Firestore map. The two forms
 * differ on purpose-relevant points: JSON leaves out an empty description and reads a value of the
 * wrong type as a default, whereas the cloud map carries the description even when empty and a
 * value of the wrong kind leaves its field alone. In both, a missing key keeps what the entry
 * already holds.
 */
#include "case/CasePhotoEntry.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject written(const CasePhotoEntry &entry)
{
    QJsonObject object;
    entry.toJson(object);
    return object;
}

void expectFields(const CasePhotoEntry &entry, const QString &identifier, const QString &filename,
    const QString &description, int imageTag, bool isSet, int photoOrientation)
{
    EXPECT_EQ(entry.identifier(), identifier);
    EXPECT_EQ(entry.filename(), filename);
    EXPECT_EQ(entry.description(), description);
    EXPECT_EQ(entry.imageTag(), imageTag);
    EXPECT_EQ(entry.isSet(), isSet);
    EXPECT_EQ(entry.photoOrientation(), photoOrientation);
}

// A retracted slot with a photo set and a non-zero orientation.
CasePhotoEntry retractedSlot(const QString &description)
{
    CasePhotoEntry entry("retracted");
    entry.setFilename("RequiredRetracted.jpg");
    entry.setDescription(description);
    entry.setImageTag(1);
    entry.setIsSet(true);
    // Only this key is present, so fromJson sets the orientation and keeps the five fields filled
    // in above.
    QJsonObject orientation { { "photo_orientation", 3 } };
    entry.fromJson(orientation);
    return entry;
}

} // namespace

TEST(CasePhotoEntryTest, ConstructorsStartFromTheirOwnDefaults)
{
    // The default constructor starts with tag 0, while the one taking an identifier starts with
    // 9999.
    expectFields(CasePhotoEntry(), "", "", "", 0, false, 0);
    expectFields(CasePhotoEntry("frontal"), "frontal", "", "", 9999, false, 0);
}

TEST(CasePhotoEntryTest, JsonRoundTripReproducesEveryField)
{
    const CasePhotoEntry original = retractedSlot("Retracted");
    // Starts with another identifier, so the expected values can only have come from the JSON.
    CasePhotoEntry copy("other");
    copy.fromJson(written(original));
    expectFields(copy, "retracted", "RequiredRetracted.jpg", "Retracted", 1, true, 3);
}

TEST(CasePhotoEntryTest, EmptyDescriptionIsLeftOutOfJson)
{
    const QJsonObject object = written(retractedSlot(""));
    EXPECT_FALSE(object.contains("description"));
    // Six fields less the empty description.
    EXPECT_EQ(object.size(), 5);

    CasePhotoEntry copy("other");
    copy.setDescription("own text");
    // As the key is absent, an entry that already has a description keeps it: reading JSON cannot
    // clear one.
    copy.fromJson(object);
    EXPECT_EQ(copy.description(), "own text");
    EXPECT_EQ(copy.identifier(), "retracted");
}

TEST(CasePhotoEntryTest, MissingKeysKeepFieldsAndWrongTypesReadAsDefaults)
{
    struct Case
    {
        const char *name;
        QJsonObject object;
        QString identifier;
        QString description;
        int imageTag;
        bool isSet;
        int photoOrientation;
    };
    // A missing key keeps "Keep" and 9999, but a key with the wrong type overwrites the field: the
    // text "7" and the out-of-range 1e300 both give tag 0, the number 1 gives false, and 2.5 gives
    // orientation 0 because it is not whole.
    const Case cases[] = {
        { "identifier only", { { "identifier", "occlusal" } }, "occlusal", "Keep", 9999, false, 0 },
        { "empty object", {}, "frontal", "Keep", 9999, false, 0 },
        { "wrong types",
            { { "identifier", 5 }, { "description", true }, { "imageTag", "7" }, { "is_set", 1 },
                { "photo_orientation", 2.5 } },
            "", "", 0, false, 0 },
        { "tag beyond the int range", { { "imageTag", 1e300 } }, "frontal", "Keep", 0, false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CasePhotoEntry entry("frontal");
        entry.setDescription("Keep");
        entry.fromJson(c.object);
        expectFields(entry, c.identifier, "", c.description, c.imageTag, c.isSet, c.photoOrientation);
    }
}

namespace {

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

} // namespace

TEST(CasePhotoEntryTest, CloudMapAlwaysCarriesTheDescriptionAndRoundTrips)
{
    const MapFieldValue map = retractedSlot("").toCloudMap();
    EXPECT_EQ(map.size(), 6u);
    ASSERT_EQ(map.count("description"), 1u);
    EXPECT_EQ(map.at("description"), FieldValue::String(""));
    EXPECT_EQ(map.at("imageTag"), FieldValue::Integer(1));
    EXPECT_EQ(map.at("is_set"), FieldValue::Boolean(true));
    EXPECT_EQ(map.at("photo_orientation"), FieldValue::Integer(3));

    CasePhotoEntry copy("other");
    // Unlike in JSON, the empty description is present in the map and replaces this text.
    copy.setDescription("own text");
    copy.fromCloudMap(map);
    expectFields(copy, "retracted", "RequiredRetracted.jpg", "", 1, true, 3);

    CasePhotoEntry described;
    described.fromCloudMap(retractedSlot("Retracted \u00e9").toCloudMap());
    expectFields(described, "retracted", "RequiredRetracted.jpg", "Retracted \u00e9", 1, true, 3);
}

TEST(CasePhotoEntryTest, CloudValuesOfAnotherKindLeaveTheirFields)
{
    // Only the filename has the expected kind. The tag stays 9999 where JSON would give 0, and
    // Double(2) is not accepted as an orientation even though it is a whole number.
    const MapFieldValue map {
        { "identifier", FieldValue::Integer(4) },
        { "filename", FieldValue::String("Photo101.jpg") },
        { "description", FieldValue::Null() },
        { "imageTag", FieldValue::String("101") },
        { "is_set", FieldValue::Integer(1) },
        { "photo_orientation", FieldValue::Double(2) },
    };
    CasePhotoEntry entry("frontal");
    entry.setDescription("Keep");
    entry.fromCloudMap(map);
    expectFields(entry, "frontal", "Photo101.jpg", "Keep", 9999, false, 0);

    // A partial map updates just its own fields, so the filename from the previous read remains.
    entry.fromCloudMap({ { "imageTag", FieldValue::Integer(101) }, { "is_set", FieldValue::Boolean(true) } });
    EXPECT_EQ(entry.imageTag(), 101);
    EXPECT_TRUE(entry.isSet());
    EXPECT_EQ(entry.filename(), "Photo101.jpg");
}
