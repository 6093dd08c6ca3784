/*
 * Saves placement records through the JSON and binary archives, loads them back, and checks both
 * the stored layout and the values. The data folder in force matters on both sides: saving cuts it
 * off the front of the path and loading puts it back, so a ScopedDataPath has to stay alive across
 * both. A record whose path does not start with that folder shrinks to a cleared flag. Older
 * version 1 input and damaged input are loaded from literal JSON or cut bytes.
 */
#include "ArchiveTestSupport.h"
#include "SimulationTestSupport.h"

#include "simulation/SimulationtexTextureInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// A record with a value other than the default in each placement field, so a field that is lost on
// the way shows up in expectPlacement.
SimulationtexTextureInfo placedRecord(const std::string &path)
{
    SimulationtexTextureInfo record(path);
    record.Scale = Vector2(1.25f, 0.8f);
    record.Angle = 0.3f;
    record.AdjustPosition = true;
    record.Position = Vector2(-12.5f, 40.1f);
    return record;
}

// Compares exactly, without a tolerance, because a stored float has to come back as the same
// float. The path and the flag are left to the caller.
void expectPlacement(const SimulationtexTextureInfo &actual, const SimulationtexTextureInfo &expected)
{
    EXPECT_EQ(actual.Scale.x, expected.Scale.x);
    EXPECT_EQ(actual.Scale.y, expected.Scale.y);
    EXPECT_EQ(actual.Angle, expected.Angle);
    EXPECT_EQ(actual.AdjustPosition, expected.AdjustPosition);
    EXPECT_EQ(actual.Position.x, expected.Position.x);
    EXPECT_EQ(actual.Position.y, expected.Position.y);
}

// Leaves Angle and AdjustPosition unchecked; a caller that depends on them has to test them
// itself.
void expectDefaultRecord(const SimulationtexTextureInfo &record)
{
    EXPECT_FALSE(record.Initialized);
    EXPECT_EQ(record.TexturePath, "");
    EXPECT_EQ(record.Scale.x, 0.0f);
    EXPECT_EQ(record.Scale.y, 0.0f);
    EXPECT_EQ(record.Position.x, 0.0f);
    EXPECT_EQ(record.Position.y, 0.0f);
}

} // namespace

// A default record is not initialised and has a scale of 0, whereas one made from a path is
// initialised with a scale of 1. Only the second can be used as a placement as it stands.
TEST(SimulationtexTextureInfoTest, ConstructorsGiveTheirDefaults)
{
    expectDefaultRecord(SimulationtexTextureInfo());
    const SimulationtexTextureInfo made("/data/tex/1/11.png");
    EXPECT_TRUE(made.Initialized);
    EXPECT_EQ(made.TexturePath, "/data/tex/1/11.png");
    EXPECT_EQ(made.Scale.x, 1.0f);
    EXPECT_EQ(made.Scale.y, 1.0f);
    EXPECT_EQ(made.Angle, 0.0f);
    EXPECT_FALSE(made.AdjustPosition);
}

