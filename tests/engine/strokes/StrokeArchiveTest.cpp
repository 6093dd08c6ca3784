/*
 * Checks how a stroke is written to and read from JSON and portable binary through cereal, and how
 * records of older versions are loaded. Most tests handle the stroke's own part alone: toJson and
 * toBinary wrap each stroke in an OwnPart, and fromJson and fromBinary fill strokes that the
 * caller has already made. That form carries no stroke version, so the reader has to be told which
 * one to apply. fillIn and expectSameStoredMembers work as a pair, the first setting values that
 * the second looks for after a load. The last test saves through a SceneElement pointer instead,
 * which adds the type name, the element part and the class versions.
 */
#include "StrokeTestSupport.h"

#include "ArchiveTestSupport.h"

#include "serialization/VelloxArchives.h"

#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>

#include "strokes/BrushDefinitionV2.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// Reaches the stroke's own part of its stored form, which follows the element part.
class ArchivedStroke : public Stroke
{
public:
    using Stroke::loadOwnPart;
    using Stroke::saveOwnPart;
    using Stroke::Stroke;
};

// The stroke's own part as one archive value, read with a given stored class version.
struct OwnPart
{
    // Not owned: the stroke has to outlive the archive call, and a load writes straight into it.
    ArchivedStroke *stroke;
    // Used by load only. save writes the current layout whatever this holds, so an older record
    // has to be made by hand or by trimming.
    std::uint32_t version = 6;

    template<class Archive> void save(Archive &archive) const { stroke->saveOwnPart(archive); }

    template<class Archive> void load(Archive &archive) { stroke->loadOwnPart(archive, version); }
};

std::string toJson(const std::vector<ArchivedStroke *> &strokes)
{
    // One archive takes all the strokes, because cereal tracks shared pointers per archive: a
    // brush used by two strokes is recognised only within the same one. The inner scope matters
    // too, as the JSON archive closes its root object in its destructor, and reading the stream
    // earlier would give unfinished text.
    std::ostringstream out;
    {
        cereal::JSONOutputArchive archive(out);
        for (ArchivedStroke *stroke : strokes)
            archive(cereal::make_nvp("stroke", OwnPart { stroke }));
    }
    return out.str();
}

std::string toBinary(const std::vector<ArchivedStroke *> &strokes)
{
    std::ostringstream out;
    {
        cereal::PortableBinaryOutputArchive archive(out);
        for (ArchivedStroke *stroke : strokes)
            archive(OwnPart { stroke });
    }
    return out.str();
}

// The strokes have to be given in the order they were saved. The values are asked for without a
// name, so cereal takes the next one in sequence, and the repeated "stroke" key does no harm. The
// one version applies to all of them.
void fromJson(const std::string &text, const std::vector<ArchivedStroke *> &strokes, std::uint32_t version = 6)
{
    std::istringstream in(text);
    runArchiveLoad([&] {
        cereal::JSONInputArchive archive(in);
        for (ArchivedStroke *stroke : strokes) {
            OwnPart part { stroke, version };
            archive(part);
        }
    });
}

// Always reads as version 6; a test that needs an older version in binary sets up its own archive.
void fromBinary(const std::string &bytes, const std::vector<ArchivedStroke *> &strokes)
{
    std::istringstream in(bytes);
    runArchiveLoad([&] {
        cereal::PortableBinaryInputArchive archive(in);
        for (ArchivedStroke *stroke : strokes) {
            OwnPart part { stroke, 6 };
            archive(part);
        }
    });
}

