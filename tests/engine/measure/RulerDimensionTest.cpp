/*
 * Checks how a measuring ruler keeps its points, handles, line and label in step. Dragging a
 * handle changes point, angle and label at once, while a frame sets what depends on the view or
 * the scene: scale, images, text size and the unit after a new scene scale. Undo steps and long
 * press reports run through queued calls, so those tests deliver the queue before they look at the
 * result. The rulers of one layer also affect each other, which is why the tests remove theirs
 * between cases where it matters. In the worked numbers, c is the content scale factor of 2.
 */
#include "RulerTestScene.h"

#include "layers/ContentLayer.h"
#include "measure/NewRulerDimensionCommand.h"
#include "measure/RulerDimensionControlPoint.h"
#include "primitives/BasicTextVersioned.h"
#include "scene/ElementType.h"
#include "strokes/Stroke.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace LibVellox;

namespace {

using RulerDimensionTest = RulerSceneTest;

constexpr float pi = std::numbers::pi_v<float>;

::testing::AssertionResult rulerNear(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-3f)
{
    if (Vector2::distance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                         << expected.y << ")";
}

// The distance from a point to the segment from a to b.
float rulerSegmentDistance(const Vector2 &point, const Vector2 &a, const Vector2 &b)
{
    const Vector2 d = b - a;
    // The share of the way from a to b at which the point projects, held between the two ends. For
    // a = (0, 0), b = (100, 0) and the point (130, 40), the share 1.3 becomes 1 and the distance
    // to b is 50. The ends must differ, or this divides by zero.
    const float t = std::clamp(Vector2::dot(point - a, d) / Vector2::dot(d, d), 0.0f, 1.0f);
    return Vector2::distance(point, a + d * t);
}

// A drag as the handle reports it: start, one move, release.
void drag(ControlPointVersioned &handle, const Vector2 &delta)
{
    // The order matters: the start marks where the drag began, and the finish queues the decision
    // about an undo step. Callers that expect the step must deliver the queue afterwards.
    handle.notifyMoveStarted();
    handle.moveBy(delta);
    handle.notifyMoveFinished();
}

} // namespace

TEST_F(RulerDimensionTest, InitializeBuildsThreeHandlesAndTheLabelUnderTheMiddleOne)
{
    auto ruler = std::make_shared<RulerDimension>(Vector2(10.0f, 10.0f), Vector2(10.0f, 110.0f));
    // The constructor only keeps the points; handles and label are made by initialize.
    EXPECT_EQ(ruler->childCount(), 0u);
    ruler->initialize();

    ASSERT_EQ(ruler->childCount(), 3u);
    EXPECT_EQ(ruler->children()[0], ruler->startHandle());
    EXPECT_EQ(ruler->children()[1], ruler->endHandle());
    EXPECT_EQ(ruler->children()[2], ruler->midHandle());
    for (const auto &child : ruler->children()) {
        const auto handle = std::dynamic_pointer_cast<RulerDimensionControlPoint>(child);
        ASSERT_NE(handle, nullptr);
        // The three handles share the number 0, so code has to tell them apart by their place or
        // by the ruler's accessors.
        EXPECT_EQ(handle->userData, 0);
        EXPECT_EQ(handle->type(), ElementType::RulerDimensionControlPoint);
    }
    EXPECT_TRUE(ruler->startHandle()->allowMagnifier);
    EXPECT_TRUE(ruler->endHandle()->allowMagnifier);
    EXPECT_FALSE(ruler->midHandle()->allowMagnifier);
    EXPECT_EQ(ruler->midHandle()->position(), Vector2(10.0f, 60.0f));
    EXPECT_EQ(ruler->midHandle()->texture(), registered(circleImage));

    // Pointing along +y; the end handle faces the other way, the sum not wrapped.
    EXPECT_FLOAT_EQ(ruler->angle(), pi / 2.0f);
    EXPECT_FLOAT_EQ(ruler->startHandle()->angle(), pi / 2.0f);
    EXPECT_FLOAT_EQ(ruler->endHandle()->angle(), 1.5f * pi);
    // The distance is the length divided by c: 100 scene units give 50.
    EXPECT_FLOAT_EQ(ruler->distance(), 50.0f);

    const auto label = ruler->label();
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(ruler->midHandle()->children().size(), 1u);
    EXPECT_EQ(ruler->midHandle()->children()[0], label);
    // The text stays empty until the first frame. The size of 24 set here is also temporary, as
    // the first frame brings it to 12.
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->textSize(), 24u);
    EXPECT_EQ(label->textDPI(), 300u);
    EXPECT_EQ(ruler->type(), ElementType::RulerDimension);
    EXPECT_TRUE(ruler->isVisible());
    // A ruler does not offer valid bounds, so callers must test the flag before they use them.
    EXPECT_FALSE(ruler->bounds().valid);
}

