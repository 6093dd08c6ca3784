#include "EngineClockScope.h"
#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "math/ScalarMath.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

#include <QSignalSpy>

#include <cstdlib>
#include <functional>

using namespace LibVellox;

namespace {

// A stand-in for the magnifier loupe: only its type code matters to the frame.
class LoupeStandIn : public Sprite
{
public:
    int type() const override { return ElementType::MagnifierLoupe; }
};

// Runs a callback from inside the frame, as the magnifier and offscreen captures do.
class CallbackSprite : public Sprite
{
public:
    std::function<void()> onRender;
    void Render(RenderBuffer *target) override
    {
        if (auto callback = std::exchange(onRender, nullptr))
            callback();
        Sprite::Render(target);
    }
};

// Counts the frames that draw it.
class CountingSprite : public Sprite
{
public:
    int renders = 0;
    void Render(RenderBuffer *target) override
    {
        ++renders;
        Sprite::Render(target);
    }
};

// The frame target is 64 x 64 pixels (item 32 x 32 at content scale 2) and shows scene x and y in
// [-32, 32]; scene y grows downward, and row 0 of the read-back is the bottom row.
constexpr int frameSide = 64;
int columnOf(float x)
{
    return int(x) + 32;
}
int rowOf(float y)
{
    return 32 - int(y);
}

} // namespace

class DrawContextTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        context = std::make_unique<DrawContext>(1);
        context->resizeBuffers(32, 32);
    }

    void TearDown() override
    {
        context.reset();
        RenderTest::TearDown();
    }

    // A scene shown by a new panel registered with the context.
    std::shared_ptr<Scene> addScene()
    {
        auto scene = makeScene();
        context->addRenderPanel(makePanel(scene, 32, 32));
        return scene;
    }

    std::unique_ptr<DrawContext> context;
};

TEST_F(DrawContextTest, RenderWithoutPanelsLeavesTheFrameUntouched)
{
    gpuDevice->bindRenderBuffer(context->mainBuffer);
    gpuDevice->setClearColor(10, 20, 30, 255);
    gpuDevice->clear();
    context->Render();
    const auto pixels = context->readFramePixels();
    ASSERT_EQ(pixels.size(), std::size_t(frameSide * frameSide * 4));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, 5, 5), { 10, 20, 30, 255 }, 0));
    EXPECT_FALSE(context->needsRender());
}

TEST_F(DrawContextTest, ReadFramePixelsWithoutMainTargetIsEmptyAndReadsTheMainTargetWhateverIsBound)
{
    DrawContext fresh(1);
    EXPECT_TRUE(fresh.readFramePixels().empty());

    gpuDevice->bindRenderBuffer(context->mainBuffer);
    gpuDevice->setClearColor(200, 0, 0, 255);
    gpuDevice->clear();
    // Another target bound: the read must still come from the main target, and the binding survive.
    gpuDevice->bindRenderBuffer(context->pickBuffer);
    const auto pixels = context->readFramePixels();
    ASSERT_EQ(pixels.size(), std::size_t(frameSide * frameSide * 4));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, 63, 63), { 200, 0, 0, 255 }, 0));
    EXPECT_EQ(gpuDevice->boundRenderBuffer, context->pickBuffer);
}

TEST_F(DrawContextTest, RenderPanelOnEmptyRegistryCreatesOneActivePanel)
{
    const auto first = context->renderPanel();
    ASSERT_TRUE(first);
    EXPECT_EQ(context->renderPanelCount(), 1u);
    EXPECT_EQ(context->activeRenderPanelIndex(), 0u);
    EXPECT_EQ(context->renderPanel(), first);
}

