/*
 * Checks how a brush definition starts out, converts from the older BrushDefinition type to
 * BrushDefinitionV2, and survives being stored and read back with cereal as JSON and as binary.
 * The tests build a brush, turn it into text or bytes through the ArchiveTest helpers or a cereal
 * archive, then either inspect that form directly or load it into another brush and compare
 * members. A stored brush takes one of two shapes, chosen by IsSampledTextureBrush: a texture path
 * when false, the texParams block when true. Exact layouts are pinned, so a change to member
 * order, width or class version shows up here as a failure.
 */
#include "StrokeTestSupport.h"

#include "ArchiveTestSupport.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/Texture2D.h"
#include "strokes/BrushDefinition.h"
#include "strokes/BrushDefinitionV2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

using ArchiveTest::fromBinary;
using ArchiveTest::fromJson;
using ArchiveTest::toBinary;
using ArchiveTest::toJson;

// The members of a brush JSON object in the order they appear in the text.
bool appearInOrder(const std::string &text, const std::vector<std::string> &keys)
{
    // Each search starts one character past the previous match, so keys must follow one another
    // but need not be adjacent, and nesting depth is ignored. A key listed after "texParams" can
    // therefore only match text beyond it, which is how a caller reaches the parameters' own
    // "cereal_class_version" and not the brush's earlier one.
    std::size_t from = 0;
    for (const std::string &key : keys) {
        const std::size_t at = text.find("\"" + key + "\"", from);
        if (at == std::string::npos)
            return false;
        from = at + 1;
    }
    return true;
}

std::size_t occurrences(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    // Advancing by one character and not by the length of the part means overlapping matches count
    // too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Zoom 2 and a 128 x 64 size differ from the defaults of 1 and 250 x 250, so a loaded brush cannot
// pass by merely keeping what its constructor set. The fractions are exact in binary floating
// point, which lets the round trips compare with EXPECT_EQ.
BrushDefinitionV2 sampledBrush()
{
    BrushDefinitionV2 brush;
    brush.IsSampledTextureBrush = true;
    brush.texParams.center = Vector2(12.5f, -3.0f);
    brush.texParams.rotation = 0.25f;
    brush.texParams.zoom = 2.0f;
    brush.texParams.texWidth = 128;
    brush.texParams.texHeight = 64;
    return brush;
}

} // namespace

// Empty on purpose of reuse: the tests need the set-up of StrokeGlTest, since they dereference
// gpuDevice and its shaders.
class BrushDefinitionTest : public StrokeGlTest
{
};

TEST_F(BrushDefinitionTest, DefaultBrushSharesTheEngineTexturesAndProgram)
{
    BrushDefinitionV2 first;
    BrushDefinitionV2 second;
    EXPECT_EQ(first.lineStyle, 1u);
    EXPECT_EQ(first.m_MeshingType, 0u);
    EXPECT_EQ(first.TextureRepeat, Vector2(1, 1));
    EXPECT_EQ(first.RadiusBounds, Vector2(1, 1));
    EXPECT_EQ(first.m_Color, packColor(255, 255, 255, 255));
    EXPECT_FALSE(first.IsSampledTextureBrush);
    EXPECT_EQ(first.texParams.zoom, 1.0f);
    EXPECT_EQ(first.texParams.texWidth, 250u);
    EXPECT_EQ(first.texParams.texHeight, 250u);
    // Texture comparisons here are between shared pointers, so they demand the very same object
    // and not just an equal image.
    EXPECT_EQ(first.m_Texture, Texture2D::defaultTexture);
    ASSERT_TRUE(first.m_GlowTexture);
    EXPECT_EQ(first.m_GlowTexture, second.m_GlowTexture);
    EXPECT_EQ(first.m_GlowTexture->path, QStringLiteral(":/brushtextures/glow.png"));
    EXPECT_GT(first.m_GlowTexture->width, 0) << "the glow image is carried as a resource";
    EXPECT_EQ(first.m_BlendState, &blendOpaque);
    EXPECT_EQ(first.m_Shader, static_cast<GpuProgram *>(gpuDevice->shaders->texturedProgram));

    BrushDefinition old;
    EXPECT_EQ(old.m_Texture, Texture2D::defaultTexture);
    EXPECT_EQ(old.m_GlowTexture, first.m_GlowTexture);
}