TEST_F(RulerDimensionTest, TheFirstFrameLaysOutHandlesAndLabel)
{
    // Points along -y, so the angle is -pi / 2, and half a turn more gives pi / 2 for the end
    // handle.
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(0.0f, -100.0f));
    panel->view.zoom = 0.5f;
    frame();

    for (const auto &handle : { ruler->startHandle(), ruler->endHandle() }) {
        EXPECT_EQ(handle->texture(), registered(arrowImage));
        // Start and end share one anchor; the opposite angles are what turn the two arrows away
        // from each other.
        EXPECT_EQ(handle->anchor(), Vector2(-22.0f, 0.0f));
        EXPECT_FLOAT_EQ(handle->scale().x, 0.5f);
    }
    EXPECT_EQ(ruler->startHandle()->position(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(ruler->endHandle()->position(), Vector2(0.0f, -100.0f));
    EXPECT_FLOAT_EQ(ruler->startHandle()->angle(), -pi / 2.0f);
    EXPECT_FLOAT_EQ(ruler->endHandle()->angle(), pi / 2.0f);
    // c = 2 and z = 0.5: the ruler is 100 points long on screen, the middle handle at 0.5 x c x z times
    // the smallest label scale, 0.75; the label at 1 / (0.5 x c).
    EXPECT_FLOAT_EQ(ruler->midHandle()->scale().x, 0.375f);
    EXPECT_FLOAT_EQ(ruler->label()->scale().x, 1.0f);
    EXPECT_EQ(ruler->label()->position(), Vector2(0.0f, -2.0f));
    EXPECT_EQ(ruler->label()->textSize(), 12u);
    EXPECT_EQ(ruler->label()->text(), "100.0 px");
    EXPECT_EQ(ruler->midHandle()->color(), (Sprite::Color { 255, 255, 255, 255 }));

    // A handle keeps the scale its ruler gave it: its own update does not follow the zoom.
    panel->view.zoom = 3.0f;
    // Updates the handle alone, without its ruler, at a zoom that would show if the handle used
    // it.
    ruler->startHandle()->Update(panel, context.get());
    EXPECT_FLOAT_EQ(ruler->startHandle()->scale().x, 0.5f);
}

TEST_F(RulerDimensionTest, TheLabelShowsTheLengthInTheScenesUnitWithOneDecimal)
{
    struct Case
    {
        const char *name;
        Vector2 end;
        float sceneFactor;
        // Without a scene there is no calibration to read, so the ruler falls back to pixels and
        // the factor of the case has no effect.
        bool inScene;
        const char *text;
        // The length over c, which the scene's factor does not touch. For (3, 4) the length is 5:
        // the text shows 5 x 2.4681 = 12.3405 as 12.3, while the distance is 2.5.
        float distance;
    };
    const Case cases[] = {
        // The unit follows the scale: millimetres once calibrated, the photo's pixels at the factor 1.
        { "100 units at factor 0.1", { 100.0f, 0.0f }, 0.1f, true, "10.0 mm", 50.0f },
        { "100 units without a scene", { 100.0f, 0.0f }, 0.1f, false, "100.0 px", 50.0f },
        { "a diagonal rounded to one decimal", { 3.0f, 4.0f }, 2.4681f, true, "12.3 mm", 2.5f },
        { "no length", { 0.0f, 0.0f }, 1.0f, true, "0.0 px", 0.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scene->setContentScaleFactor(c.sceneFactor);
        std::shared_ptr<RulerDimension> ruler;
        if (c.inScene) {
            ruler = addRuler(Vector2(0.0f, 0.0f), c.end);
            frame();
        } else {
            ruler = std::make_shared<RulerDimension>(Vector2(0.0f, 0.0f), c.end);
            ruler->initialize();
            // The scene does not know this ruler, so a frame would pass it by and the update is
            // called directly.
            ruler->Update(panel, context.get());
        }
        EXPECT_EQ(ruler->label()->text(), c.text);
        EXPECT_FLOAT_EQ(ruler->distance(), c.distance);
        if (c.inScene)
            scene->activeMeasuresLayer()->removeChild(ruler);
    }
}

TEST_F(RulerDimensionTest, ANewSceneScaleRewritesTheLabelsAtTheNextFrame)
{
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    frame();
    ASSERT_EQ(ruler->label()->text(), "100.0 px");
    // The new factor does not reach the label by itself. The next frame computes the text again,
    // and 100 x 0.25 gives 25.0 with the calibrated unit.
    scene->setContentScaleFactor(0.25f);
    EXPECT_EQ(ruler->label()->text(), "100.0 px");
    frame();
    EXPECT_EQ(ruler->label()->text(), "25.0 mm");
}

TEST_F(RulerDimensionTest, ARulerShorterThan45OnScreenTurnsCompact)
{
    struct Case
    {
        const char *name;
        float zoom;
        bool compact;
    };
    // 80 units at c = 2 is a distance of 40: 40 on screen at zoom 1, 80 at zoom 0.5.
    const Case cases[] = { { "zoom 1", 1.0f, true }, { "zoom 0.5", 0.5f, false }, { "back at zoom 1", 1.0f, true } };
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(80.0f, 0.0f));
    // One ruler goes through all three zooms, so it has to turn compact, leave that look and turn
    // compact again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel->view.zoom = c.zoom;
        frame();
        EXPECT_EQ(ruler->isCompact(), c.compact);
        EXPECT_EQ(ruler->startHandle()->texture(), registered(c.compact ? noArrowImage : arrowImage));
        EXPECT_EQ(ruler->endHandle()->texture(), registered(c.compact ? noArrowImage : arrowImage));
        // The label keeps its plate in both looks, readable beside the line.
        EXPECT_EQ(ruler->midHandle()->color(), (Sprite::Color { 255, 255, 255, 255 }));
        EXPECT_TRUE(ruler->label()->isActive());
    }
}

