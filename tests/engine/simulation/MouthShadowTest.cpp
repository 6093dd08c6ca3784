/*
 * Exercises MouthShadow, a stroke that derives its path from the outline of the lip mask. A test
 * sets the outline on the mask layer, calls updateFromLipMask() or Prepare(), and checks the path,
 * the lip box and the brush radius that result. updateFromLipMask() rebuilds the path each time,
 * whereas Prepare() builds only an empty one, so changing the outline alone leaves an existing
 * shadow as it was. The last tests save and reload a shadow: path, colour, opacity and size come
 * back, while the lip box has to be read from the mask again.
 */
#include "ArchiveTestSupport.h"

#include "base/PackedColor.h"
#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "scene/Scene.h"
#include "simulation/MouthShadow.h"
#include "strokes/MeshingStroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;
using ArchiveTest::Json;

namespace {

Path<Vector2> pathOf(const std::vector<Vector2> &points, bool closed = true)
{
    Path<Vector2> path;
    for (const Vector2 &p : points)
        path.addPoint(p);
    path.setClosed(closed);
    return path;
}

std::vector<Vector2> pointsOf(const Path<Vector2> &path)
{
    std::vector<Vector2> points;
    for (std::uint32_t i = 0; i < path.size(); ++i)
        points.push_back(path[i]);
    return points;
}

::testing::AssertionResult samePoints(const std::vector<Vector2> &actual, const std::vector<Vector2> &expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " points instead of " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].x != expected[i].x || actual[i].y != expected[i].y)
            return ::testing::AssertionFailure() << "point " << i << " is (" << actual[i].x << ", " << actual[i].y
                                                 << ") instead of (" << expected[i].x << ", " << expected[i].y << ")";
    }
    return ::testing::AssertionSuccess();
}

// A shadow where the lip-mask tool puts it: in the lip-mask layer of a scene's content layer, keyed 14.
class MouthShadowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene = std::make_shared<Scene>();
        scene->addContentLayer();
        layer = scene->activeContentLayer();
        mask = layer->lipMaskLayer();
        shadow = std::make_shared<MouthShadow>();
        layer->addKeyedChild(shadow, MaskLayer::mouthShadowKey);
        mask->addChild(shadow);
    }

    void setOutline(const std::vector<Vector2> &points) { mask->setMaskPath(pathOf(points)); }

    std::shared_ptr<Scene> scene;
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<MaskLayer> mask;
    std::shared_ptr<MouthShadow> shadow;
};

} // namespace

TEST_F(MouthShadowTest, NewShadowIsAnUnpickableOpenBandOnTheNormalsSide)
{
    const MouthShadow fresh;
    EXPECT_EQ(fresh.type(), 18);
    // The starting colour follows from the opacity below: 0.3 * 255 = 76.5 gives alpha 0x4C (76),
    // and the grey is half of that, 0x26 (38).
    EXPECT_EQ(fresh.m_brushColor, packColor(0x26, 0x26, 0x26, 0x4C));
    EXPECT_FLOAT_EQ(fresh.opacity(), 0.3f);
    EXPECT_FLOAT_EQ(fresh.size(), 0.2f);
    EXPECT_FALSE(fresh.isSelectable());
    EXPECT_TRUE(fresh.isVisible());
    EXPECT_EQ(fresh.m_widthAlignment, 1);
    EXPECT_EQ(fresh.m_SizeMode, Stroke::SceneSize);
    EXPECT_EQ(fresh.meshing().type, int(Meshing::CMRSpline));
    EXPECT_TRUE(fresh.m_path.isEmpty());
    EXPECT_FALSE(fresh.lipBox().valid);
    EXPECT_EQ(fresh.fadeOffset(), 0.0f);
}