TEST_F(BrushDefinitionTest, ConvertedBrushCarriesEveryValueAndSharesItsObjects)
{
    BrushDefinition old;
    // The values set below differ from the BrushDefinitionV2 defaults checked in the previous
    // test, for example lineStyle 2 against 1 and texWidth 17 against 250, so a member the
    // conversion skipped would be noticed.
    old.lineStyle = 2;
    old.m_MeshingType = 1;
    old.m_Texture = std::make_shared<Texture2D>(QStringLiteral("/tmp/some.png"));
    old.TextureRepeat = Vector2(3, 4);
    old.RadiusBounds = Vector2(0.5f, 8);
    old.m_Color = packColor(1, 2, 3, 4);
    old.m_BlendState = &blendAlpha;
    // The address of the brush itself serves as a recognisable pointer value. It does not point to
    // a program, so this test may only compare it and must not use it for drawing.
    old.m_Shader = reinterpret_cast<GpuProgram *>(&old);
    old.IsSampledTextureBrush = true;
    old.texParams.center = Vector2(5, 6);
    old.texParams.rotation = 0.5f;
    old.texParams.zoom = 3.0f;
    old.texParams.texWidth = 17;
    old.texParams.texHeight = 19;

    const BrushDefinitionV2 brush(old);
    EXPECT_EQ(brush.lineStyle, 2u);
    EXPECT_EQ(brush.m_MeshingType, 1u);
    EXPECT_EQ(brush.m_Texture, old.m_Texture);
    EXPECT_EQ(brush.m_GlowTexture, old.m_GlowTexture);
    EXPECT_EQ(brush.TextureRepeat, Vector2(3, 4));
    EXPECT_EQ(brush.RadiusBounds, Vector2(0.5f, 8));
    EXPECT_EQ(brush.m_Color, packColor(1, 2, 3, 4));
    EXPECT_EQ(brush.m_BlendState, &blendAlpha);
    EXPECT_EQ(brush.m_Shader, old.m_Shader);
    EXPECT_TRUE(brush.IsSampledTextureBrush);
    EXPECT_EQ(brush.texParams.center, Vector2(5, 6));
    EXPECT_EQ(brush.texParams.rotation, 0.5f);
    EXPECT_EQ(brush.texParams.zoom, 3.0f);
    EXPECT_EQ(brush.texParams.texWidth, 17u);
    EXPECT_EQ(brush.texParams.texHeight, 19u);
}

TEST_F(BrushDefinitionTest, DefaultBrushJsonForm)
{
    const std::string json = toJson(BrushDefinitionV2());
    EXPECT_TRUE(appearInOrder(json,
        { "cereal_class_version", "m_MeshingType", "TextureRepeat", "RadiusBounds", "m_Color", "lineStyle",
            "IsSampledTextureBrush", "path" }))
        << json;
    EXPECT_NE(json.find("\"cereal_class_version\": 2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"m_MeshingType\": 0"), std::string::npos);
    EXPECT_NE(json.find("\"r\": 255"), std::string::npos);
    EXPECT_NE(json.find("\"lineStyle\": 1"), std::string::npos);
    EXPECT_NE(json.find("\"IsSampledTextureBrush\": false"), std::string::npos);
    EXPECT_NE(json.find("\"path\": \"\""), std::string::npos);
    // With IsSampledTextureBrush false the path is written and the parameters are left out
    // altogether; the sampled brush test checks the reverse.
    EXPECT_EQ(json.find("texParams"), std::string::npos);
}

TEST_F(BrushDefinitionTest, DefaultBrushBinaryFormIs37BytesAfterItsVersion)
{
    const std::string bytes = toBinary(BrushDefinitionV2());
    // The archive's endianness byte and the class version come first.
    ASSERT_EQ(bytes.size(), 1u + 4u + 37u);
    std::uint32_t version = 0;
    // The version starts at offset 1, which is not aligned for a 32-bit read, so its bytes are
    // copied out.
    std::memcpy(&version, bytes.data() + 1, 4);
    EXPECT_EQ(version, 2u);
    const float one = 1.0f;
    // The 37 bytes in stored order: meshing type 4, TextureRepeat and RadiusBounds 16 as four
    // floats of 1, colour 4, line style 4, the sampled flag 1, and 8 for the length of the empty
    // path, which adds no characters.
    std::string expected;
    expected.append(4, '\0');
    for (int i = 0; i < 4; ++i)
        expected.append(reinterpret_cast<const char *>(&one), 4);
    expected.append(4, '\xFF');
    // The explicit length is needed because the literal holds zero bytes; without it append would
    // stop after the first byte.
    expected.append("\x01\0\0\0", 4);
    expected.push_back('\0');
    expected.append(8, '\0');
    EXPECT_EQ(bytes.substr(5), expected);
}