TEST_F(RulerDimensionTest, RulersUnderOneParentShareTheCompactLook)
{
    // On screen at zoom 1 this ruler is 400 / 2 = 200 long and the next one 20 / 2 = 10, so only
    // the second falls below 45.
    const auto longRuler = addRuler(Vector2(0.0f, 0.0f), Vector2(400.0f, 0.0f));
    const auto shortRuler = addRuler(Vector2(0.0f, 50.0f), Vector2(20.0f, 50.0f));
    frame();
    // The second frame lets each ruler see what the other found in the first, whichever of them is
    // updated earlier.
    frame();
    // isCompact tells a ruler's own state, while the images follow the shared look. A long ruler
    // can therefore answer false and still show the images without arrows.
    EXPECT_FALSE(longRuler->isCompact());
    EXPECT_TRUE(shortRuler->isCompact());
    EXPECT_EQ(longRuler->startHandle()->texture(), registered(noArrowImage));

    // Lengthened, the short one no longer holds the other in the compact look.
    shortRuler->endHandle()->moveBy(Vector2(300.0f, 0.0f));
    frame();
    frame();
    EXPECT_EQ(longRuler->startHandle()->texture(), registered(arrowImage));
    EXPECT_EQ(shortRuler->startHandle()->texture(), registered(arrowImage));

    // Another short one, then deleted.
    const auto third = addRuler(Vector2(0.0f, 90.0f), Vector2(10.0f, 90.0f));
    frame();
    frame();
    EXPECT_EQ(longRuler->startHandle()->texture(), registered(noArrowImage));
    scene->activeMeasuresLayer()->removeChild(third);
    // The removed ruler must stop counting at once: a single frame is enough to bring the arrows
    // back.
    frame();
    EXPECT_EQ(longRuler->startHandle()->texture(), registered(arrowImage));
}

