/*
 * Checks the camera that maps between viewport pixels and scene coordinates, and the panel that
 * holds it and announces its changes. An animated change sets only the target values; the current
 * ones follow when setViewport runs, by an amount that depends on the engine clock. Easing tests
 * therefore advance a test clock before each frame and loop until the camera rests, with a cap on
 * the frames so that a camera that does not settle fails the test instead of hanging it.
 */
#include "EngineClockScope.h"
#include "TestElement.h"

#include "scene/RenderPanel.h"
#include "scene/SceneView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace LibVellox;

namespace {

// One frame at the nominal tick.
bool tickFrame(EngineClockScope &clock, SceneView &view, float width = 800, float height = 600)
{
    // The clock goes first, because setViewport eases the camera by the time that has passed.
    clock.tick();
    return view.setViewport(width, height, 1);
}

// How far the furthest point of the viewport still moves before the camera rests, in pixels.
float travelLeft(const SceneView &view, float width, float height)
{
    // Zoom is in scene units per pixel and scales about the centre, so a corner, half a diagonal
    // away, moves furthest. On 800 x 600, going from zoom 1 to 0.75 leaves 500 * |1 - 1 / 0.75|,
    // about 167 pixels. Dividing the pan by the target zoom turns scene units into pixels too.
    const float zoomTravel = 0.5f * std::hypot(width, height) * std::fabs(1.0f - view.zoom / view.targetZoom);
    return zoomTravel + Vector2::distance(view.position, view.targetPosition) / view.targetZoom;
}

} // namespace