// Saving drops the folder's characters from the front and loading joins the two again, so
// "/data2/x.png" becomes "2/x.png" and then "/data" + "2/x.png", the same path. With an empty
// folder nothing is cut.
TEST(SimulationtexTextureInfoTest, PathsAreStoredRelativeToTheDataFolder)
{
    struct Case
    {
        const char *dataFolder;
        const char *path;
        const char *stored;
    };
    const Case cases[] = {
        { "/data", "/data/tex/1/11.png", "/tex/1/11.png" },
        // The prefix is compared byte by byte, not by folder.
        { "/data", "/data2/x.png", "2/x.png" },
        { "", "/data/tex/1/11.png", "/data/tex/1/11.png" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Made anew in each round and alive until its end, so the save and both loads see the same
        // folder.
        ScopedDataPath folder(QString::fromUtf8(c.dataFolder));
        const SimulationtexTextureInfo record = placedRecord(c.path);
        const std::string text = ArchiveTest::toJson(record);
        const Json json(text);
        // The list is compared in order, which also fixes the sequence in which the members are
        // written.
        EXPECT_EQ(json.membersAt({ "value" }),
            std::vector<std::string>({ "cereal_class_version", "Initialized", "TexturePath", "Scale", "Angle",
                "AdjustPosition", "Position" }));
        EXPECT_EQ(json.at({ "value", "cereal_class_version" }).GetUint(), 2u);
        EXPECT_STREQ(json.at({ "value", "TexturePath" }).GetString(), c.stored);

        SimulationtexTextureInfo fromJson;
        ArchiveTest::fromJson(text, fromJson);
        SimulationtexTextureInfo fromBinary;
        ArchiveTest::fromBinary(ArchiveTest::toBinary(record), fromBinary);
        for (const SimulationtexTextureInfo *loaded : { &fromJson, &fromBinary }) {
            EXPECT_TRUE(loaded->Initialized);
            EXPECT_EQ(loaded->TexturePath, c.path);
            expectPlacement(*loaded, record);
        }
    }
}

// The records go in initialised for the first three rows and still come out with the flag cleared
// and without path or placement, since a path outside the folder cannot be stored relative to it.
TEST(SimulationtexTextureInfoTest, RecordsOutsideTheDataFolderAreStoredAsNotInitialised)
{
    ScopedDataPath folder("/data");
    struct Case
    {
        const char *name;
        SimulationtexTextureInfo record;
    };
    const Case cases[] = {
        { "path outside the folder", placedRecord("/elsewhere/11.png") },
        { "resource path", placedRecord(":/SimulationMaterials/LMX-Anteriores/11.png") },
        { "empty path", placedRecord("") },
        { "default record", SimulationtexTextureInfo() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json json(ArchiveTest::toJson(c.record));
        EXPECT_EQ(json.membersAt({ "value" }), std::vector<std::string>({ "cereal_class_version", "Initialized" }));
        EXPECT_FALSE(json.at({ "value", "Initialized" }).GetBool());

        const std::string bytes = ArchiveTest::toBinary(c.record);
        // The byte-order flag, the class version, then the one flag byte.
        ASSERT_EQ(bytes.size(), 1u + 4u + 1u);
        // The version takes bytes 1 to 4, after the byte-order flag at 0, which leaves the
        // record's own flag at 5.
        EXPECT_EQ(ArchiveTest::readLittleEndian(bytes, 1, 4), 2u);
        EXPECT_EQ(bytes[5], '\0');

        // Loading into a filled record shows that the flag is overwritten while the old path
        // stays. Code that reuses a record has to look at Initialized before it trusts the other
        // fields.
        SimulationtexTextureInfo loaded(placedRecord("/data/kept.png"));
        ArchiveTest::fromBinary(bytes, loaded);
        EXPECT_FALSE(loaded.Initialized);
        EXPECT_EQ(loaded.TexturePath, "/data/kept.png") << "nothing but the flag is read";
        SimulationtexTextureInfo fresh;
        ArchiveTest::fromJson(ArchiveTest::toJson(c.record), fresh);
        expectDefaultRecord(fresh);
    }
}

// Version 1 input has one more member, the source path, which is read past and dropped. An empty
// stored path stays empty and does not turn into the bare folder "/data".
TEST(SimulationtexTextureInfoTest, StoredFormsOfOlderAndOddRecordsLoad)
{
    ScopedDataPath folder("/data");
    struct Case
    {
        const char *name;
        const char *json;
        const char *expectedPath;
    };
    const Case cases[] = {
        { "version 1 with the dropped source path",
            R"({"value": {"cereal_class_version": 1, "Initialized": true, "TexturePath": "/tex/1/11.png",
                "TextureSourcePath": "/Users/someone/source.png", "Scale": {"x": 2.0, "y": 3.0}, "Angle": 0.5,
                "AdjustPosition": true, "Position": {"x": 4.0, "y": 5.0}}})",
            "/data/tex/1/11.png" },
        { "initialised with an empty path",
            R"({"value": {"cereal_class_version": 2, "Initialized": true, "TexturePath": "",
                "Scale": {"x": 2.0, "y": 3.0}, "Angle": 0.5, "AdjustPosition": true,
                "Position": {"x": 4.0, "y": 5.0}}})",
            "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimulationtexTextureInfo loaded;
        ArchiveTest::fromJson(c.json, loaded);
        EXPECT_TRUE(loaded.Initialized);
        EXPECT_EQ(loaded.TexturePath, c.expectedPath);
        // The literals in the JSON, such as 0.5 and 3.0, are exact in binary, so plain equality is
        // enough.
        EXPECT_EQ(loaded.Scale.x, 2.0f);
        EXPECT_EQ(loaded.Scale.y, 3.0f);
        EXPECT_EQ(loaded.Angle, 0.5f);
        EXPECT_TRUE(loaded.AdjustPosition);
        EXPECT_EQ(loaded.Position.x, 4.0f);
        EXPECT_EQ(loaded.Position.y, 5.0f);
    }

    // Written back in the current form, without the source path.
    SimulationtexTextureInfo loaded;
    // Loading the old form and saving it again upgrades it: the version goes from 1 to 2.
    ArchiveTest::fromJson(cases[0].json, loaded);
    const Json json(ArchiveTest::toJson(loaded));
    EXPECT_EQ(json.at({ "value", "cereal_class_version" }).GetUint(), 2u);
    EXPECT_FALSE(json.has({ "value", "TextureSourcePath" }));
    EXPECT_STREQ(json.at({ "value", "TexturePath" }).GetString(), "/tex/1/11.png");
}