TEST_F(RulerDimensionTest, TheLookRefreshLeavesCleanHandlesClean)
{
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(200.0f, 0.0f));
    frame();
    // Clears the marks left by setting up and by the first frame, so that any mark found later
    // belongs to the change of look.
    for (const auto &child : ruler->children())
        child->clearDirty();
    ruler->label()->clearDirty();
    // At this zoom the ruler is 200 / 2 / 5 = 20 long on screen, short enough for the compact
    // look.
    panel->view.zoom = 5.0f;
    frame();
    ASSERT_EQ(ruler->startHandle()->texture(), registered(noArrowImage));
    // Exchanging the image is a matter of display; if it marked the handles, zooming alone would
    // make the design look changed.
    EXPECT_TRUE(ruler->startHandle()->isClean());
    EXPECT_TRUE(ruler->endHandle()->isClean());
}

TEST_F(RulerDimensionTest, ALabelTextSizeReturnsTo12AtTheNextFrame)
{
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    frame();
    // Sets text, size and resolution from outside. The next frame takes back only the size; as
    // neither the points nor the scale changed, it does not write the length over the text.
    ruler->label()->setText("kept", 30, 150);
    frame();
    EXPECT_EQ(ruler->label()->text(), "kept");
    EXPECT_EQ(ruler->label()->textSize(), 12u);
    EXPECT_EQ(ruler->label()->textDPI(), 150u);
}