TEST_F(MouthShadowTest, PathRunsAlongTheOutlineFromItsLeftmostToItsRightmostPoint)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> outline;
        std::vector<Vector2> path;
    };
    // The walk goes forward through the outline and wraps at its end. In the second case the
    // smallest x is at index 2 and the largest at index 0, so points 2, 3 and 0 are taken. Ties go
    // to the later index at both ends, which is why three points on x = 3 start and end at index 2
    // and leave a single point.
    const Case cases[] = {
        { "in order", { { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } }, { { 0, 0 }, { 10, -5 }, { 20, 0 } } },
        { "wraps past the end to the first point", { { 20, 0 }, { 10, 5 }, { 0, 0 }, { 10, -5 } },
            { { 0, 0 }, { 10, -5 }, { 20, 0 } } },
        { "equal smallest x: the later one starts", { { 0, 0 }, { 10, -5 }, { 20, 0 }, { 0, 5 } },
            { { 0, 5 }, { 0, 0 }, { 10, -5 }, { 20, 0 } } },
        { "equal largest x: the later one ends", { { 0, 0 }, { 20, -5 }, { 10, 0 }, { 20, 5 } },
            { { 0, 0 }, { 20, -5 }, { 10, 0 }, { 20, 5 } } },
        { "two points", { { 4, 1 }, { -6, 2 } }, { { -6, 2 }, { 4, 1 } } },
        { "all on one x: a single point", { { 3, 0 }, { 3, 5 }, { 3, 9 } }, { { 3, 9 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setOutline(c.outline);
        shadow->updateFromLipMask();
        EXPECT_TRUE(samePoints(pointsOf(shadow->m_path), c.path));
        EXPECT_FALSE(shadow->m_path.isClosed());
        // The box covers the whole outline, not just the part the path follows: in the first case
        // y runs from -5 to 5 in the outline, but only from -5 to 0 on the path.
        const BoundingBox outlineBox = pathOf(c.outline).aabb();
        EXPECT_TRUE(shadow->lipBox().valid);
        EXPECT_EQ(shadow->lipBox().center.y, outlineBox.center.y);
        EXPECT_EQ(shadow->lipBox().offset.y, outlineBox.offset.y);
    }
}

TEST_F(MouthShadowTest, OutlineOfFewerThanTwoPointsEmptiesThePathAndKeepsTheLipBox)
{
    setOutline({ { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } });
    shadow->updateFromLipMask();
    ASSERT_EQ(shadow->m_path.size(), 3u);
    const BoundingBox box = shadow->lipBox();

    // One point and no point are both too short for a band: the old path must not linger, but the
    // last good box stays usable.
    for (const std::vector<Vector2> &outline : { std::vector<Vector2> { { 7, 7 } }, std::vector<Vector2> {} }) {
        SCOPED_TRACE(outline.size());
        setOutline(outline);
        shadow->updateFromLipMask();
        EXPECT_TRUE(shadow->m_path.isEmpty());
        EXPECT_TRUE(shadow->lipBox().valid);
        EXPECT_EQ(shadow->lipBox().center.y, box.center.y);
        EXPECT_EQ(shadow->lipBox().offset.y, box.offset.y);
    }
}

TEST_F(MouthShadowTest, PrepareBuildsAnEmptyPathFromTheLipOutline)
{
    setOutline({ { 20, 0 }, { 10, 5 }, { 0, 0 }, { 10, -5 } });
    shadow->Prepare(nullptr);
    EXPECT_TRUE(samePoints(pointsOf(shadow->m_path), { { 0, 0 }, { 10, -5 }, { 20, 0 } }));
    EXPECT_FLOAT_EQ(shadow->m_depth, MouthShadow::shadowDepth);

    // A built path is left as it is: later outline changes reach it through the lip-mask tool.
    setOutline({ { 0, 0 }, { 50, 0 }, { 25, 30 } });
    shadow->Prepare(nullptr);
    // Rebuilding from the new outline would have given two points ending at x = 50.
    EXPECT_EQ(shadow->m_path.size(), 3u);
    EXPECT_EQ(shadow->m_path[2].x, 20.0f);
}

TEST_F(MouthShadowTest, ShadowLyingStraightInTheLayerMovesToItsEndWithoutDirtyingIt)
{
    setOutline({ { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } });
    mask->removeChild(shadow);
    // At index 0 it stands ahead of the layer's other children, so ending up last proves that
    // Prepare moved it.
    layer->insertChild(shadow, 0);
    const std::function<void(const std::shared_ptr<SceneElement> &)> clean = [&](const auto &element) {
        element->clearDirty();
        for (const auto &child : element->children())
            clean(child);
    };
    clean(layer);
    ASSERT_TRUE(layer->isClean());
    // This one call both reorders the children and fills the still empty path, and neither may
    // mark the layer dirty.
    shadow->Prepare(nullptr);
    EXPECT_EQ(layer->children().back(), shadow);
    EXPECT_FALSE(layer->isDirty());
    EXPECT_EQ(shadow->m_path.size(), 3u);
}

TEST_F(MouthShadowTest, NoContentLayerAboveLeavesTheShadowAlone)
{
    auto loose = std::make_shared<MouthShadow>();
    loose->m_path.addPoint({ 1, 2 });
    loose->m_path.addPoint({ 3, 4 });
    // In a scene, but under no content layer: nothing to read the outline from.
    loose->setScene(scene.get(), false);
    // All three calls must give up quietly without a content layer: the two hand-made points stay
    // and the box stays invalid.
    loose->updateFromLipMask();
    loose->Prepare(nullptr);
    loose->Render(nullptr);
    EXPECT_EQ(loose->m_path.size(), 2u);
    EXPECT_FALSE(loose->lipBox().valid);
    // And no lip-mask layer was made anywhere for it.
    EXPECT_EQ(layer->childrenOfType(ElementType::MaskLayer).size(), 1u);
    loose->setScene(nullptr, false);
}

TEST_F(MouthShadowTest, OpacitySetsThePremultipliedGreyAndIgnoresTinyChanges)
{
    // Alpha is opacity * 255 cut to a whole number, and each colour channel is half of it, also
    // cut: 0.75 gives 191.25, so 0xBF (191), and 95.5 becomes 0x5F (95).
    struct Case
    {
        float opacity;
        PackedColor color;
    };
    // Each starts from 0.3 (0x26, 0x26, 0x26, 0x4C), the colour a new shadow has.
    const Case cases[] = {
        { 0.75f, packColor(0x5F, 0x5F, 0x5F, 0xBF) },
        { 0.5f, packColor(0x3F, 0x3F, 0x3F, 0x7F) },
        { 1.0f, packColor(0x7F, 0x7F, 0x7F, 0xFF) },
        { 0.0f, packColor(0, 0, 0, 0) },
        { 0.3009f, packColor(0x26, 0x26, 0x26, 0x4C) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opacity);
        MouthShadow fresh;
        fresh.setOpacity(c.opacity);
        EXPECT_EQ(fresh.m_brushColor, c.color);
    }

    MouthShadow tiny;
    tiny.setOpacity(0.75f);
    tiny.setOpacity(0.7509f);
    // The opacity has to be read here, as the colour cannot tell: 0.7509 * 255 is about 191.48,
    // which would also give alpha 0xBF.
    EXPECT_FLOAT_EQ(tiny.opacity(), 0.75f);
    // Every ordered comparison with NaN is false, so it could slip past a threshold test written
    // the wrong way round; it must leave both opacity and colour alone.
    tiny.setOpacity(std::nanf(""));
    EXPECT_FLOAT_EQ(tiny.opacity(), 0.75f);
    EXPECT_EQ(tiny.m_brushColor, packColor(0x5F, 0x5F, 0x5F, 0xBF));
    tiny.setOpacity(0.752f);
    EXPECT_FLOAT_EQ(tiny.opacity(), 0.752f);
}

TEST_F(MouthShadowTest, RadiusIsTheSizeTimesTheHalfDiagonalOfTheBounds)
{
    // Path (0, 0), (10, -5), (20, 0): half extents (10, 2.5).
    setOutline({ { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } });
    shadow->updateFromLipMask();
    // The bounds are those of the path, which leaves out (10, 5); the outline's half height would
    // be 5. The half diagonal is about 10.31, giving a radius of about 2.06 at size 0.2.
    const float halfDiagonal = std::sqrt(10.0f * 10.0f + 2.5f * 2.5f);
    EXPECT_NEAR(shadow->m_brushRadius, 0.2f * halfDiagonal, 1e-4f);

    shadow->setSize(0.5f);
    EXPECT_FLOAT_EQ(shadow->size(), 0.5f);
    EXPECT_NEAR(shadow->m_brushRadius, 0.5f * halfDiagonal, 1e-4f);

    // The radius itself ignores changes below 0.01.
    shadow->setSize(0.5005f);
    // The size is kept even though the radius does not move: 0.5005 would make it only about 0.005
    // larger, which is under the limit.
    EXPECT_FLOAT_EQ(shadow->size(), 0.5005f);
    EXPECT_NEAR(shadow->m_brushRadius, 0.5f * halfDiagonal, 1e-4f);

    // A wider outline widens the band at the next rebuild.
    setOutline({ { -20, 0 }, { 10, -5 }, { 40, 0 }, { 10, 5 } });
    shadow->updateFromLipMask();
    // Now the size kept earlier takes effect: 0.5005 * 30.10 is about 15.07, and the old 0.5 would
    // miss that by 0.015, well outside the tolerance.
    EXPECT_NEAR(shadow->m_brushRadius, 0.5005f * std::sqrt(30.0f * 30.0f + 2.5f * 2.5f), 1e-3f);
}

// ---------------------------------------------------------------------------------------------------
// Stored form

namespace {

// The cast to the base pointer matters: cereal writes polymorphic_name for an object held through
// a base class, and loadShadowJson() reads into the same pointer type.
std::string shadowJson(const std::shared_ptr<MouthShadow> &shadow)
{
    return ArchiveTest::toJson(std::shared_ptr<SceneElement>(shadow));
}

std::shared_ptr<MouthShadow> loadShadowJson(const std::string &text)
{
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(text, loaded);
    return std::dynamic_pointer_cast<MouthShadow>(loaded);
}

void replaceOnce(std::string &text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    // A fatal assertion only leaves this helper, not the calling test: on a miss the text stays
    // unchanged, the test is marked failed and goes on.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

} // namespace

TEST_F(MouthShadowTest, RecordHoldsTheStrokeThenSpriteIdOpacityAndSize)
{
    shadow->setOpacity(0.75f);
    shadow->setSize(0.4f);
    const Json json(shadowJson(shadow));
    EXPECT_STREQ(json.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::MouthShadow");
    const rapidjson::Value &data = json.at({ "value", "ptr_wrapper", "data" });
    // value0 is cereal's name for a member stored without one, here the Stroke part, which carries
    // its own class version.
    EXPECT_EQ(Json::memberNames(data),
        std::vector<std::string>({ "cereal_class_version", "value0", "associatedSpriteId", "opacity", "size" }));
    EXPECT_EQ(data["cereal_class_version"].GetUint(), 1u);
    EXPECT_EQ(data["associatedSpriteId"].GetUint(), 0u);
    EXPECT_FLOAT_EQ(data["opacity"].GetFloat(), 0.75f);
    EXPECT_FLOAT_EQ(data["size"].GetFloat(), 0.4f);
    EXPECT_EQ(Json::at(data, { "value0", "cereal_class_version" }).GetUint(), 6u);
}

TEST_F(MouthShadowTest, LoadedShadowKeepsItsStoredColourAndReadsTheLipBoxAtItsFirstPreparation)
{
    setOutline({ { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } });
    shadow->updateFromLipMask();
    shadow->setOpacity(0.5f);
    shadow->setSize(0.35f);
    // A stored colour that does not follow from the stored opacity: loading must not recompute it.
    const PackedColor odd = packColor(1, 2, 3, 4);
    shadow->setBrushColor(odd);
    const std::string json = shadowJson(shadow);

    // Zero, the largest 32-bit value and an ordinary number: the stored sprite id must not affect
    // how the rest of the shadow loads.
    for (const char *spriteId : { "0", "4294967295", "77" }) {
        SCOPED_TRACE(spriteId);
        std::string variant = json;
        replaceOnce(variant, "\"associatedSpriteId\": 0", std::string("\"associatedSpriteId\": ") + spriteId);
        const std::shared_ptr<MouthShadow> loaded = loadShadowJson(variant);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->m_brushColor, odd);
        EXPECT_FLOAT_EQ(loaded->opacity(), 0.5f);
        EXPECT_FLOAT_EQ(loaded->size(), 0.35f);
        EXPECT_EQ(loaded->m_path.size(), 3u);
        EXPECT_FALSE(loaded->lipBox().valid);

        // Back in a lip-mask layer, the first preparation reads the outline's box again.
        mask->addChild(loaded);
        // The loaded path already has points, so there is nothing to rebuild; the invalid box must
        // be enough by itself to make Prepare look at the outline.
        loaded->Prepare(nullptr);
        EXPECT_TRUE(loaded->lipBox().valid);
        // Half of the outline's height from -5 to 5; a box taken from the path would give 2.5.
        EXPECT_EQ(loaded->lipBox().offset.y, 5.0f);
        mask->removeChild(loaded);
    }
}

TEST_F(MouthShadowTest, BinaryRecordReadsBackTheSameShadow)
{
    setOutline({ { 0, 0 }, { 10, -5 }, { 20, 0 }, { 10, 5 } });
    shadow->updateFromLipMask();
    shadow->setOpacity(0.9f);
    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromBinary(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(shadow)), loaded);
    const auto copy = std::dynamic_pointer_cast<MouthShadow>(loaded);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_brushColor, shadow->m_brushColor);
    EXPECT_FLOAT_EQ(copy->opacity(), 0.9f);
    EXPECT_FLOAT_EQ(copy->size(), shadow->size());
    EXPECT_TRUE(samePoints(pointsOf(copy->m_path), pointsOf(shadow->m_path)));
    EXPECT_FALSE(copy->lipBox().valid);
}