// Comparing the whole binary images compares the bits of each float, so a last-digit change in the
// decimal text of the JSON form would be noticed.
TEST(SimulationtexTextureInfoTest, LoadedPlacementIsWrittenBackBitForBit)
{
    ScopedDataPath folder("/data");
    SimulationtexTextureInfo record = placedRecord("/data/tex/2/21.png");
    // Values without a short decimal form.
    record.Scale = Vector2(1.0f / 3.0f, 1e-7f);
    record.Angle = -3.14159274f;
    record.Position = Vector2(123456.789f, -0.1f);
    const std::string bytes = ArchiveTest::toBinary(record);

    SimulationtexTextureInfo loaded;
    ArchiveTest::fromBinary(bytes, loaded);
    EXPECT_EQ(ArchiveTest::toBinary(loaded), bytes);

    SimulationtexTextureInfo fromJson;
    ArchiveTest::fromJson(ArchiveTest::toJson(record), fromJson);
    EXPECT_EQ(ArchiveTest::toBinary(fromJson), bytes) << "JSON numbers narrow back to the same floats";
}

// cereal writes a class version once per type and archive, at the first object of that type, and
// the reader applies it to the later ones.
TEST(SimulationtexTextureInfoTest, OnlyTheFirstRecordOfAnArchiveCarriesTheVersion)
{
    ScopedDataPath folder("/data");
    const std::vector<SimulationtexTextureInfo> records { placedRecord("/data/a.png"), placedRecord("/data/b.png") };
    // The records are saved as one vector; two separate saves would each carry a version.
    const std::string text = ArchiveTest::toJson(records);
    const Json json(text);
    EXPECT_TRUE(json.has({ "value", "0", "cereal_class_version" }));
    EXPECT_FALSE(json.has({ "value", "1", "cereal_class_version" }));

    std::vector<SimulationtexTextureInfo> loaded;
    ArchiveTest::fromJson(text, loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[1].TexturePath, "/data/b.png");

    // A version 1 archive reads its second record with that version too: the source path follows.
    const char *older = R"({"value": [
        {"cereal_class_version": 1, "Initialized": false},
        {"Initialized": true, "TexturePath": "/b.png", "TextureSourcePath": "/src.png", "Scale": {"x": 1.0, "y": 1.0},
         "Angle": 0.0, "AdjustPosition": false, "Position": {"x": 0.0, "y": 0.0}}]})";
    // Loads over the two initialised records from above, so the false flag of the first one has to
    // be written and is not just a default.
    ArchiveTest::fromJson(older, loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_FALSE(loaded[0].Initialized);
    EXPECT_EQ(loaded[1].TexturePath, "/data/b.png");
}

// A missing member and a member of the wrong type both have to raise cereal's exception rather
// than leave a half-read record that looks complete.
TEST(SimulationtexTextureInfoTest, DamagedRecordsFailTheLoad)
{
    const char *damaged[] = {
        R"({"value": {"cereal_class_version": 2, "Initialized": true, "TexturePath": "/a.png"}})",
        R"({"value": {"cereal_class_version": 2, "Initialized": "yes"}})",
    };
    for (const char *text : damaged) {
        SCOPED_TRACE(text);
        SimulationtexTextureInfo loaded;
        EXPECT_THROW(ArchiveTest::fromJson(text, loaded), cereal::Exception);
    }
    // With the folder set the record is stored in full, so the three missing bytes fall inside the
    // last float of Position.
    ScopedDataPath folder("/data");
    const std::string bytes = ArchiveTest::toBinary(placedRecord("/data/a.png"));
    SimulationtexTextureInfo loaded;
    EXPECT_THROW(ArchiveTest::fromBinary(bytes.substr(0, bytes.size() - 3), loaded), cereal::Exception);
}