TEST_F(RulerDimensionTest, EndHandleDragsFollowLiveAndOnlyLongerOnesBecomeUndoSteps)
{
    struct Case
    {
        const char *name;
        Vector2 delta;
        // The limit applies to each axis and not to the length of the drag: (2, 2) is about 2.83
        // long and gives no step, while 2.01 along one axis gives one.
        int steps;
    };
    const Case cases[] = {
        { "(2, 2)", { 2.0f, 2.0f }, 0 },
        { "(2.01, 0)", { 2.01f, 0.0f }, 1 },
        { "(0, -3)", { 0.0f, -3.0f }, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
        frame();
        const Vector2 midBefore = ruler->midHandle()->position();
        // The undo stack is shared by all cases and keeps their steps, so only the difference is
        // compared.
        const int stepsBefore = scene->undoStack()->count();

        drag(*ruler->endHandle(), c.delta);
        // Where the end must stand after the live move, and again after the push and after a redo.
        const Vector2 moved = Vector2(100.0f, 0.0f) + c.delta;
        EXPECT_EQ(ruler->endPoint(), moved);
        EXPECT_FLOAT_EQ(ruler->angle(), std::atan2(moved.y, moved.x));
        EXPECT_FLOAT_EQ(ruler->startHandle()->angle(), ruler->angle());
        // The label follows the middle of the segment.
        EXPECT_TRUE(rulerNear(ruler->midHandle()->position(), midBefore + c.delta / 2.0f));
        // Taken before the queue is delivered, to show later that the push does not shift the
        // ruler a second time.
        const std::string movedText = ruler->label()->text();

        // The release is handled in a queued call, so the step is on the stack only after this
        // line.
        deliverQueued();
        EXPECT_EQ(scene->undoStack()->count() - stepsBefore, c.steps);
        // The push applies the recorded move again, to the same place.
        EXPECT_EQ(ruler->endHandle()->position(), moved);
        EXPECT_EQ(ruler->label()->text(), movedText);
        if (c.steps == 1) {
            scene->undoStack()->undo();
            EXPECT_EQ(ruler->endHandle()->position(), Vector2(100.0f, 0.0f));
            EXPECT_EQ(ruler->endPoint(), Vector2(100.0f, 0.0f));
            EXPECT_FLOAT_EQ(ruler->angle(), 0.0f);
            // The restored ruler points along +x with the angle 0, so the end handle is back at
            // half a turn.
            EXPECT_FLOAT_EQ(ruler->endHandle()->angle(), pi);
            EXPECT_EQ(ruler->label()->text(), "100.0 px");
            EXPECT_TRUE(rulerNear(ruler->midHandle()->position(), midBefore));
            scene->undoStack()->redo();
            EXPECT_EQ(ruler->endPoint(), moved);
        }
        scene->activeMeasuresLayer()->removeChild(ruler);
    }
}

// Wherever the ends go, a line joins them and the label's plate stands beside the middle of the segment,
// clear of the line, at every zoom.
TEST_F(RulerDimensionTest, TheLineJoinsTheEndsAndTheLabelStandsBesideTheMiddle)
{
    struct Case
    {
        const char *name;
        // Chooses the handle to drag: the start when true, the end when false.
        bool startHandle;
        Vector2 delta;
        float zoom;
    };
    const Case cases[] = {
        { "end to the right", false, { 60.0f, 0.0f }, 1.0f },
        { "end down, zoomed in", false, { 0.0f, 150.0f }, 0.25f },
        { "start up, zoomed out", true, { 20.0f, -240.0f }, 3.0f },
        { "start to upright", true, { 200.0f, -180.0f }, 1.0f },
        { "end back over the start", false, { -400.0f, 10.0f }, 0.5f },
    };
    // The cases build on each other, as one ruler takes all the drags. Its end goes from (200, 0)
    // to (260, 0) and (260, 150), its start to (20, -240) and (220, -420), and its end at last to
    // (-140, 160).
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(200.0f, 0.0f));
    frame();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drag(c.startHandle ? *ruler->startHandle() : *ruler->endHandle(), c.delta);
        // Delivered before the zoom changes, so the pushed step is done when the frame lays out
        // the ruler.
        deliverQueued();
        panel->view.zoom = c.zoom;
        frame();

        const Vector2 start = ruler->startHandle()->position();
        const Vector2 end = ruler->endHandle()->position();
        ASSERT_TRUE(ruler->line());
        ASSERT_EQ(ruler->line()->m_path.size(), 2u);
        EXPECT_TRUE(rulerNear(ruler->line()->m_path[0], start));
        EXPECT_TRUE(rulerNear(ruler->line()->m_path[1], end));
        EXPECT_TRUE(rulerNear(ruler->midHandle()->position(), (start + end) / 2.0f));

        // The plate: the middle handle's image, centred on its position less its scaled anchor.
        const auto &middle = *ruler->midHandle();
        const float scale = middle.scale().x;
        const Vector2 centre = middle.position() - middle.anchor() * scale;
        const Vector2 direction = (end - start) / Vector2::distance(start, end);
        // The plate may move away from the middle only at a right angle to the line, so its offset
        // has no part along the line.
        EXPECT_NEAR(Vector2::dot(centre - middle.position(), direction), 0.0f, 1e-2f);
        // The plate stands on the side the ruler names; the checks below rely on that direction.
        EXPECT_GT(Vector2::dot(centre - middle.position(), ruler->labelSide()), 0.0f);
        // No corner of the plate, nor its centre, comes within the line's half width of the segment.
        const float lineHalfWidth = 2.0f * context->contentScaleFactor * c.zoom;
        // Half the plate's width and height in scene units, as the handle's scale is already part
        // of it.
        const Vector2 half(float(middle.Width) / 2.0f * scale, float(middle.Height) / 2.0f * scale);
        const Vector2 corners[] = { centre, centre + half, centre - half, centre + Vector2(half.x, -half.y),
            centre + Vector2(-half.x, half.y) };
        // Five points alone cannot show that no edge crosses the line, which is why the extent is
        // checked as well.
        bool crossed = false;
        for (const Vector2 &corner : corners)
            crossed = crossed || rulerSegmentDistance(corner, start, end) < lineHalfWidth;
        EXPECT_FALSE(crossed);
        // The plate's extent across the segment lies wholly on its side.
        const Vector2 side = ruler->labelSide();
        // How far the plate reaches from its centre towards the line, which runs at an angle to
        // the plate. With half = (30, 10) and side = (0.6, 0.8) this is 18 + 8 = 26, so the centre
        // must be more than 26 plus the half width away.
        const float across = std::fabs(half.x * side.x) + std::fabs(half.y * side.y);
        EXPECT_GT(Vector2::dot(centre - middle.position(), side) - across, lineHalfWidth);
    }
}

