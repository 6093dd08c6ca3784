#include "RenderTestFixture.h"

#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "simulation/MouthShadow.h"

#include <memory>
#include <vector>

using namespace LibVellox;

// A 128 x 128 render of scene x, y in [-64, 64] at zoom 1 over a white photo. darkness(x, y) reads the
// pixel covering [x, x + 1] x [y, y + 1] (scene y grows downward) as how far it is below white.
class MouthShadowRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        makeDesign(true);
    }

    // The white photo, as the layer's primary photo or as a plain sprite, under the lip-mask layer.
    void makeDesign(bool photoIsPrimary)
    {
        scene = makeScene();
        layer = scene->activeContentLayer();
        context = std::make_unique<DrawContext>();
        context->addRenderPanel(makePanel(scene, 64, 64));
        photo = solidSprite(Qt::white, 128, 128, Vector2(0.0f, 0.0f));
        if (photoIsPrimary)
            layer->setPrimaryPhoto(photo);
        else
            scene->addElement(photo);
        mask = layer->lipMaskLayer();
        shadow = std::make_shared<MouthShadow>();
        layer->addKeyedChild(shadow, MaskLayer::mouthShadowKey);
        mask->addChild(shadow);
    }

    // As the lip-mask tool does when the outline changes.
    void setOutline(const std::vector<Vector2> &points)
    {
        Path<Vector2> outline;
        for (const Vector2 &p : points)
            outline.addPoint(p);
        outline.setClosed(true);
        mask->setMaskPath(outline);
        shadow->updateFromLipMask();
    }

    void render()
    {
        pixels = context->renderToPixels(
            Vector2(0.0f, 0.0f), 128, 128, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, 1);
    }

    GlPixel pixel(int x, int y) const { return pixelAt(pixels, 128, x + 64, 63 - y); }
    int darkness(int x, int y) const { return 255 - pixel(x, y).r; }

    std::unique_ptr<DrawContext> context;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<Sprite> photo;
    std::shared_ptr<MaskLayer> mask;
    std::shared_ptr<MouthShadow> shadow;
    std::vector<std::uint8_t> pixels;
};

// A straight lip line at y = -10 from x = -40 to 40 (radius 0.2 x 40 = 8), the outline reaching down to
// y = 20: the band covers y -10..-2.
TEST_F(MouthShadowRenderTest, BandIsDarkestOnTheLineAndFadesAcrossItAndTowardsItsEnds)
{
    setOutline({ { -40, -10 }, { -20, -10 }, { 0, -10 }, { 20, -10 }, { 40, -10 }, { 0, 20 } });
    render();

    const int onLine = darkness(0, -10);
    EXPECT_GT(onLine, 40);
    EXPECT_GT(onLine, darkness(0, -8));
    EXPECT_GT(darkness(0, -8), darkness(0, -5));
    EXPECT_GT(darkness(0, -5), darkness(0, -3));
    EXPECT_GT(darkness(0, -3), 0);
    // Nothing beyond the band's far edge, nor on the other side of the line.
    EXPECT_LE(darkness(0, 0), 2);
    EXPECT_LE(darkness(0, -12), 2);
    EXPECT_TRUE(pixelNear(pixel(0, 0), { 255, 255, 255, 255 }));

    // The ends taper over the first and last fifth of the line.
    EXPECT_LT(darkness(-38, -10), onLine * 35 / 100);
    EXPECT_LT(darkness(37, -10), onLine * 35 / 100);
    EXPECT_LT(darkness(-38, -10), darkness(-34, -10));
    EXPECT_NEAR(darkness(-20, -10), onLine, 3);
    EXPECT_NEAR(darkness(20, -10), onLine, 3);
}

// A slanted line from (-40, -10) to (40, 10), outline box y -10..30: at x = -20 and 20 the line lies at
// y = -5 and 5, both away from the tapered ends, where the vertical fade is 0.875 and 0.625.
TEST_F(MouthShadowRenderTest, BandFadesDownwardsOverTheLipBox)
{
    setOutline({ { -40, -10 }, { -20, -5 }, { 0, 0 }, { 20, 5 }, { 40, 10 }, { 0, 30 } });
    render();

    const int upper = darkness(-20, -5);
    const int lower = darkness(20, 5);
    EXPECT_GT(upper, 30);
    const double ratio = double(lower) / double(upper);
    EXPECT_GT(ratio, 0.6);
    EXPECT_LT(ratio, 0.87);
}

// The same band at y 0..8 under two lip boxes: one of zero height, one reaching down to y = 8.
TEST_F(MouthShadowRenderTest, ZeroHeightLipBoxDrawsWithoutVerticalFade)
{
    const std::vector<Vector2> flat { { -40, 0 }, { -20, 0 }, { 0, 0 }, { 20, 0 }, { 40, 0 } };
    setOutline(flat);
    render();
    ASSERT_EQ(shadow->lipBox().offset.y, 0.0f);
    const int flatNear = darkness(0, 0);
    const int flatFar = darkness(0, 4);

    std::vector<Vector2> tall = flat;
    tall.push_back({ 0, 8 });
    setOutline(tall);
    render();
    const int tallNear = darkness(0, 0);
    const int tallFar = darkness(0, 4);

    EXPECT_GT(flatNear, 40);
    EXPECT_GE(flatNear, tallNear);
    EXPECT_GT(flatFar, 0);
    // Without the vertical fade the band loses only its across fade towards its far edge.
    EXPECT_GT(double(flatFar) / double(flatNear), double(tallFar) / double(tallNear) + 0.15);
}

TEST_F(MouthShadowRenderTest, DrawsNothingWithoutAPathOrAVisiblePrimaryPhoto)
{
    const std::vector<Vector2> outline { { -40, -10 }, { -20, -10 }, { 0, -10 }, { 20, -10 }, { 40, -10 }, { 0, 20 } };
    struct Case
    {
        const char *name;
        std::vector<Vector2> outline;
        bool photoIsPrimary;
        bool photoActive;
        GlPixel background;
    };
    const GlPixel white { 255, 255, 255, 255 };
    const Case cases[] = {
        { "outline of one point", { { 0, -10 } }, true, true, white },
        { "empty outline", {}, true, true, white },
        { "photo that is not the primary photo", outline, false, true, white },
        { "inactive primary photo", outline, true, false, { 0, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeDesign(c.photoIsPrimary);
        photo->setActive(c.photoActive, false);
        setOutline(c.outline);
        render();
        for (const Vector2 &probe : { Vector2(0, -10), Vector2(0, -6), Vector2(-20, -9) })
            EXPECT_TRUE(pixelNear(pixel(int(probe.x), int(probe.y)), c.background)) << probe.x << ", " << probe.y;
    }
}