TEST(SceneViewTest, ZoomIsKeptWithinItsLimits)
{
    struct Case
    {
        const char *name;
        float requested;
        float zoom;
    };
    // NaN compares false with both limits, so plain clamping could let it through; it has to end
    // at the lower limit. Animated requests are limited as well, but in the target only.
    const Case cases[] = {
        { "the lower limit itself", 0.05f, 0.05f },
        { "zero", 0.0f, 0.05f },
        { "negative", -3.0f, 0.05f },
        { "NaN", std::nanf(""), 0.05f },
        { "above the upper limit", 7.0f, 6.0f },
        { "inside", 0.5f, 0.5f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SceneView view;
        view.setZoom(c.requested, false);
        EXPECT_EQ(view.zoom, c.zoom);
        EXPECT_EQ(view.targetZoom, c.zoom);
        SceneView animated;
        animated.setZoom(c.requested, true);
        EXPECT_EQ(animated.zoom, 1.0f);
        EXPECT_EQ(animated.targetZoom, c.zoom);
    }
}

TEST(SceneViewTest, RelativeZoomEasesOneFifteenthPerTick)
{
    EngineClockScope clock;
    SceneView immediate;
    immediate.zoomRelative(0.75f, false);
    EXPECT_EQ(immediate.zoom, 0.75f);
    EXPECT_EQ(immediate.targetZoom, 0.75f);

    SceneView view;
    view.zoomRelative(0.75f, true);
    EXPECT_EQ(view.targetZoom, 0.75f);
    EXPECT_EQ(view.zoom, 1.0f);
    EXPECT_TRUE(view.isZooming());
    EXPECT_TRUE(tickFrame(clock, view));
    // One tick covers a fifteenth of the way: 1 - 0.25 / 15 = 0.983333.
    EXPECT_FLOAT_EQ(view.zoom, 0.98333335f);
    EXPECT_TRUE(view.isInteracting()) << "the zoom animation counts as interaction";

    int frames = 1;
    while (view.isZooming() && frames < 1000) {
        tickFrame(clock, view);
        ++frames;
    }
    EXPECT_EQ(view.zoom, 0.75f) << "snaps onto the target";
    EXPECT_FALSE(view.isInteracting());
    EXPECT_LT(frames, 1000);

    SceneView outward;
    outward.setZoom(5.0f, false);
    outward.zoomRelative(1.2f, false);
    EXPECT_EQ(outward.zoom, 6.0f);
}

// A zoom about a point of the viewport keeps the scene point under it, wherever the camera is heading,
// also where the zoom meets its limit; a fit widens the range's top so that the fitted zoom holds.
TEST(SceneViewTest, ZoomAboutAPointKeepsThatPointAndAFitWidensTheRange)
{
    struct Case
    {
        const char *name;
        float factor;
        Vector2 viewPoint;
        float startZoom;
        float zoom;
    };
    // In the first case the point lies (-300, -250) from the centre, which at zoom 2 is scene
    // point (-850, -380). At zoom 1 the camera must move to (-550, -130) to keep it there. In the
    // held cases the position has to follow the zoom really reached, 0.05 and not 0.03, or the
    // point would slip.
    const Case cases[] = {
        { "in, off the centre", 0.5f, Vector2(100.0f, 50.0f), 2.0f, 1.0f },
        { "out, near a corner", 1.5f, Vector2(790.0f, 590.0f), 2.0f, 3.0f },
        { "at the centre", 0.8f, Vector2(400.0f, 300.0f), 1.0f, 0.8f },
        { "held at the lower limit", 0.5f, Vector2(20.0f, 580.0f), 0.06f, SceneView::minimumZoom },
        { "held at the upper limit", 2.0f, Vector2(700.0f, 100.0f), 5.0f, SceneView::maximumZoom },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SceneView view;
        view.setZoom(c.startZoom, false);
        view.setPosition(Vector2(-250.0f, 120.0f), false);
        view.setViewport(800.0f, 600.0f, 1.0f);
        const Vector2 under = view.viewToScene(c.viewPoint);
        view.zoomRelativeAt(c.factor, c.viewPoint, false);
        view.setViewport(800.0f, 600.0f, 1.0f);
        EXPECT_FLOAT_EQ(view.zoom, c.zoom);
        EXPECT_LT(Vector2::distance(view.viewToScene(c.viewPoint), under), 1e-3f);
    }

    struct Fit
    {
        float fitZoom;
        float top;
    };
    // A fit at 12 raises the top to 18, one and a half times as much. For 2 that would be 3, below
    // the normal limit, so the limit stays, as it does for NaN.
    for (const Fit f : { Fit { 12.0f, 18.0f }, Fit { 2.0f, SceneView::maximumZoom }, Fit { std::nanf(""), SceneView::maximumZoom } }) {
        SCOPED_TRACE(f.fitZoom);
        SceneView view;
        view.widenZoomRangeFor(f.fitZoom);
        EXPECT_EQ(view.zoomRangeTop(), f.top);
        view.setZoom(100.0f, false);
        EXPECT_EQ(view.zoom, f.top);
    }
}

TEST(SceneViewTest, AnimatedPanEasesAndSnaps)
{
    EngineClockScope clock;
    SceneView view;
    view.setPosition(Vector2(100, 0), true);
    EXPECT_EQ(view.position, Vector2(0, 0));
    EXPECT_TRUE(view.isPanning());
    tickFrame(clock, view);
    EXPECT_FLOAT_EQ(view.position.x, 6.666667f);

    int frames = 1;
    while (view.isPanning() && frames < 1000) {
        tickFrame(clock, view);
        ++frames;
    }
    EXPECT_LE(std::fabs(view.position.x - 100.0f), 0.01f);
    // isPanning() may already be false within 0.01 of the target, so a few more frames can pass
    // before the position matches exactly.
    while (view.position.x != view.targetPosition.x && frames < 1000) {
        tickFrame(clock, view);
        ++frames;
    }
    EXPECT_EQ(view.position.x, 100.0f);
    EXPECT_LT(frames, 1000);

    view.translate(Vector2(-20, 5), false);
    EXPECT_EQ(view.position, Vector2(80, 5));
    EXPECT_EQ(view.targetPosition, Vector2(80, 5));
}

// The eased zoom and pan run on the clock: at any frame interval the camera comes to rest at the first
// frame after the time the curve of 1/15 per nominal tick needs to come within half a pixel of its
// targets, and never before.
TEST(SceneViewTest, EasingReachesItsTargetsInTheSameTimeAtAnyFrameInterval)
{
    struct Case
    {
        const char *name;
        double frameInterval;
        float pixelDensity;
    };
    const Case cases[] = {
        { "60 frames a second", 1.0 / 60.0, 1.0f },
        { "at the nominal tick", SceneView::nominalTick, 1.0f },
        { "ten frames a second", 0.1, 1.0f },
        { "four frames a second", 0.25, 1.0f },
        { "uneven frames", -1.0, 1.0f },
        { "at the nominal tick, two viewport pixels per target pixel", SceneView::nominalTick, 0.5f },
    };
    constexpr float width = 1400;
    constexpr float height = 893;
    // The distance left shrinks by 14/15 per tick, which is exponential decay at this rate. Zoom
    // and pan share the rate, so their summed travel follows the same curve and the time to half a
    // pixel is ln(travel / 0.5) / rate. Here travel is about 657 pixels, which takes some 104
    // ticks; at density 0.5 it halves, and rest comes about 10 ticks sooner.
    const double shrinkPerSecond = -std::log(1.0 - double(SceneView::easingPerTick)) / SceneView::nominalTick;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EngineClockScope clock;
        SceneView view;
        view.setZoom(2.0f, false);
        tickFrame(clock, view, width, height);
        // One wheel step in, and a pan to the side, both eased.
        view.zoomRelative(1.0f - 120.0f / 8.0f / 45.0f, true);
        view.translate(Vector2(300.0f, -120.0f), true);
        const double start = clock.reading();
        const float travel = travelLeft(view, width, height) * c.pixelDensity;
        const double restAfter = std::log(double(travel) / 0.5) / shrinkPerSecond;

        const std::vector<double> uneven { 0.01, 0.2, 0.05, 0.4, 0.03 };
        float lastTravel = travel;
        int frames = 0;
        while ((view.isZooming() || view.isPanning()) && frames < 10000) {
            // Read before the frame, so after the loop it holds the distance that the last frame
            // still had to cover.
            lastTravel = travelLeft(view, width, height) * c.pixelDensity;
            const double interval = c.frameInterval > 0 ? c.frameInterval : uneven[std::size_t(frames) % uneven.size()];
            clock.advance(interval);
            view.setViewport(width, height, 1, c.pixelDensity);
            ++frames;
        }
        const double rested = clock.reading() - start;
        EXPECT_EQ(view.zoom, view.targetZoom);
        EXPECT_EQ(view.position, view.targetPosition);
        EXPECT_FALSE(view.isInteracting());
        EXPECT_GT(lastTravel, 0.5f) << "the frame before the rest still had more than half a pixel to go";
        const double longest = c.frameInterval > 0 ? c.frameInterval : 0.4;
        EXPECT_GE(rested, restAfter - 1e-3);
        // Rest can only be noticed at a frame, so it may come up to one interval late; for uneven
        // frames the longest is 0.4.
        EXPECT_LE(rested, restAfter + longest + 1e-3);
    }
}