TEST_F(BrushDefinitionTest, SampledBrushStoresItsParametersInsteadOfAPath)
{
    const BrushDefinitionV2 sampled = sampledBrush();
    const std::string json = toJson(sampled);
    EXPECT_NE(json.find("texParams"), std::string::npos);
    EXPECT_EQ(json.find("\"path\""), std::string::npos);
    EXPECT_TRUE(appearInOrder(
        json, { "texParams", "cereal_class_version", "center", "rotation", "zoom", "texWidth", "texHeight" }));

    // 29 bytes of brush, the parameters' version, 24 bytes of parameters.
    EXPECT_EQ(toBinary(sampled).size(), 1u + 4u + 29u + 4u + 24u);

    // Both forms go through the same checks; comparing the form with the JSON text picks the
    // matching reader.
    for (const std::string &form : { json, toBinary(sampled) }) {
        BrushDefinitionV2 loaded;
        if (form == json)
            fromJson(form, loaded);
        else
            fromBinary(form, loaded);
        EXPECT_TRUE(loaded.IsSampledTextureBrush);
        EXPECT_EQ(loaded.texParams.center, Vector2(12.5f, -3.0f));
        EXPECT_EQ(loaded.texParams.rotation, 0.25f);
        EXPECT_EQ(loaded.texParams.zoom, 2.0f);
        EXPECT_EQ(loaded.texParams.texWidth, 128u);
        EXPECT_EQ(loaded.texParams.texHeight, 64u);
    }
}

TEST_F(BrushDefinitionTest, LoadedBrushKeepsItsDefaultTextureWhateverPathWasStored)
{
    BrushDefinitionV2 saved;
    saved.m_Texture = std::make_shared<Texture2D>(QStringLiteral(":/shaders/stripes.png"));
    saved.m_Color = packColor(9, 8, 7, 6);
    saved.TextureRepeat = Vector2(2, 5);
    saved.lineStyle = 0;
    const std::string json = toJson(saved);
    EXPECT_NE(json.find(":/shaders/stripes.png"), std::string::npos);

    BrushDefinitionV2 loaded;
    fromJson(json, loaded);
    // The path went into the text, as checked above, yet loading does not turn it into a texture:
    // the brush still holds the default one from its constructor, while its other members are
    // replaced.
    EXPECT_EQ(loaded.m_Texture, Texture2D::defaultTexture);
    EXPECT_EQ(loaded.m_Color, packColor(9, 8, 7, 6));
    EXPECT_EQ(loaded.TextureRepeat, Vector2(2, 5));
    EXPECT_EQ(loaded.lineStyle, 0u);
}

TEST_F(BrushDefinitionTest, VersionsAreWrittenOncePerArchive)
{
    const BrushDefinitionV2 a = sampledBrush();
    const BrushDefinitionV2 b = sampledBrush();
    std::ostringstream out;
    {
        // The archive writes the closing part of the JSON in its destructor, so it must go out of
        // scope before the stream is read.
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp("a", a), cereal::make_nvp("b", b));
    }
    // Two brushes give two entries, not four: one for the brush class and one for its parameters
    // class, both written with the first brush.
    EXPECT_EQ(occurrences(out.str(), "cereal_class_version"), 2u) << out.str();
}

TEST_F(BrushDefinitionTest, EveryStoredVersionLoadsTheSameMembers)
{
    std::string json = toJson(sampledBrush());
    for (int version : { 0, 1, 2 }) {
        SCOPED_TRACE(version);
        std::string text = json;
        const std::string stored = "\"cereal_class_version\": 2";
        // Replaces the first match, the brush's own version, which is written ahead of its
        // members. The members stay as saved, so this shows that the loader reads the same layout
        // for versions 0, 1 and 2.
        text.replace(text.find(stored), stored.size(), "\"cereal_class_version\": " + std::to_string(version));
        BrushDefinitionV2 loaded;
        fromJson(text, loaded);
        EXPECT_TRUE(loaded.IsSampledTextureBrush);
        EXPECT_EQ(loaded.texParams.texWidth, 128u);
    }
}