TEST_F(DrawContextTest, ActiveColorIsPackedAndAnnouncedOnEveryCall)
{
    QSignalSpy spy(context.get(), &DrawContext::activeColorChanged);
    context->setActiveColor(0.5f, 1.0f, 0.0f, 1.0f);
    context->setActiveColor(0.5f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(context->activeColor, packColor(127, 255, 0, 255));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DrawContextTest, RegistryIgnoresIndicesPastTheEndAndRemovalKeepsTheActivePanelValid)
{
    auto a = makePanel(nullptr, 32, 32);
    auto b = makePanel(nullptr, 32, 32);
    context->addRenderPanel(a);
    context->addRenderPanel(b);
    context->setActiveRenderPanelIndex(1);
    context->setActiveRenderPanelIndex(5);
    EXPECT_EQ(context->activeRenderPanelIndex(), 1u);
    context->removeRenderPanelAt(5);
    EXPECT_EQ(context->renderPanelCount(), 2u);
    EXPECT_THROW(context->renderPanelAt(2), std::out_of_range);

    // The active (second) panel goes: the index must come back onto a registered panel.
    context->removeRenderPanelAt(1);
    EXPECT_EQ(context->activeRenderPanelIndex(), 0u);
    EXPECT_EQ(context->renderPanel(), a);
    EXPECT_EQ(context->renderPanelCount(), 1u);
}

TEST_F(DrawContextTest, PanelSignalsReachTheContextWithThePanel)
{
    auto panel = makePanel(nullptr, 32, 32);
    context->addRenderPanel(panel);
    QSignalSpy spy(context.get(), &DrawContext::viewBoundsChanged);
    context->zoomRenderPanel(0, Vector2(100.0f, 50.0f), 2.0f);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<RenderPanel *>(), panel.get());
    // Animated: only the targets move.
    EXPECT_FLOAT_EQ(panel->view.targetZoom, 2.0f);
    EXPECT_FLOAT_EQ(panel->view.zoom, 1.0f);
    EXPECT_FLOAT_EQ(panel->view.targetPosition.x, 100.0f);
    EXPECT_TRUE(context->needsRender());
}

TEST_F(DrawContextTest, FrameDrawsWorldSpaceOnlyAndEndsOpaque)
{
    auto scene = addScene();
    scene->addElement(solidSprite(Qt::red, 20, 20, Vector2(-10.0f, 0.0f)));
    // Screen-space content lives in a content layer of draw space 2.
    scene->addContentLayer();
    const auto screenLayer = scene->contentLayerAt(1);
    screenLayer->setDrawSpace(2);
    screenLayer->addChild(solidSprite(Qt::green, 20, 20, Vector2(10.0f, 0.0f)));
    context->clearColor = packColor(0, 0, 0, 0);

    context->Render();
    auto pixels = context->readFramePixels();
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(-10), rowOf(0)), { 255, 0, 0, 255 }));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(10), rowOf(0)), { 0, 0, 0, 255 }));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, 0, 0), { 0, 0, 0, 255 }));

    // Overlay mode: both draw spaces reach the frame.
    context->setDesktopOverlayMode(true);
    context->Render();
    pixels = context->readFramePixels();
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(-10), rowOf(0)), { 255, 0, 0, 255 }));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(10), rowOf(0)), { 0, 255, 0, 255 }));
}