TEST(SceneViewTest, ViewportReportsChangesOnly)
{
    struct Case
    {
        const char *name;
        float width;
        float height;
        float scale;
        bool changed;
    };
    // Each step starts from a view at rest on 800 x 600 at scale 1.
    const Case cases[] = {
        { "same size and scale", 800, 600, 1, false },
        { "narrower by more than 0.001", 799.99f, 600, 1, true },
        { "wider", 801, 600, 1, true },
        { "taller", 800, 601, 1, true },
        { "another pixel scale", 800, 600, 2, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SceneView view;
        EXPECT_TRUE(view.setViewport(800, 600, 1)) << "a fresh view has no width yet";
        EXPECT_EQ(view.setViewport(c.width, c.height, c.scale), c.changed);
    }
}

TEST(SceneViewTest, MappingsBetweenViewCentredAndSceneCoordinates)
{
    SceneView view;
    view.setPosition(Vector2(500, 400), false);
    view.setZoom(2, false);
    view.setViewport(1000, 800, 1);
    EXPECT_EQ(view.origin, Vector2(-500, -400));

    struct Case
    {
        const char *name;
        Vector2 (SceneView::*map)(const Vector2 &) const;
        Vector2 in;
        Vector2 out;
    };
    // A scene point is the position plus the centred point times the zoom: (0, 0) in the view is
    // (-500, -400) centred, and 500 - 500 * 2 = -500, 400 - 400 * 2 = -400. Centred coordinates
    // are pixels and ignore the zoom.
    const Case cases[] = {
        { "view corner to scene", &SceneView::viewToScene, Vector2(0, 0), Vector2(-500, -400) },
        { "view centre to scene", &SceneView::viewToScene, Vector2(500, 400), Vector2(500, 400) },
        { "scene to view", &SceneView::sceneToView, Vector2(500, 400), Vector2(500, 400) },
        { "scene to centred", &SceneView::sceneToCentered, Vector2(500, 400), Vector2(0, 0) },
        { "centred to scene", &SceneView::centeredToScene, Vector2(10, -10), Vector2(520, 380) },
        { "view to centred", &SceneView::itemToCentered, Vector2(0, 0), Vector2(-500, -400) },
        { "centred to view", &SceneView::centeredToItem, Vector2(0, 0), Vector2(500, 400) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((view.*c.map)(c.in), c.out);
    }
}

TEST(SceneViewTest, PixelScaleWidensTheCentredSpace)
{
    SceneView view;
    view.setViewport(100, 50, 2);
    EXPECT_EQ(view.bufferSize.width, 200.0f);
    EXPECT_EQ(view.halfBufferSize, Vector2(100, 50));
    // View coordinates are multiplied by the pixel scale before the half size is taken off: 50 * 2
    // - 100 = 0.
    EXPECT_EQ(view.itemToCentered(Vector2(50, 25)), Vector2(0, 0));
    EXPECT_EQ(view.viewToScene(Vector2(50, 25)), Vector2(0, 0));
    EXPECT_EQ(view.sceneToView(Vector2(0, 0)), Vector2(50, 25));
}

TEST(RenderPanelTest, CameraSettersAnnounceAsDocumented)
{
    RenderPanel panel;
    QSignalSpy changed(&panel, &RenderPanel::viewBoundsChanged);

    panel.setViewBounds(panel.view);
    EXPECT_EQ(changed.count(), 1) << "always announced, even unchanged";

    panel.setView(640, 480, 1);
    EXPECT_EQ(changed.count(), 2);
    panel.setView(640, 480, 1);
    EXPECT_EQ(changed.count(), 2) << "a camera at rest on the same viewport is no change";

    // The camera is a value: changes to this copy reach the panel only through setViewBounds.
    SceneView camera = panel.view;
    camera.setZoom(3, false);
    panel.setViewBounds(camera);
    EXPECT_EQ(panel.view.zoom, 3.0f);

    panel.beginViewGesture();
    EXPECT_TRUE(panel.view.isInteracting());
    panel.endViewGesture();
    EXPECT_FALSE(panel.view.isInteracting());
}

TEST(RenderPanelTest, CopyKeepsCameraBoundsIdAndScene)
{
    RenderPanel panel;
    panel.id = 4;
    panel.viewBounds = { 1, 2, 300, 200 };
    panel.view.setZoom(2, false);
    // A QObject cannot be copied by a generated constructor, so the panel's own one has to carry
    // over each field that a copy should keep.
    RenderPanel copy(panel);
    EXPECT_EQ(copy.id, 4);
    EXPECT_EQ(copy.viewBounds.width, 300);
    EXPECT_EQ(copy.view.zoom, 2.0f);
    EXPECT_EQ(copy.scene, panel.scene);
}