// The label's text and plate have a size on screen set by the ruler's length on screen alone: full on a
// long ruler, smaller on a short one, never below three quarters; whatever the zoom that gives the length.
TEST_F(RulerDimensionTest, TheLabelsSizeOnScreenFollowsTheRulersLengthOnScreen)
{
    struct Case
    {
        float length; // scene units, c = 2
        float zoom;
        float points; // the label's height on screen
    };
    // The length on screen is length / 2 / zoom, and the expected heights are 14 times that length
    // over 160, held between 0.75 and 1. For 280 at zoom 1 this is 140 / 160 = 0.875, so 12.25;
    // for 100 it would be 0.3125, which is raised to 0.75, so 10.5.
    const Case cases[] = {
        { 640.0f, 2.0f, 14.0f }, // 160 points on screen
        { 3000.0f, 0.5f, 14.0f },
        { 6000.0f, 0.05f, 14.0f },
        { 280.0f, 1.0f, 12.25f }, // 140 points
        { 560.0f, 2.0f, 12.25f },
        { 100.0f, 1.0f, 10.5f }, // 50 points: the smallest
        { 40.0f, 0.05f, 14.0f },
        { 4.0f, 0.05f, 10.5f },
        { 0.0f, 1.0f, 10.5f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at zoom " << c.zoom);
        // Runs along the direction (0.6, 0.8), which has the length 1, so the ruler is as long as
        // the case says but lies parallel to neither axis.
        const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(c.length * 0.6f, c.length * 0.8f));
        // Gives the label a known height, matching the two points mapped below at 14 above and 14
        // below its middle.
        ruler->label()->Height = 28;
        panel->view.zoom = c.zoom;
        frame();
        const auto &label = *ruler->label();
        // Mapping to the scene includes the scale of the middle handle above the label, so this
        // measures the size that results from both.
        const float sceneHeight
            = Vector2::distance(label.mapToScene(Vector2(0.0f, -14.0f)), label.mapToScene(Vector2(0.0f, 14.0f)));
        // Scene units over the zoom are view pixels; view pixels over the content scale are points.
        EXPECT_NEAR(sceneHeight / c.zoom / context->contentScaleFactor, c.points, 0.01f);
        // The plate keeps its proportion to the text.
        EXPECT_NEAR(ruler->midHandle()->scale().x / (0.5f * context->contentScaleFactor * c.zoom), c.points / 14.0f,
            1e-4f);
    }
}

