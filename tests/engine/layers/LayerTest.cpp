/*
 * Draws small frames through a layer whose post-process chain differs from test to test, and
 * checks the pixels read back, the sizes of the chain's buffers and its enabled flag. The fixture
 * puts one layer into the active content layer of a scene shown by a single panel. Some tests
 * render whole frames, others call the layer's Update or Render directly. Rendering can itself
 * change the chain's enabled flag, so the flag need not stay as a test set it.
 */
#include "RenderTestFixture.h"

#include "effects/Effect.h"
#include "effects/PostProcessEffect.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <functional>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

// The frame is 64 x 64 pixels (item 32 x 32 at content scale 2) and shows scene x and y in [-32, 32];
// scene y grows downward, and row 0 of the read-back is the bottom row.
constexpr int frameSide = 64;
const GlPixel background { 0, 0, 0, 255 };
const GlPixel red { 255, 0, 0, 255 };

// Turns an Effect kind into a new effect object. A kind without a case of its own, such as
// Effect::Plain, ends in the default and becomes the base Effect.
std::shared_ptr<Effect> pass(int kind)
{
    switch (kind) {
    case Effect::HorizontalBlur:
        return std::make_shared<EffectHorizontalBlur>();
    case Effect::VerticalBlur:
        return std::make_shared<EffectVerticalBlur>();
    case Effect::EdgeAlphaFade:
        return std::make_shared<EffectEdgeAlphaFade>();
    default:
        return std::make_shared<Effect>();
    }
}

class LayerFrameTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Returning from the base SetUp does not end this one, so a failure or skip there has to
        // be checked before the objects below are made.
        if (HasFatalFailure() || IsSkipped())
            return;
        context = std::make_unique<DrawContext>(1);
        context->resizeBuffers(32, 32);
        context->clearColor = packColor(0, 0, 0, 0);
        scene = makeScene();
        panel = makePanel(scene, 32, 32);
        context->addRenderPanel(panel);
        layer = std::make_shared<Layer>();
        scene->activeContentLayer()->addChild(layer);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed or skipped SetUp; the pointers are then null and reset
        // does nothing. The scene objects are let go before the draw context.
        layer.reset();
        scene.reset();
        panel.reset();
        context.reset();
        RenderTest::TearDown();
    }

    std::shared_ptr<PostProcessEffect> addChain(const std::vector<int> &passKinds)
    {
        auto chain = std::make_shared<PostProcessEffect>();
        for (int kind : passKinds)
            chain->addEffectPass(pass(kind));
        layer->setPostProcessEffect(chain);
        return chain;
    }

    // The pixel at the scene point after one frame.
    GlPixel frameAt(float x, float y)
    {
        context->Render();
        const auto pixels = context->readFramePixels();
        // One scene unit is one pixel here. Scene (0, -16) becomes column 32, row 48, in the upper
        // half because rows count from the bottom; (0, 16) becomes row 16. x = 32 or y = -32 would
        // give 64, one past the last index.
        return pixelAt(pixels, frameSide, int(x) + 32, 32 - int(y));
    }

    std::unique_ptr<DrawContext> context;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<RenderPanel> panel;
    std::shared_ptr<Layer> layer;
};

} // namespace

TEST_F(LayerFrameTest, ChildrenDrawThroughTheChainAsItsPassesSay)
{
    struct Case
    {
        const char *name;
        bool chain;
        std::vector<int> passes;
        bool enabled;
        GlPixel inside; // at the centre of the top half, which the child covers
        GlPixel outside; // in the bottom half
    };
    // A horizontal blur of opaque red: (0.98, 0, 0, 0.98) blended over black.
    const GlPixel blurred { 245, 0, 0, 255 };
    // The 245 in blurred is 0.98 x 0.98 x 255 = 244.9: the red is weighted by its alpha once more
    // when it is blended.
    const Case cases[] = {
        { "no chain", false, {}, true, red, background },
        { "disabled chain", true, {}, false, red, background },
        // Taken literally: an enabled chain without passes draws nothing, not even the children.
        { "enabled chain without passes", true, {}, true, background, background },
        { "edge fade keeps the picture in place", true, { Effect::EdgeAlphaFade }, true, red, background },
        { "a plain effect draws nothing as a pass", true, { Effect::Plain }, true, background, background },
        { "two passes", true, { Effect::EdgeAlphaFade, Effect::EdgeAlphaFade }, true, red, background },
        { "horizontal blur", true, { Effect::HorizontalBlur }, true, blurred, background },
        // The third pass reads what the second drew (nothing), not the children's image still left in
        // the buffer the second pass drew into.
        { "a pass that draws nothing ends the picture", true,
            { Effect::HorizontalBlur, Effect::Plain, Effect::HorizontalBlur }, true, background, background },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &child : layer->children())
            layer->removeChild(child);
        // The cases share one layer, so the chain of the case before has to come off; otherwise a
        // case without a chain would work only as the first one.
        layer->setPostProcessEffect(nullptr);
        // Covers the whole top half of the view.
        layer->addChild(solidSprite(Qt::red, 64, 32, Vector2(0, -16)));
        std::shared_ptr<PostProcessEffect> chain;
        if (c.chain) {
            chain = addChain(c.passes);
            chain->setEnabled(c.enabled);
        }
        EXPECT_TRUE(pixelNear(frameAt(0, -16), c.inside));
        EXPECT_TRUE(pixelNear(frameAt(0, 16), c.outside));
        // Rendering at rest can switch a chain on again, as TheChainRestsWhileTheActiveViewMoves
        // checks. This one has no passes and would then hide the child, so a later frame is not
        // checked.
        if (chain && !c.enabled)
            continue;
        // The second frame draws the same: nothing the first frame left in the buffers hides it.
        EXPECT_TRUE(pixelNear(frameAt(0, -16), c.inside)) << "second frame";
    }
}