// Changes the first match only, and the match is exact, including the space cereal writes after a
// colon. The assertion leaves this helper but not the calling test, which would go on with its
// text unchanged.
void replaceOnce(std::string &text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// A stroke with every stored member away from its default.
void fillIn(Stroke &stroke)
{
    stroke.m_path.addPoint({ 1, 2 });
    stroke.m_path.addPoint({ 3, 4 });
    stroke.m_path.addPoint({ 5, 1 });
    stroke.m_path.setClosed(true);
    stroke.m_depth = 0.25f;
    stroke.m_SizeMode = Stroke::SceneSize;
    stroke.m_zoom = 1.5f;
    stroke.m_brushRadius = 6.5f;
    stroke.m_brushColor = packColor(10, 20, 30, 40);
    stroke.m_brushLineStyle = Stroke::Dashed;
    stroke.setToothTag(QStringLiteral("21"));
    stroke.m_stashedBrushColor = packColor(50, 60, 70, 80);
    stroke.m_templateBasePath = ":/SimulationMaterials/KOVA-SS7";
    // Set so that the check for a false flag after loading means something: a flag that did travel
    // with the box would arrive as true.
    stroke.m_initialBoundingBox.valid = true;
    stroke.m_initialBoundingBox.center = Vector2(7, 8);
    stroke.m_initialBoundingBox.offset = Vector2(9, 10);
}

void expectSameStoredMembers(const Stroke &loaded, const Stroke &saved)
{
    EXPECT_EQ(loaded.meshing().type, saved.meshing().type);
    EXPECT_EQ(loaded.m_path, saved.m_path);
    EXPECT_EQ(loaded.m_depth, saved.m_depth);
    EXPECT_EQ(loaded.m_SizeMode, saved.m_SizeMode);
    EXPECT_EQ(loaded.m_zoom, saved.m_zoom);
    EXPECT_EQ(loaded.m_brushRadius, saved.m_brushRadius);
    EXPECT_EQ(loaded.m_brushColor, saved.m_brushColor);
    EXPECT_EQ(loaded.m_brushLineStyle, saved.m_brushLineStyle);
    EXPECT_EQ(loaded.toothTag(), saved.toothTag());
    EXPECT_EQ(loaded.m_stashedBrushColor, saved.m_stashedBrushColor);
    EXPECT_EQ(loaded.m_templateBasePath, saved.m_templateBasePath);
    EXPECT_EQ(loaded.m_initialBoundingBox.center, saved.m_initialBoundingBox.center);
    EXPECT_EQ(loaded.m_initialBoundingBox.offset, saved.m_initialBoundingBox.offset);
    // The valid flag is not stored: a loaded box keeps the new stroke's.
    EXPECT_FALSE(loaded.m_initialBoundingBox.valid);
}

} // namespace

class StrokeArchiveTest : public StrokeGlTest
{
};

TEST_F(StrokeArchiveTest, OwnPartRoundTripsInBothArchives)
{
    // Type 1 differs from the 2 that a default stroke has, so equal types after the load show that
    // the value was really read.
    ArchivedStroke saved(1);
    fillIn(saved);
    for (const char *kind : { "json", "binary" }) {
        SCOPED_TRACE(kind);
        auto loaded = std::make_shared<ArchivedStroke>();
        // Both spies are attached before the load, so that a signal sent while members are being
        // filled in would be counted. Loading has to stay silent even though it changes the tag
        // and the path.
        QSignalSpy tagChanged(loaded.get(), &Stroke::userTagChanged);
        QSignalSpy modified(loaded.get(), &Stroke::strokePathModified);
        if (std::string(kind) == "json")
            fromJson(toJson({ &saved }), { loaded.get() });
        else
            fromBinary(toBinary({ &saved }), { loaded.get() });
        expectSameStoredMembers(*loaded, saved);
        EXPECT_EQ(tagChanged.count(), 0);
        EXPECT_EQ(modified.count(), 0);

        // The loaded path is meshed at the next Prepare.
        QSignalSpy rebuilt(loaded.get(), &Stroke::strokeBoundsChanged);
        loaded->Prepare(nullptr);
        EXPECT_EQ(rebuilt.count(), 1);
        EXPECT_EQ(loaded->meshing().vertexCount, 10u);
    }
}