TEST_F(RulerDimensionTest, TheMiddleHandleStaysInItsBoxAroundTheSegment)
{
    struct Case
    {
        const char *name;
        // The box runs from -25 to 125 in x and from -75 to 75 in y, and each coordinate is
        // limited separately. (0, 500) therefore keeps its x and gets y = 75, while (900, -90) is
        // limited in both.
        Vector2 requested;
        Vector2 expected;
    };
    // Segment (0, 0) to (100, 0): centre (50, 0), half extents 1.5 x ((50, 0) + (0, 50)) = (75, 75).
    const Case cases[] = {
        { "far below", { 0.0f, 500.0f }, { 0.0f, 75.0f } },
        { "far up and right", { 900.0f, -90.0f }, { 125.0f, -75.0f } },
        { "inside", { 60.0f, 30.0f }, { 60.0f, 30.0f } },
    };
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    frame();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ruler->midHandle()->setPosition(c.requested);
        // The limit applies within setPosition itself; no frame lies between the call and this
        // check.
        EXPECT_EQ(ruler->midHandle()->position(), c.expected);
    }
    // The middle handle carries the label only, so moving it must leave the measured ends alone.
    EXPECT_EQ(ruler->startPoint(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(ruler->endPoint(), Vector2(100.0f, 0.0f));
}

TEST_F(RulerDimensionTest, ALongPressOnTheMiddleHandleReportsTheRulerOnce)
{
    const auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    QSignalSpy tapped(scene.get(), &Scene::dimensionLongTapped);

    emit ruler->startHandle()->controlPointLongPressed();
    emit ruler->endHandle()->controlPointLongPressed();
    // Without the delivery, a count of 0 would prove nothing, because a report could still be
    // waiting in the queue.
    deliverQueued();
    EXPECT_EQ(tapped.count(), 0);

    emit ruler->midHandle()->controlPointLongPressed();
    deliverQueued();
    ASSERT_EQ(tapped.count(), 1);
    // The signal carries a plain pointer to the ruler, which does not keep it alive.
    EXPECT_EQ(tapped.at(0).at(0).value<RulerDimension *>(), ruler.get());
}

TEST_F(RulerDimensionTest, QueuedHandlersDoNothingOnceTheRulerLeftItsScene)
{
    const auto ruler = std::make_shared<RulerDimension>(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    ruler->initialize();
    // The ruler enters the scene through a command, so that undo can take it out again.
    scene->undoStack()->push(std::make_shared<NewRulerDimensionCommand>(scene.get(), ruler));
    frame();
    const int steps = scene->undoStack()->count();
    // The position of the stack with the creation done; one lower means that the creation alone
    // was undone.
    const int doneIndex = scene->undoStack()->index();
    QSignalSpy tapped(scene.get(), &Scene::dimensionLongTapped);

    // The release and the long press are queued; the creation is undone before they are delivered.
    drag(*ruler->endHandle(), Vector2(30.0f, 0.0f));
    emit ruler->midHandle()->controlPointLongPressed();
    // The ruler itself lives on, held by this test, but it no longer belongs to a scene when its
    // queued handlers run.
    scene->undoStack()->undo();
    deliverQueued();

    EXPECT_EQ(tapped.count(), 0);
    // The drag of 30 is well over the limit and would have added a step if its handler had acted.
    EXPECT_EQ(scene->undoStack()->count(), steps);
    EXPECT_EQ(scene->undoStack()->index(), doneIndex - 1);
}

TEST_F(RulerDimensionTest, ALongTapOfARulerThatIsGoneOrAnotherEventOfItsNumberIsNotReported)
{
    QSignalSpy tapped(scene.get(), &Scene::dimensionLongTapped);
    // Carries the first event number Qt leaves to applications and no ruler, so the scene must not
    // act on the number alone. The event queue takes ownership of the event.
    QCoreApplication::postEvent(scene.get(), new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tapped.count(), 0);

    auto ruler = addRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    emit ruler->midHandle()->controlPointLongPressed();
    // Delivers the long press to the ruler. Events posted during this round wait for the next one,
    // which leaves room to remove the ruler in between.
    QCoreApplication::sendPostedEvents();
    scene->activeMeasuresLayer()->removeChild(ruler);
    // Gives up the reference held by the test after the layer has given up its own, so the report
    // must cope with a ruler that no longer exists.
    ruler.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(tapped.count(), 0);
}
