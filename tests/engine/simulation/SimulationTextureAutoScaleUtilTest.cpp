/*
 * Checks how a tooth's fill is fitted to its outline: centred on the outline's box, scaled per
 * axis, and shown or hidden along with the simulation layer. The fixture builds a scene with one
 * tooth and a deliberately misplaced fill, and each test changes one condition before running the
 * fit. The fit is given the stroke and works on the fill that is its first child. The expected
 * factor on an axis is the outline's half extent divided by the texture's half extent less a
 * margin of 6.
 */
#include "../math/MathPrinters.h"
#include "SimulationSceneSupport.h"

#include "simulation/SimulationTextureAutoScaleUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace LibVellox;

namespace {

// A tooth whose outline box is 100 x 160 around (30, 40) in a stroke placed at (200, 100), with a fill
// of the given size at scale 1 somewhere else.
struct FitFixture
{
    FitFixture(std::uint32_t width, std::uint32_t height)
    {
        tooth = s.addTooth("11", Vector2(30.0f, 40.0f), Vector2(50.0f, 80.0f), Vector2(200.0f, 100.0f));
        fill = SimulationScene::addFill(tooth);
        fill->Width = width;
        fill->Height = height;
        // Position and anchor start at values the fit has to overwrite, and the update flag is
        // cleared so that a request seen afterwards comes from the fit.
        fill->setPosition(Vector2(-500.0f, 20.0f));
        fill->setAnchor(Vector2(7.0f, 3.0f));
        fill->setNeedsUpdate(false);
    }

    // A new utility object for each call, so nothing can carry over from one fit to the next
    // except what is stored in the scene.
    void fit() { SimulationTextureAutoScaleUtil().autoScaleSimulationTexture(tooth); }

    // Declared first, so the scene exists before the constructor body adds to it and outlives the
    // two pointers below.
    SimulationScene s;
    std::shared_ptr<Stroke> tooth;
    std::shared_ptr<SimulationComponent> fill;
};

} // namespace

TEST(SimulationTextureAutoScaleUtilTest, FillIsCentredOnItsOutlineAndScaledToItsBoxLessTheMargin)
{
    FitFixture f(120, 200);
    f.fit();
    EXPECT_EQ(f.fill->anchor(), Vector2(0.0f, 0.0f));
    // The outline's centre (30, 40) plus the stroke's place (200, 100).
    EXPECT_EQ(f.fill->position(), Vector2(230.0f, 140.0f));
    // Half of 120 less 6 is 54, and 50 / 54 = 0.9259. For the height, half of 200 less 6 is 94,
    // and 80 / 94 = 0.8511.
    EXPECT_NEAR(f.fill->scale().x, 0.9259259f, 1e-6f);
    EXPECT_NEAR(f.fill->scale().y, 0.8510638f, 1e-6f);
    EXPECT_TRUE(f.fill->needsUpdate());

    // A second refit (a material pick after a template, say) leaves the fit as it is.
    f.fit();
    // The result must not compound. Measured from the scaled half width, 60 * 0.926 = 55.6, a
    // second fit would give 50 / 49.6, or about 1.01.
    EXPECT_NEAR(f.fill->scale().x, 0.9259259f, 1e-6f);
    EXPECT_NEAR(f.fill->scale().y, 0.8510638f, 1e-6f);
    EXPECT_EQ(f.fill->position(), Vector2(230.0f, 140.0f));
}

TEST(SimulationTextureAutoScaleUtilTest, TheFitDependsOnTheTextureAndTheOutlineNotOnTheScaleBefore)
{
    // A fill a material left at half its size, one left far too large, one shrunk to a small photo's
    // tooth: each ends with the texture's extent over the outline.
    for (const float before : { 0.5f, 8.0f, 0.02f }) {
        SCOPED_TRACE(before);
        FitFixture f(120, 200);
        // At 0.5 the drawn half width is only 30, yet the divisor stays 60 - 6 = 54, because the
        // scale before the fit has no part in it.
        f.fill->setUniformScale(before);
        f.fit();
        EXPECT_NEAR(f.fill->scale().x, 50.0f / 54.0f, 1e-6f);
        EXPECT_NEAR(f.fill->scale().y, 80.0f / 94.0f, 1e-6f);
    }
}