TEST_F(DrawContextTest, SelectionAnimatesTheOutlinePhaseAndAnEmptySelectionResetsIt)
{
    EngineClockScope clock;
    auto scene = addScene();
    auto sprite = solidSprite(Qt::red, 20, 20, Vector2(0.0f, 0.0f));
    scene->addElement(sprite);
    scene->setSelection({ sprite });
    EXPECT_TRUE(context->needsRender());

    context->Render();
    EXPECT_FLOAT_EQ(context->selectionAnimationAngle, 0.0055555557f);
    clock.tick();
    context->Render();
    EXPECT_FLOAT_EQ(context->selectionAnimationAngle, 0.0055555557f * 2.0f);
    ASSERT_NE(context->selectionMaskBuffer, nullptr);
    EXPECT_EQ(context->selectionMaskBuffer->width, frameSide / 2);

    // The cyan outline shows around the sprite, and only there: neither inside nor far away.
    const auto pixels = context->readFramePixels();
    int outlinePixels = 0;
    for (int row = 0; row < frameSide; ++row) {
        for (int column = 0; column < frameSide; ++column) {
            const GlPixel p = pixelAt(pixels, frameSide, column, row);
            if (p.g > p.r + 20 && p.b > p.r + 20) {
                ++outlinePixels;
                EXPECT_LE(std::abs(column - 32), 14);
                EXPECT_LE(std::abs(row - 32), 14);
            }
        }
    }
    EXPECT_GT(outlinePixels, 0);
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, 32, 32), { 255, 0, 0, 255 }));

    context->selectionAnimationAngle = 3.14f;
    clock.tick();
    context->Render();
    EXPECT_FLOAT_EQ(context->selectionAnimationAngle, wrapAngle(3.14f + 0.0055555557f));
    EXPECT_LT(context->selectionAnimationAngle, 0.0f);

    // The phase runs in time: three ticks between two frames move it three steps.
    const float before = context->selectionAnimationAngle;
    clock.advance(3 * SceneView::nominalTick);
    context->Render();
    EXPECT_NEAR(context->selectionAnimationAngle, before + 3 * 0.0055555557f, 1e-6f);

    scene->clearSelection();
    context->Render();
    EXPECT_FLOAT_EQ(context->selectionAnimationAngle, 0.0f);
    EXPECT_FALSE(context->needsRender());
}

// While only the selection outline moves, a frame the host lets reuse its scenes draws the stripes over
// the scenes as the last frame drew them: the scene pass does not run again. Anything the scene pass
// depended on brings it back.
TEST_F(DrawContextTest, ASelectionRedrawsOnlyTheOverlay)
{
    EngineClockScope clock;
    auto scene = addScene();
    auto sprite = std::make_shared<CountingSprite>();
    sprite->setTexture(solidTexture(Qt::red));
    sprite->Width = sprite->Height = 20;
    scene->addElement(sprite);
    scene->setSelection({ sprite });
    const std::shared_ptr<RenderPanel> panel = context->renderPanelAt(0);

    struct Case
    {
        const char *name;
        std::function<void()> change;
        bool reused;
    };
    const Case cases[] = {
        { "nothing changed", [] {}, true },
        { "the camera moved", [&] { panel->view.setPosition(Vector2(3.0f, 0.0f), false); }, false },
        { "the view bounds changed", [&] { panel->viewBounds.width = 30; }, false },
        { "the frame was resized", [&] { context->resizeBuffers(32, 32); }, false },
        { "another background colour", [&] { context->clearColor = packColor(0, 40, 0, 255); }, false },
        { "the cache was dropped", [&] { context->invalidateSceneCache(); }, false },
        { "the photo eases to another colour", [&] { sprite->setColor(Sprite::Color { 255, 255, 255, 250 }, true); },
            false },
        // The kept scene gets the new selection's outline.
        { "the selection changed", [&] { scene->setSelection({ sprite, scene->activeContentLayer() }); }, true },
        { "the selection changed and the camera moved",
            [&] {
                scene->setSelection({ sprite, scene->activeContentLayer() });
                panel->view.setPosition(Vector2(3.0f, 0.0f), false);
            },
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A frame that draws everything, and one more to settle what the case changed before.
        context->allowSceneReuse(false);
        context->Render();
        clock.tick();
        context->Render();
        c.change();
        clock.tick();
        const int before = sprite->renders;
        // The stripes of this tiny frame show at this phase.
        context->selectionAnimationAngle = 0.0f;
        context->allowSceneReuse(true);
        context->Render();
        EXPECT_EQ(sprite->renders == before, c.reused);
        EXPECT_FLOAT_EQ(context->selectionAnimationAngle, 0.0055555557f);

        // The frame shows the scene with the outline around the sprite either way.
        const auto pixels = context->readFramePixels();
        EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, 32, 32), { 255, 0, 0, 255 }, 6));
        int outlinePixels = 0;
        for (int row = 0; row < frameSide; ++row) {
            for (int column = 0; column < frameSide; ++column) {
                const GlPixel p = pixelAt(pixels, frameSide, column, row);
                outlinePixels += p.g > p.r + 20 && p.b > p.r + 20 ? 1 : 0;
            }
        }
        EXPECT_GT(outlinePixels, 0);
        // Put back what the case changed.
        panel->view.setPosition(Vector2(0.0f, 0.0f), false);
        panel->viewBounds.width = 32;
        sprite->setColor(Sprite::opaqueWhiteColor, false);
        context->clearColor = packColor(26, 26, 26, 255);
        scene->setSelection({ sprite });
    }

    // A permission lasts until it is taken back; without one every frame draws its scenes.
    context->Render(); // the selection the last case put back
    const int kept = sprite->renders;
    context->Render();
    EXPECT_EQ(sprite->renders, kept);
    context->allowSceneReuse(false);
    context->Render();
    const int before = sprite->renders;
    context->Render();
    EXPECT_EQ(sprite->renders, before + 1);

    // The stripes need a frame once they have moved on by two pixels of their half-size buffer: the
    // pattern spans it 16 times, a nominal tick moves it by 0.0055555557 of a span.
    const double ticksPerStep = 2.0 * 16.0 / (double(context->selectionOutlineBuffer->width) * 0.0055555557);
    clock.advance(SceneView::nominalTick * (ticksPerStep - 0.01));
    EXPECT_EQ(context->frameNeed(), DrawContext::FrameNeed::None);
    clock.advance(SceneView::nominalTick * 0.02);
    EXPECT_EQ(context->frameNeed(), DrawContext::FrameNeed::Overlay);
}