TEST_F(LayerFrameTest, PassesAppendedAfterTheFirstFrameGetTheirBuffer)
{
    layer->addChild(solidSprite(Qt::red, 64, 64, Vector2(0, 0)));
    auto chain = addChain({ Effect::EdgeAlphaFade });
    EXPECT_TRUE(pixelNear(frameAt(0, 0), red));
    ASSERT_NE(chain->firstBuffer(), nullptr);
    // A single pass gets by with one buffer. The second has to appear on the next frame after more
    // passes are added, although the first was made earlier.
    EXPECT_EQ(chain->secondBuffer(), nullptr);

    chain->addEffectPass(pass(Effect::EdgeAlphaFade));
    chain->addEffectPass(pass(Effect::EdgeAlphaFade));
    EXPECT_TRUE(pixelNear(frameAt(0, 0), red));
    ASSERT_NE(chain->secondBuffer(), nullptr);
    EXPECT_EQ(chain->secondBuffer()->width, chain->firstBuffer()->width);
}

TEST_F(LayerFrameTest, UpdateSizesTheChainToThePanelInBufferPixels)
{
    auto chain = addChain({ Effect::EdgeAlphaFade });
    struct Case
    {
        float factor;
        int expectedWidth;
        int expectedHeight;
    };
    // The odd panel size shows the rounding: 401 x 1.5 = 601.5 and 301 x 1.5 = 451.5 are both cut
    // down, to 601 and 451.
    const Case cases[] = { { 2.0f, 802, 602 }, { 1.5f, 601, 451 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        auto sized = std::make_shared<RenderPanel>();
        sized->viewBounds = { 0, 0, 401, 301 };
        sized->view.setPosition(Vector2(3, 4), false);
        sized->view.setZoom(2.0f, false);
        context->contentScaleFactor = c.factor;
        context->lineWidthScale = 0.5f;
        layer->Update(sized, context.get());
        ASSERT_NE(chain->firstBuffer(), nullptr);
        EXPECT_EQ(chain->firstBuffer()->width, c.expectedWidth);
        EXPECT_EQ(chain->firstBuffer()->height, c.expectedHeight);
        // Zoom 2 times lineWidthScale 0.5 gives 1 for both factors, so the content scale must not
        // enter here.
        EXPECT_EQ(chain->passRenderer()->scale(), 1.0f) << "the zoom times the render scale";
    }

    // Before the draw context has its frame buffer the chain is left alone.
    DrawContext unsized(1);
    auto fresh = std::make_shared<PostProcessEffect>();
    layer->setPostProcessEffect(fresh);
    layer->Update(panel, &unsized);
    EXPECT_EQ(fresh->firstBuffer(), nullptr);
}

TEST_F(LayerFrameTest, TheChainRestsWhileTheActiveViewMoves)
{
    struct Case
    {
        const char *name;
        std::function<void(SceneView &)> move;
        bool enabledAfterwards;
    };
    // The pairs bracket the tolerances: a zoom difference of 0.000005 still counts as rest and
    // 0.001 does not; a position difference of 0.005 does and 0.02 does not.
    const std::vector<Case> cases = {
        { "at rest", [](SceneView &) {}, true },
        { "zoom target a hair away", [](SceneView &v) { v.targetZoom = v.zoom + 0.000005f; }, true },
        { "zooming", [](SceneView &v) { v.targetZoom = v.zoom + 0.001f; }, false },
        { "target a hundredth away", [](SceneView &v) { v.targetPosition = v.position + Vector2(0.005f, 0); }, true },
        { "panning", [](SceneView &v) { v.targetPosition = v.position + Vector2(0.02f, 0); }, false },
        { "animating", [](SceneView &v) { v.beginAnimation(); }, false },
        { "in a gesture", [](SceneView &v) { v.beginInteraction(); }, false },
    };
    auto chain = addChain({ Effect::EdgeAlphaFade });
    scene->setDrawContext(context.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new view per case drops the targets, animation or gesture that the case before left
        // behind.
        panel->view = SceneView();
        c.move(panel->view);
        // The flag starts as the opposite of the expected value, so the render has to change it
        // for the case to pass.
        chain->setEnabled(!c.enabledAfterwards);
        layer->Render(context->mainBuffer);
        EXPECT_EQ(chain->isEnabled(), c.enabledAfterwards);
    }
}

TEST_F(LayerFrameTest, OnlyALayerWithAChainAsksForTheActivePanel)
{
    DrawContext empty(1);
    // The scene now asks an empty context for its panel, while the drawing still goes to the
    // fixture's buffer.
    scene->setDrawContext(&empty);
    layer->Render(context->mainBuffer);
    EXPECT_EQ(empty.renderPanelCount(), 0u);

    addChain({});
    layer->Render(context->mainBuffer);
    EXPECT_EQ(empty.renderPanelCount(), 1u) << "the re-arm made and registered a panel";

    // Outside a scene the chain keeps its flag.
    auto detached = std::make_shared<Layer>();
    auto chain = std::make_shared<PostProcessEffect>();
    // Starts switched off, because a view at rest would switch it on; still off afterwards means
    // that nothing re-armed it.
    chain->setEnabled(false);
    detached->setPostProcessEffect(chain);
    detached->Render(context->mainBuffer);
    EXPECT_FALSE(chain->isEnabled());
}