TEST(SimulationTextureAutoScaleUtilTest, RotatedFillKeepsItsAngleAndItsBoundsSetTheFactor)
{
    FitFixture f(120, 200);
    f.fill->setAngle(std::numbers::pi_v<float> / 2.0f);
    f.fit();
    EXPECT_FLOAT_EQ(f.fill->angle(), std::numbers::pi_v<float> / 2.0f);
    // Turned a quarter, the fill's box is 200 wide and 120 high.
    EXPECT_NEAR(f.fill->scale().x, 50.0f / 94.0f, 1e-5f);
    EXPECT_NEAR(f.fill->scale().y, 80.0f / 54.0f, 1e-5f);
}

TEST(SimulationTextureAutoScaleUtilTest, AnAxisWithoutRoomForTheMarginKeepsItsScale)
{
    struct Case
    {
        const char *name;
        std::uint32_t width;
        std::uint32_t height;
        Vector2 scale;
    };
    // A width of 12 leaves 6 - 6 = 0 to divide by, and a height of 10 leaves 5 - 6 = -1, which
    // would mirror the fill. Such an axis keeps its scale of 1 while the other is still fitted,
    // and the fill is centred in either case.
    const Case cases[] = {
        { "no texture", 0, 0, Vector2(1.0f, 1.0f) },
        { "half width exactly the margin", 12, 200, Vector2(1.0f, 80.0f / 94.0f) },
        { "half height under the margin", 120, 10, Vector2(50.0f / 54.0f, 1.0f) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FitFixture f(c.width, c.height);
        f.fit();
        EXPECT_TRUE(f.fill->scale().isFinite());
        EXPECT_NEAR(f.fill->scale().x, c.scale.x, 1e-6f);
        EXPECT_NEAR(f.fill->scale().y, c.scale.y, 1e-6f);
        EXPECT_EQ(f.fill->position(), Vector2(230.0f, 140.0f));
    }
}

TEST(SimulationTextureAutoScaleUtilTest, TheFillIsShownExactlyWhenTheSimulationIs)
{
    struct Case
    {
        const char *name;
        bool layerPresent;
        bool layerActive;
        bool fillActive;
    };
    const Case cases[] = {
        { "shown simulation", true, true, true },
        { "hidden simulation", true, false, false },
        { "no simulation layer", false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FitFixture f(120, 200);
        // Starts the fill in the opposite state, so the expected one can only come from the fit.
        f.fill->setActive(!c.fillActive, false);
        f.s.simulation->setActive(c.layerActive, false);
        // Removed after the fixture is built, so the fit meets a content layer without its
        // simulation; that counts as hidden.
        if (!c.layerPresent)
            f.s.content->removeChild(f.s.simulation);
        f.fit();
        EXPECT_EQ(f.fill->isActive(), c.fillActive);
        // A hidden fill is scaled too, so it already fits when it is shown later.
        EXPECT_NEAR(f.fill->scale().x, 0.9259259f, 1e-6f);
    }
}

TEST(SimulationTextureAutoScaleUtilTest, StrokesWithoutAFillFirstAreLeftAlone)
{
    FitFixture f(120, 200);
    // This stroke has no children at all. For it and for the null stroke, returning normally is
    // the whole check.
    auto bare = f.s.addTooth("21", Vector2(0.0f, 0.0f), Vector2(10.0f, 10.0f));
    SimulationTextureAutoScaleUtil().autoScaleSimulationTexture(bare);
    SimulationTextureAutoScaleUtil().autoScaleSimulationTexture(nullptr);

    // A later fill does not count.
    auto other = f.s.addTooth("22", Vector2(0.0f, 0.0f), Vector2(10.0f, 10.0f));
    // The plain layer takes the first place and pushes the fill to second.
    other->addChild(std::make_shared<Layer>());
    auto later = SimulationScene::addFill(other);
    // With a real size, a fit would show: the scale would become 10 / 54 on x instead of staying
    // 1.
    later->Width = 120;
    later->Height = 200;
    SimulationTextureAutoScaleUtil().autoScaleSimulationTexture(other);
    EXPECT_EQ(later->scale(), Vector2(1.0f, 1.0f));
    EXPECT_EQ(later->position(), Vector2(0.0f, 0.0f));
    EXPECT_FALSE(later->needsUpdate());
}