// A frame that only moves the outline changes the pixels around the selection and nothing else.
TEST_F(DrawContextTest, AnOverlayFrameChangesOnlyTheSelectionsSurroundings)
{
    EngineClockScope clock;
    auto scene = addScene();
    auto sprite = solidSprite(Qt::red, 8, 8, Vector2(-20.0f, 20.0f));
    scene->addElement(sprite);
    scene->setSelection({ sprite });
    context->Render();
    const auto first = context->readFramePixels();
    // Paint the whole frame over: what an overlay frame leaves alone keeps this colour.
    gpuDevice->bindRenderBuffer(context->mainBuffer);
    gpuDevice->setClearColor(0, 0, 255, 255);
    gpuDevice->clear();
    clock.advance(SceneView::nominalTick * 20);
    context->allowSceneReuse(true);
    context->Render();
    const auto overlaid = context->readFramePixels();
    EXPECT_EQ(context->reusedSceneCount(), 1u);
    // The sprite's surroundings came back from the kept scene; the far corner did not.
    EXPECT_TRUE(pixelNear(pixelAt(overlaid, frameSide, columnOf(-20), rowOf(20)), { 255, 0, 0, 255 }, 3));
    EXPECT_TRUE(pixelNear(pixelAt(first, frameSide, columnOf(-20), rowOf(20)), { 255, 0, 0, 255 }, 3));
    EXPECT_TRUE(pixelNear(pixelAt(overlaid, frameSide, columnOf(28), rowOf(-28)), { 0, 0, 255, 255 }, 0));
    EXPECT_FALSE(pixelNear(pixelAt(first, frameSide, columnOf(28), rowOf(-28)), { 0, 0, 255, 255 }, 0));
}