TEST_F(StrokeArchiveTest, JsonMembersInStoredOrder)
{
    ArchivedStroke stroke;
    fillIn(stroke);
    const std::string json = toJson({ &stroke });
    const std::vector<std::string> keys = { "m_depth", "m_SizeMode", "m_zoom", "MeshingType", "m_path", "m_brush",
        "m_brushRadius", "m_brushColor", "m_brushLineStyle", "value0", "m_stashedBrushColor", "m_templateBasePath",
        "m_initialBoundingBox.center", "m_initialBoundingBox.offset" };
    // Each search starts at the previous hit, so a key that comes too early is not found and the
    // test fails. The quotes around the key matter: without the closing one, m_brush would also
    // match m_brushRadius.
    std::size_t from = 0;
    for (const std::string &key : keys) {
        const std::size_t at = json.find("\"" + key + "\"", from);
        ASSERT_NE(at, std::string::npos) << key << "\n" << json;
        from = at;
    }
    // The tag is stored without a name, so cereal numbers it: value0 here, as the first unnamed
    // value.
    EXPECT_NE(json.find("\"value0\": \"21\""), std::string::npos);
    // fillIn sets no brush, and cereal writes a null polymorphic pointer as id 0.
    EXPECT_NE(json.find("\"polymorphic_id\": 0"), std::string::npos);
}

TEST_F(StrokeArchiveTest, StrokesSharingABrushStoreItOnceAndShareItAgain)
{
    auto brush = std::make_shared<BrushDefinitionV2>();
    brush->lineStyle = 2;
    ArchivedStroke first;
    ArchivedStroke second;
    first.setBrush(brush);
    second.setBrush(brush);
    const std::string json = toJson({ &first, &second });
    // lineStyle is a member of the brush itself, so counting that key counts the brush bodies
    // written. The second stroke should add only a reference to the first one's.
    std::size_t brushes = 0;
    for (std::size_t at = json.find("\"lineStyle\""); at != std::string::npos; at = json.find("\"lineStyle\"", at + 1))
        ++brushes;
    EXPECT_EQ(brushes, 1u);

    for (const std::string &form : { json, toBinary({ &first, &second }) }) {
        ArchivedStroke a;
        ArchivedStroke b;
        if (form == json)
            fromJson(form, { &a, &b });
        else
            fromBinary(form, { &a, &b });
        ASSERT_TRUE(a.m_brush);
        // Compares the pointers, not the contents: two equal but separate brushes would fail here.
        EXPECT_EQ(a.m_brush, b.m_brush);
        EXPECT_EQ(a.m_brush->lineStyle, 2u);
    }
}

TEST_F(StrokeArchiveTest, OlderVersionsAreBroughtForward)
{
    // Versions 1 to 5 end before the two box members (16 bytes in binary); in binary the signed
    // and unsigned forms of the meshing type and line style are the same bytes, and a null old
    // brush is the same null pointer.
    ArchivedStroke saved(0);
    fillIn(saved);
    // Replaces the tag 21 from fillIn, since the box expected below is the default one for 41.
    saved.setToothTag(QStringLiteral("41"));
    const std::string v6 = toBinary({ &saved });
    // Two members of two 4-byte floats each make the 16 bytes cut from the end. This works only
    // while the box is the last thing stored.
    const std::string withoutBox = v6.substr(0, v6.size() - 16);

    for (std::uint32_t version : { 1u, 2u, 5u }) {
        SCOPED_TRACE(version);
        ArchivedStroke loaded;
        std::istringstream in(withoutBox);
        runArchiveLoad([&] {
            cereal::PortableBinaryInputArchive archive(in);
            OwnPart part { &loaded, version };
            archive(part);
        });
        EXPECT_EQ(loaded.meshing().type, 0);
        EXPECT_EQ(loaded.m_brushLineStyle, Stroke::Dashed);
        EXPECT_FALSE(loaded.m_brush);
        EXPECT_EQ(loaded.toothTag(), QStringLiteral("41"));
        EXPECT_EQ(loaded.m_stashedBrushColor, packColor(50, 60, 70, 80));
        EXPECT_EQ(loaded.m_templateBasePath, ":/SimulationMaterials/KOVA-SS7");
        // No stored box: the default box of the tag, valid.
        EXPECT_TRUE(loaded.m_initialBoundingBox.valid);
        // The saved box was (7, 8) and (9, 10), so these values can only come from the tag's
        // default and not from the stream.
        EXPECT_EQ(loaded.m_initialBoundingBox.center, Vector2(264.81f, 65.4645f));
        EXPECT_EQ(loaded.m_initialBoundingBox.offset, Vector2(34.8015f, 50.8215f));
    }
}

