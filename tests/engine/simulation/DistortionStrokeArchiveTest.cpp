/*
 * Checks the starting state of a DistortionStroke and what survives when one is saved and read
 * back through the JSON and binary archives. The helper builds a smudge with a path, a sampling
 * brush and a made-up texture; one test then inspects the names and versions in the JSON, and
 * another loads copies and compares them field by field. The contract behind both is that the
 * stroke and its sample parameters are stored, while the sampled texture itself is not.
 */
#include "ArchiveTestSupport.h"

#include "gpu/Texture2D.h"
#include "simulation/DistortionStroke.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/MeshingStroke.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

// A smudge as the smudge tool leaves it, with a sample standing in for the one its update would take.
std::shared_ptr<DistortionStroke> sampledSmudge(const Vector2 &centre)
{
    auto smudge = std::make_shared<DistortionStroke>();
    auto brush = std::make_shared<BrushDefinitionV2>();
    brush->IsSampledTextureBrush = true;
    brush->texParams.center = centre;
    brush->texParams.rotation = 1.25f;
    brush->texParams.zoom = 0.5f;
    brush->texParams.texWidth = 40;
    brush->texParams.texHeight = 30;
    smudge->setBrush(brush);
    smudge->setBrushRadius(20.0f);
    for (const Vector2 &p : { Vector2(0, 0), Vector2(5, 0), Vector2(10, 1), Vector2(15, 1), Vector2(20, 2) })
        smudge->m_path.addPoint(p);
    // Giving the brush a texture other than the default completes the sample: isSampled() holds
    // for this smudge, but not for a loaded copy, whose texture is the default one.
    brush->m_Texture = std::make_shared<Texture2D>(QStringLiteral("sample"));
    return smudge;
}

} // namespace

TEST(DistortionStrokeArchiveTest, NewSmudgeIsAnUnsampledSplineStrokeDrawnAboveOtherStrokes)
{
    const DistortionStroke first;
    const DistortionStroke second;
    const Stroke plain;
    EXPECT_EQ(first.type(), 24);
    EXPECT_EQ(first.meshing().type, int(Meshing::CMRSpline));
    EXPECT_FALSE(first.isSampled());
    // Smudges take depths from their own counter, above every plain stroke.
    EXPECT_GT(first.m_depth, 0.9f);
    // The counter runs downwards: the smudge made second lies below the first, so the order in
    // which the two are declared matters here.
    EXPECT_LT(second.m_depth, first.m_depth);
    EXPECT_LT(plain.m_depth, second.m_depth);
}

TEST(DistortionStrokeArchiveTest, RecordIsVersionZeroWithTheStrokeAsItsOnlyMember)
{
    // Both smudges go into one archive, because cereal writes a class version once per archive and
    // a single smudge could not show the record without it.
    const std::vector<std::shared_ptr<SceneElement>> smudges { sampledSmudge({ 1, 2 }), sampledSmudge({ 3, 4 }) };
    const Json json(ArchiveTest::toJson(smudges));
    EXPECT_STREQ(json.at({ "value", "0", "polymorphic_name" }).GetString(), "LibVellox::DistortionStroke");

    // The version goes with the first smudge of an archive only.
    const rapidjson::Value &first = json.at({ "value", "0", "ptr_wrapper", "data" });
    EXPECT_EQ(Json::memberNames(first), std::vector<std::string>({ "cereal_class_version", "value0" }));
    EXPECT_EQ(first["cereal_class_version"].GetUint(), 0u);
    const rapidjson::Value &second = json.at({ "value", "1", "ptr_wrapper", "data" });
    EXPECT_EQ(Json::memberNames(second), std::vector<std::string>({ "value0" }));

    // The stroke record carries the brush with its sample parameters and no texture path.
    EXPECT_EQ(Json::at(first, { "value0", "cereal_class_version" }).GetUint(), 6u);
    const rapidjson::Value &brush = Json::at(first, { "value0", "m_brush", "ptr_wrapper", "data" });
    EXPECT_TRUE(brush.HasMember("texParams"));
    EXPECT_FALSE(brush.HasMember("path"));
    EXPECT_EQ(Json::at(brush, { "texParams", "texWidth" }).GetUint(), 40u);
}

TEST(DistortionStrokeArchiveTest, ReadBackSmudgeKeepsItsStrokeButNotItsSample)
{
    const auto original = sampledSmudge({ -7.5f, 12.25f });
    ASSERT_TRUE(original->isSampled());
    // Saved as a pointer to the base class, so the archive names the concrete class and the cast
    // after loading can find a DistortionStroke again.
    const std::shared_ptr<SceneElement> stored = original;

    std::shared_ptr<SceneElement> fromJson;
    ArchiveTest::fromJson(ArchiveTest::toJson(stored), fromJson);
    std::shared_ptr<SceneElement> fromBinary;
    ArchiveTest::fromBinary(ArchiveTest::toBinary(stored), fromBinary);

    for (const auto &[name, element] : { std::pair { "JSON", fromJson }, std::pair { "binary", fromBinary } }) {
        SCOPED_TRACE(name);
        const auto smudge = std::dynamic_pointer_cast<DistortionStroke>(element);
        ASSERT_NE(smudge, nullptr);
        EXPECT_FALSE(smudge->isSampled());
        ASSERT_NE(smudge->m_brush, nullptr);
        EXPECT_EQ(smudge->m_brush->m_Texture, Texture2D::defaultTexture);
        const BrushDefinitionV2::TextureSampleParams &params = smudge->m_brush->texParams;
        // Exact comparison works for these floats, since -7.5, 12.25, 1.25 and 0.5 all have exact
        // binary forms.
        EXPECT_EQ(params.center.x, -7.5f);
        EXPECT_EQ(params.center.y, 12.25f);
        EXPECT_EQ(params.rotation, 1.25f);
        EXPECT_EQ(params.zoom, 0.5f);
        EXPECT_EQ(params.texWidth, 40u);
        EXPECT_EQ(params.texHeight, 30u);
        EXPECT_EQ(smudge->m_path.size(), 5u);
        EXPECT_EQ(smudge->m_brushRadius, 20.0f);
        // A new smudge draws a fresh depth from the counter, so equal depths mean that the
        // archived value replaced it.
        EXPECT_EQ(smudge->m_depth, original->m_depth);
        EXPECT_EQ(smudge->meshing().type, int(Meshing::CMRSpline));
    }
}