// A change of the selection alone draws the manipulators over the scene the last frame kept, without
// drawing the scene again; the picture is the one a whole frame draws.
TEST_F(DrawContextTest, ASelectionChangeDrawsTheManipulatorsOverTheKeptScene)
{
    // Stopped: an outline's stripes stay where the first frame put them.
    EngineClockScope clock;
    auto scene = addScene();
    auto photo = std::make_shared<CountingSprite>();
    photo->setTexture(solidTexture(Qt::red));
    photo->Width = photo->Height = 20;
    photo->setPosition(Vector2(-10.0f, 0.0f));
    // Without its striped outline, whose phase moves with time.
    photo->setSelectable(false, true);
    scene->addElement(photo);
    const std::shared_ptr<Layer> manipulators = scene->activeContentLayer()->manipLayer();
    const std::shared_ptr<Sprite> handle = solidSprite(Qt::green, 6, 6, Vector2(-20.0f, -10.0f));
    const std::shared_ptr<RenderPanel> panel = context->renderPanelAt(0);

    struct Case
    {
        const char *name;
        std::function<void()> change;
        bool reused;
    };
    const Case cases[] = {
        { "a selection and its manipulator come",
            [&] {
                scene->setSelection({ photo });
                handle->setParentElement(std::weak_ptr<SceneElement>(manipulators), true);
            },
            true },
        { "the manipulator moves with another selection, outlined",
            [&] {
                scene->setSelection({ photo, scene->activeContentLayer() });
                handle->setPosition(Vector2(20.0f, 20.0f));
            },
            true },
        { "the selection and its manipulator go",
            [&] {
                scene->clearSelection();
                manipulators->removeChild(handle);
            },
            true },
        { "the selection changes as the camera moves",
            [&] {
                scene->setSelection({ photo });
                panel->view.setPosition(Vector2(2.0f, 0.0f), false);
            },
            false },
    };
    context->Render();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const int renders = photo->renders;
        context->allowSceneReuse(true);
        context->Render();
        EXPECT_EQ(photo->renders == renders, c.reused);
        const auto kept = context->readFramePixels();
        context->allowSceneReuse(false);
        context->Render();
        EXPECT_EQ(photo->renders, renders + (c.reused ? 1 : 2));
        EXPECT_TRUE(kept == context->readFramePixels()) << "the picture of a whole frame";
    }
    // The last whole frames showed the handle where it went, and none after it went.
    handle->setParentElement(std::weak_ptr<SceneElement>(manipulators), true);
    context->Render();
    const auto shown = context->readFramePixels();
    EXPECT_TRUE(pixelNear(pixelAt(shown, frameSide, columnOf(20 - 2), rowOf(20)), { 0, 255, 0, 255 }, 3));
    EXPECT_TRUE(pixelNear(pixelAt(shown, frameSide, columnOf(-10 - 2), rowOf(0)), { 255, 0, 0, 255 }, 3));
}

// The manipulators lie over the kept scene and under the outline: an overlay frame draws them again within
// the selection's surroundings and leaves the rest of the picture alone.
TEST_F(DrawContextTest, AnOverlayFrameDrawsTheManipulatorsAgainAroundTheSelection)
{
    EngineClockScope clock;
    auto scene = addScene();
    auto sprite = solidSprite(Qt::red, 8, 8, Vector2(-20.0f, 20.0f));
    scene->addElement(sprite);
    const std::shared_ptr<Layer> manipulators = scene->activeContentLayer()->manipLayer();
    for (const Vector2 at : { Vector2(-20.0f, 20.0f), Vector2(20.0f, -20.0f) })
        solidSprite(Qt::green, 4, 4, at)->setParentElement(std::weak_ptr<SceneElement>(manipulators), true);
    scene->setSelection({ sprite });
    context->Render();
    gpuDevice->bindRenderBuffer(context->mainBuffer);
    gpuDevice->setClearColor(0, 0, 255, 255);
    gpuDevice->clear();
    clock.advance(SceneView::nominalTick * 20);
    context->allowSceneReuse(true);
    context->Render();
    EXPECT_EQ(context->reusedSceneCount(), 1u);
    const auto overlaid = context->readFramePixels();
    EXPECT_TRUE(pixelNear(pixelAt(overlaid, frameSide, columnOf(-20), rowOf(20)), { 0, 255, 0, 255 }, 3));
    EXPECT_TRUE(pixelNear(pixelAt(overlaid, frameSide, columnOf(-23), rowOf(20)), { 255, 0, 0, 255 }, 3));
    EXPECT_TRUE(pixelNear(pixelAt(overlaid, frameSide, columnOf(20), rowOf(-20)), { 0, 0, 255, 255 }, 0));
}

