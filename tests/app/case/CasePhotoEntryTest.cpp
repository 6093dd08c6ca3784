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
    QJsonObject orientation { { "photo_orientation", 3 } };
    entry.fromJson(orientation);
    return entry;
}

} // namespace

TEST(CasePhotoEntryTest, ConstructorsStartFromTheirOwnDefaults)
{
    expectFields(CasePhotoEntry(), "", "", "", 0, false, 0);
    expectFields(CasePhotoEntry("frontal"), "frontal", "", "", 9999, false, 0);
}

TEST(CasePhotoEntryTest, JsonRoundTripReproducesEveryField)
{
    const CasePhotoEntry original = retractedSlot("Retracted");
    CasePhotoEntry copy("other");
    copy.fromJson(written(original));
    expectFields(copy, "retracted", "RequiredRetracted.jpg", "Retracted", 1, true, 3);
}

TEST(CasePhotoEntryTest, EmptyDescriptionIsLeftOutOfJson)
{
    const QJsonObject object = written(retractedSlot(""));
    EXPECT_FALSE(object.contains("description"));
    EXPECT_EQ(object.size(), 5);

    CasePhotoEntry copy("other");
    copy.setDescription("own text");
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