TEST_F(StrokeArchiveTest, VersionZeroStrokeTakesTheDefaultsOfItsMissingMembers)
{
    // A version 0 record: no tag, stashed colour, template path or box.
    const std::string v0 = R"({
    "stroke": {
        "m_depth": 0.5,
        "m_SizeMode": 1,
        "m_zoom": 1.0,
        "MeshingType": 2,
        "m_path": {"Closed": false, "AABB": {"center": {"x": 0, "y": 0}, "offset": {"x": 0, "y": 0}},
                   "Points": [{"x": 0, "y": 0}, {"x": 4, "y": 0}]},
        "Brush": {"polymorphic_id": 1073741824, "ptr_wrapper": {"id": 2147483649, "data": {
            "cereal_class_version": 0, "m_MeshingType": 2, "TextureRepeat": {"x": 2, "y": 2},
            "RadiusBounds": {"x": 1, "y": 1}, "m_Color": {"r": 1, "g": 2, "b": 3, "a": 4}, "lineStyle": 1,
            "IsSampledTextureBrush": false, "path": "/somewhere/brush.png"}}},
        "m_brushRadius": 2.0,
        "m_brushColor": {"r": 255, "g": 0, "b": 0, "a": 255},
        "BrushLineStyle": 1
    }
})";
    ArchivedStroke loaded;
    // The record holds no version for the stroke itself, so 0 is passed in. It selects the old
    // layout, in which the brush and its line style are keyed "Brush" and "BrushLineStyle".
    fromJson(v0, { &loaded }, 0);
    EXPECT_TRUE(loaded.toothTag().isEmpty());
    EXPECT_EQ(loaded.m_stashedBrushColor, packColor(255, 255, 255, 255));
    EXPECT_EQ(loaded.m_templateBasePath, ":/SimulationMaterials/LMX-Anteriores");
    // With no tag in the record, the box falls back to the one given for an empty tag.
    const BoundingBox fallback = defaultToothRect(QString());
    EXPECT_TRUE(loaded.m_initialBoundingBox.valid);
    EXPECT_EQ(loaded.m_initialBoundingBox.center, fallback.center);
    ASSERT_TRUE(loaded.m_brush);
    EXPECT_EQ(loaded.m_brush->m_MeshingType, 2u);
    EXPECT_EQ(loaded.m_brush->TextureRepeat, Vector2(2, 2));
    EXPECT_EQ(loaded.m_brush->m_Color, packColor(1, 2, 3, 4));
    EXPECT_EQ(loaded.m_brushColor, packColor(255, 0, 0, 255));
}