TEST_F(DrawContextTest, MagnifierLoupeSuppressesTheSelectionOutline)
{
    auto scene = addScene();
    auto sprite = solidSprite(Qt::red, 20, 20, Vector2(0.0f, 0.0f));
    scene->addElement(sprite);
    scene->addElement(std::make_shared<LoupeStandIn>());
    scene->setSelection({ sprite });
    context->Render();
    EXPECT_EQ(context->selectionMaskBuffer, nullptr);
}

// A selection that the mask cannot draw (no element of it is active and selectable) has no outline: no
// stripes, and no frames asked for them.
TEST_F(DrawContextTest, ASelectionWithoutOutlineAsksForNoFrames)
{
    EngineClockScope clock;
    auto scene = addScene();
    struct Case
    {
        const char *name;
        std::function<void(SceneElement &)> change;
    };
    const Case cases[] = {
        { "not selectable", [](SceneElement &element) { element.setSelectable(false, true); } },
        { "inactive", [](SceneElement &element) { element.setActive(false, true); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sprite = solidSprite(Qt::red, 20, 20, Vector2(0.0f, 0.0f));
        scene->addElement(sprite);
        c.change(*sprite);
        scene->setSelection({ sprite });
        context->Render();
        clock.advance(SceneView::nominalTick * 1000);
        EXPECT_EQ(context->frameNeed(), DrawContext::FrameNeed::None);
        EXPECT_EQ(context->selectionMaskBuffer, nullptr);
        scene->clearSelection();
    }
}

// The frame density sets how many pixels the frame has, not how large things are on screen: a sprite and
// a stroke cover the same share of the frame at every density, the stroke's width included.
TEST_F(DrawContextTest, FrameDensitySetsThePixelsNotTheSizes)
{
    struct Case
    {
        const char *name;
        float density;
    };
    const Case cases[] = {
        { "twice the item's pixels (a screen of ratio 2)", 1.0f },
        { "the item's pixels (a screen of ratio 1)", 0.5f },
        { "three quarters", 0.375f },
    };
    auto scene = addScene();
    scene->addElement(solidSprite(Qt::red, 20, 20, Vector2(0.0f, -10.0f)));
    auto stroke = std::make_shared<Stroke>(2);
    for (const Vector2 &point : { Vector2(-28, 16), Vector2(0, 16), Vector2(28, 16) })
        stroke->m_path.addPoint(point);
    stroke->setBrushRadius(2.0f);
    stroke->setBrushColor(QColor(Qt::white));
    scene->addElement(stroke);
    context->clearColor = packColor(0, 0, 0, 255);

    // The rows of the middle column that the sprite (red) and the stroke (white) cover, as shares of the
    // frame's height.
    struct Coverage
    {
        double sprite = 0;
        double stroke = 0;
    };
    const auto coverage = [&](float density) {
        context->frameDensity = density;
        context->resizeBuffers(32, 32);
        context->Render();
        const int width = context->mainBuffer->width;
        const int height = context->mainBuffer->height;
        const auto pixels = context->readFramePixels();
        int red = 0;
        int white = 0;
        for (int row = 0; row < height; ++row) {
            const GlPixel p = pixelAt(pixels, width, width / 2, row);
            red += p.r > 200 && p.g < 60 ? 1 : 0;
            white += p.r > 128 && p.g > 128 && p.b > 128 ? 1 : 0;
        }
        return Coverage { double(red) / height, double(white) / height };
    };
    const Coverage full = coverage(1.0f);
    EXPECT_NEAR(full.sprite, 20.0 / 64.0, 1.5 / 64.0);
    EXPECT_GT(full.stroke, 0.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Coverage seen = coverage(c.density);
        const int side = int(64.0f * c.density);
        EXPECT_EQ(context->mainBuffer->width, side);
        EXPECT_EQ(context->mainBuffer->height, side);
        // One frame pixel either way, for the edges' rounding.
        EXPECT_NEAR(seen.sprite, full.sprite, 1.5 / side);
        EXPECT_NEAR(seen.stroke, full.stroke, 1.5 / side);
        EXPECT_GT(seen.stroke, 0.0);
    }
}

TEST_F(DrawContextTest, ResizeReplacesEveryTargetAndSelectionBuffersFollowTheNewSize)
{
    auto scene = addScene();
    auto sprite = solidSprite(Qt::red, 20, 20, Vector2(0.0f, 0.0f));
    scene->addElement(sprite);
    scene->setSelection({ sprite });
    context->Render();
    ASSERT_NE(context->selectionMaskBuffer, nullptr);

    context->resizeBuffers(50, 20);
    EXPECT_EQ(context->mainBuffer->width, 100);
    EXPECT_EQ(context->mainBuffer->height, 40);
    EXPECT_EQ(context->overlayBuffer->width, 100);
    EXPECT_EQ(context->selectionMaskBuffer, nullptr);
    EXPECT_EQ(context->selectionOutlineBuffer, nullptr);
    context->Render();
    ASSERT_NE(context->selectionOutlineBuffer, nullptr);
    EXPECT_EQ(context->selectionOutlineBuffer->width, 50);
    EXPECT_EQ(context->selectionOutlineBuffer->height, 20);
}

TEST_F(DrawContextTest, ElementsMayUseTheRegistryAndRenderOffscreenFromInsideTheFrame)
{
    auto scene = addScene();
    auto emptyPanel = makePanel(nullptr, 32, 32);
    context->addRenderPanel(emptyPanel);
    auto sprite = std::make_shared<CallbackSprite>();
    sprite->setTexture(solidTexture(Qt::blue));
    sprite->Width = sprite->Height = 20;
    scene->addElement(sprite);

    std::vector<std::uint8_t> capture;
    sprite->onRender = [&] {
        // Each of these takes a context mutex or walks the registry while the frame holds the scene.
        context->zoomRenderPanel(0, Vector2(0.0f, 0.0f), 1.0f);
        context->addRenderPanel(makePanel(nullptr, 8, 8));
        std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(16, 16));
        capture = context->renderElementToBuffer(Vector2(0.0f, 0.0f), target.get(), scene->activeContentLayer(),
            packColor(0, 0, 0, 0), DrawContext::worldSpaceBit, 1.0f);
    };
    context->Render();

    EXPECT_EQ(capture.size(), std::size_t(16 * 16 * 4));
    // Panels without a scene are skipped, not removed, so the frame's registry stays as it was.
    EXPECT_EQ(context->renderPanelCount(), 3u);
    EXPECT_EQ(context->renderPanelAt(1), emptyPanel);
    EXPECT_TRUE(pixelNear(pixelAt(capture, 16, 8, 8), { 0, 0, 255, 255 }));
}

TEST_F(DrawContextTest, SceneWhoseActiveLayerIsForeignDrawsAndPicksWithoutThrowing)
{
    auto scene = addScene();
    scene->addElement(solidSprite(Qt::red, 8, 8, Vector2(0.0f, 0.0f)));
    // A layer of no scene leaves the active index at -1.
    scene->setActiveContentLayer(std::make_shared<ContentLayer>());
    ASSERT_EQ(scene->activeContentLayerIndex(), -1);

    EXPECT_NO_THROW(context->Render());
    DrawContext::ElementList picked { std::make_shared<Sprite>() };
    EXPECT_NO_THROW(context->pickElements(Vector2(0.0f, 0.0f), DrawContext::pickAll, picked));
    EXPECT_TRUE(picked.empty());
}