TEST_F(BrushDefinitionTest, SharedBrushIsStoredOnceAndComesBackShared)
{
    auto brush = std::make_shared<BrushDefinitionV2>();
    brush->m_MeshingType = 2;
    std::shared_ptr<BrushDefinitionV2> none;
    std::ostringstream out;
    {
        cereal::JSONOutputArchive archive(out);
        archive(cereal::make_nvp("first", brush), cereal::make_nvp("second", brush), cereal::make_nvp("none", none));
    }
    const std::string json = out.str();
    // Both live pointers carry an id entry and the null one carries 0, but the members appear
    // once: the second pointer only refers back to the first one's data.
    EXPECT_EQ(occurrences(json, "\"polymorphic_id\": 1073741824"), 2u) << json;
    EXPECT_EQ(occurrences(json, "\"polymorphic_id\": 0"), 1u);
    EXPECT_EQ(occurrences(json, "m_MeshingType"), 1u);

    std::istringstream in(json);
    cereal::JSONInputArchive archive(in);
    std::shared_ptr<BrushDefinitionV2> first;
    std::shared_ptr<BrushDefinitionV2> second;
    // Starts out non-null so that the final check proves loading a stored null resets the pointer.
    std::shared_ptr<BrushDefinitionV2> third = std::make_shared<BrushDefinitionV2>();
    archive(first, second, third);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->m_MeshingType, 2u);
    EXPECT_FALSE(third);
}

TEST_F(BrushDefinitionTest, OldBrushLoadsAndConverts)
{
    auto old = std::make_shared<BrushDefinition>();
    old->m_Color = packColor(4, 3, 2, 1);
    old->IsSampledTextureBrush = true;
    old->texParams.texWidth = 99;
    const std::string json = toJson(old);
    // Neither the old brush nor its parameters declare a version: both are written as 0.
    EXPECT_EQ(occurrences(json, "\"cereal_class_version\": 0"), 2u) << json;

    std::shared_ptr<BrushDefinition> loaded;
    fromJson(json, loaded);
    ASSERT_TRUE(loaded);
    // Old data reaches the new type in two steps: it is loaded as BrushDefinition, then passed to
    // the converting constructor.
    const BrushDefinitionV2 converted(*loaded);
    EXPECT_EQ(converted.m_Color, packColor(4, 3, 2, 1));
    EXPECT_EQ(converted.texParams.texWidth, 99u);
    EXPECT_EQ(converted.m_Texture, Texture2D::defaultTexture);
}

TEST_F(BrushDefinitionTest, DamagedBrushFailsToLoad)
{
    const std::string json = toJson(BrushDefinitionV2());
    struct Case
    {
        const char *name;
        std::string from;
        std::string to;
    };
    // Each case swaps one fragment of valid JSON for a damaged one, so a failure points at a
    // single member.
    const Case cases[] = {
        { "negative meshing type", "\"m_MeshingType\": 0", "\"m_MeshingType\": -1" },
        { "fractional line style", "\"lineStyle\": 1", "\"lineStyle\": 1.5" },
        { "flag that is not a boolean", "\"IsSampledTextureBrush\": false", "\"IsSampledTextureBrush\": 0" },
        { "path that is not a string", "\"path\": \"\"", "\"path\": 3" },
        { "colour channel above 255", "\"r\": 255", "\"r\": 256" },
        { "missing member", "\"lineStyle\": 1,", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = json;
        const std::size_t at = text.find(c.from);
        // Guards the replacement: if the stored format changes and the fragment is no longer
        // there, the test stops here and does not go on with undamaged text.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        BrushDefinitionV2 loaded;
        EXPECT_THROW(fromJson(text, loaded), cereal::Exception);
    }

    const std::string bytes = toBinary(BrushDefinitionV2());
    BrushDefinitionV2 loaded;
    // Dropping 3 bytes leaves 5 of the 8 that hold the path length, so the archive runs out of
    // data in its last read and throws.
    EXPECT_THROW(fromBinary(bytes.substr(0, bytes.size() - 3), loaded), cereal::Exception);
}