TEST_F(StrokeArchiveTest, SmileTemplateFoldersAreReplacedCaseSensitively)
{
    struct Case
    {
        std::string stored;
        std::string loaded;
    };
    // A match replaces the whole path, so the "Natural" subfolder is dropped as well. The
    // lower-case folder and the unrelated path have to come through untouched.
    const Case cases[] = {
        { ":/SmileTemplates/Natural", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/SmileTemplates", ":/SimulationMaterials/LMX-Anteriores" },
        { ":/smiletemplates/Natural", ":/smiletemplates/Natural" },
        { "/home/user/materials", "/home/user/materials" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ArchivedStroke saved;
        saved.m_templateBasePath = c.stored;
        ArchivedStroke loaded;
        // Read as version 6, so the replacement is not limited to older records.
        fromBinary(toBinary({ &saved }), { &loaded });
        EXPECT_EQ(loaded.m_templateBasePath, c.loaded);
    }
}

// Mended: a stored meshing type outside 0 to 2 fails the load instead of leaving a stroke that
// could not be bounded, drawn or hit.
TEST_F(StrokeArchiveTest, UnknownMeshingTypeFailsTheLoad)
{
    // A default stroke is written with meshing type 2, which is the text the replacements below
    // look for.
    ArchivedStroke saved;
    const std::string json = toJson({ &saved });
    // 3 is the first value past the valid range, and 4294967295 is the largest 32-bit unsigned
    // value, the same bits as -1.
    for (const char *type : { "3", "7", "4294967295" }) {
        SCOPED_TRACE(type);
        std::string text = json;
        replaceOnce(text, "\"MeshingType\": 2", std::string("\"MeshingType\": ") + type);
        // Starts at type 1, which is neither the saved 2 nor a bad value, so finding 1 afterwards
        // shows that the failed load left the type alone.
        ArchivedStroke loaded(1);
        EXPECT_THROW(fromJson(text, { &loaded }), cereal::Exception);
        EXPECT_EQ(loaded.meshing().type, 1);
    }
    std::string negative = json;
    replaceOnce(negative, "\"MeshingType\": 2", "\"MeshingType\": -1");
    ArchivedStroke loaded;
    // A negative type has to be refused under an old version as well as the current one.
    EXPECT_THROW(fromJson(negative, { &loaded }, 1), cereal::Exception);
    EXPECT_THROW(fromJson(negative, { &loaded }, 6), cereal::Exception);
}

TEST_F(StrokeArchiveTest, TruncatedBinaryFailsTheLoad)
{
    ArchivedStroke saved;
    fillIn(saved);
    const std::string bytes = toBinary({ &saved });
    ArchivedStroke loaded;
    // The box offset comes last and takes 8 bytes. Cutting 5 leaves 3, so not even its first float
    // can be read whole.
    EXPECT_THROW(fromBinary(bytes.substr(0, bytes.size() - 5), { &loaded }), cereal::Exception);
}

TEST_F(StrokeArchiveTest, WholeStrokeStoresItsElementPartFirst)
{
    auto saved = std::make_shared<Stroke>(1);
    fillIn(*saved);
    saved->setKey(12);
    // Saving through the base pointer makes cereal record the concrete type's name, which the load
    // needs to create a Stroke again.
    const std::shared_ptr<SceneElement> pointer = saved;

    const ArchiveTest::Json json(ArchiveTest::toJson(pointer));
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::Stroke");
    // The element part is the first unnamed value and takes value0, which moves the tag to value1.
    EXPECT_EQ(json.membersAt({ "value", "ptr_wrapper", "data" }),
        std::vector<std::string>({ "cereal_class_version", "value0", "m_depth", "m_SizeMode", "m_zoom", "MeshingType",
            "m_path", "m_brush", "m_brushRadius", "m_brushColor", "m_brushLineStyle", "value1", "m_stashedBrushColor",
            "m_templateBasePath", "m_initialBoundingBox.center", "m_initialBoundingBox.offset" }));
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "cereal_class_version" }).GetUint(), 6u);
    EXPECT_EQ(json.at({ "value", "ptr_wrapper", "data", "value0", "cereal_class_version" }).GetUint(), 3u);
    EXPECT_STREQ(json.at({ "value", "ptr_wrapper", "data", "value1" }).GetString(), "21");

    for (const char *kind : { "json", "binary" }) {
        SCOPED_TRACE(kind);
        std::shared_ptr<SceneElement> loaded;
        if (std::string(kind) == "json")
            ArchiveTest::fromJson(ArchiveTest::toJson(pointer), loaded);
        else
            ArchiveTest::fromBinary(ArchiveTest::toBinary(pointer), loaded);
        const auto stroke = std::dynamic_pointer_cast<Stroke>(loaded);
        ASSERT_TRUE(stroke);
        // Neither the key nor the id is among the stroke's own members listed above, so these two
        // checks show that the element part was read back.
        EXPECT_EQ(stroke->key(), 12);
        EXPECT_EQ(stroke->id(), saved->id());
        expectSameStoredMembers(*stroke, *saved);
    }
}
