/*
 * Checks a two-handled measuring instrument by building it, moving its ends and reading back its
 * children, label, ticks, band and signals. Tests share a small fixture that makes a caliper of a
 * given kind and runs its per-frame update at a chosen zoom. Placing or dragging an end settles
 * the end points and the length text; tick counts, number labels, the band and the length label's
 * visibility are read after an update, since they depend on the zoom. Later tests put the caliper
 * into a real scene to check saving, and to check that its add button creates a ruler through the
 * undo stack.
 */
#include "measure/ScaleCaliper.h"

#include "input/MouseInputEvent.h"
#include "input/TouchPoint.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "measure/RulerDimension.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

::testing::AssertionResult near(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-4f)
{
    // The limit is inclusive and measured as a straight distance in scene units, not per
    // coordinate. A NaN coordinate makes the comparison false, so it is reported as a failure.
    if (Vector2::distance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                         << expected.y << ")";
}

// Whether an element of the type lies anywhere under the element.
bool holdsType(const std::shared_ptr<SceneElement> &element, int type)
{
    // Depth-first search that tests the descendants but not the element passed in. Empty child
    // entries are skipped, and the first match ends the search.
    for (const auto &child : element->children()) {
        if (child && (child->type() == type || holdsType(child, type)))
            return true;
    }
    return false;
}

Vector2 toVector(const QVariant &point)
{
    // Signal arguments arrive as QPointF in double precision and are narrowed to float to compare
    // with Vector2. A variant that cannot be converted yields (0, 0) rather than an error.
    const QPointF p = point.toPointF();
    return Vector2(float(p.x()), float(p.y()));
}

} // namespace

// A caliper of either kind, built as the calibration tool builds it, updated through a panel of a draw
// context (content scale 2) at a chosen zoom.
class ScaleCaliperTest : public ::testing::Test
{
protected:
    static std::shared_ptr<ScaleCaliper> makeCaliper(int kind)
    {
        // The caliper must be owned by a shared_ptr before initialize runs, because initialize
        // throws std::bad_weak_ptr on an unowned object. The two vectors passed to initialize do
        // not set the ends, which start at (-200, 0) and (200, 0).
        auto caliper = std::make_shared<ScaleCaliper>(kind, 1.0f);
        caliper->initialize(nullptr, nullptr, nullptr, Vector2(21.5f, -45.0f), Vector2(-21.5f, -45.0f));
        return caliper;
    }

    void update(ScaleCaliper &caliper, float zoom = 1.0f)
    {
        // The zoom has to be set before Update, which lays the caliper out from it. A larger value
        // means further out: one screen point covers 2 x zoom scene units, so 1 unit at zoom 0.5
        // and 8 at zoom 4.
        panel->view.zoom = zoom;
        caliper.Update(panel, context.get());
    }

    // Must stay declared above the panel, because members are initialised in declaration order and
    // the panel is obtained from this context. GoogleTest builds a new fixture for each test, so a
    // zoom set in one does not reach the next.
    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    std::shared_ptr<RenderPanel> panel = context->renderPanel();
};

TEST_F(ScaleCaliperTest, IsAnUnsavedInstrumentWithItsChildrenInOrder)
{
    struct Case
    {
        int kind;
        bool buttonActive;
    };
    // The kind 7 row pins down the fallback: a value that is not the measuring kind starts with
    // the add button hidden, as calibration does.
    for (const Case &c : { Case { ScaleCaliper::calibrationKind, false }, Case { ScaleCaliper::measuringKind, true },
             Case { 7, false } }) {
        SCOPED_TRACE(c.kind);
        const auto caliper = makeCaliper(c.kind);
        EXPECT_EQ(caliper->type(), ElementType::ScaleCaliper);
        EXPECT_FALSE(caliper->isVisible());
        EXPECT_TRUE(caliper->acceptsInput());
        EXPECT_FALSE(caliper->isSelectable());
        // The comparison is by pointer and position, so a child that is replaced, added or created
        // in another order fails here.
        const std::vector<std::shared_ptr<SceneElement>> expected { caliper->startHandle(), caliper->endHandle(),
            caliper->moveHandle(), caliper->lengthLabel(), caliper->addButton() };
        EXPECT_EQ(caliper->children(), expected);
        EXPECT_EQ(caliper->addButton()->isActive(), c.buttonActive);
        EXPECT_FALSE(caliper->lengthLabel()->isActive());
        EXPECT_TRUE(near(caliper->startPoint(), Vector2(-200, 0)));
        EXPECT_TRUE(near(caliper->endPoint(), Vector2(200, 0)));

        // Switched on and off for every kind in the table, which shows that the kind decides the
        // button's initial state but does not lock it.
        caliper->setAddButtonShown(true);
        EXPECT_TRUE(caliper->addButton()->isActive());
        caliper->setAddButtonShown(false);
        EXPECT_FALSE(caliper->addButton()->isActive());
    }
}

TEST_F(ScaleCaliperTest, AnUnownedCaliperRefusesToBuildItsChildren)
{
    // Built on the stack on purpose, so no shared_ptr owns it and a shared pointer to itself
    // cannot be obtained.
    ScaleCaliper caliper(ScaleCaliper::measuringKind, 1.0f);
    EXPECT_THROW(caliper.initialize(nullptr, nullptr, nullptr, Vector2(), Vector2()), std::bad_weak_ptr);
    // The failure has to come before any child is attached, so that no half-built caliper is left
    // behind.
    EXPECT_TRUE(caliper.children().empty());
}

// A dragged handle never comes closer than the minimum length to the other one; the label shows the
// length the user asked for, handlesMoved the corrected places.
TEST_F(ScaleCaliperTest, DraggedHandleKeepsTheMinimumLength)
{
    struct Case
    {
        const char *name;
        bool dragStart;
        Vector2 dragTo;
        Vector2 start;
        Vector2 end;
        const char *label;
    };
    const Vector2 fixedStart(10, 10);
    const Vector2 fixedEnd(110, 10);
    // The minimum here is one scene unit, and a handle that is too close is put at +x of the fixed
    // one, whichever side it came from. Dragging the start to (109.5, 10) gives a distance of 0.5
    // to the end at (110, 10), so the start lands on (111, 10) while the label still reads 0.50mm.
    // In the last row 30 exceeds the minimum and the place is kept.
    const Case cases[] = {
        { "start onto the end", true, fixedEnd, fixedEnd + Vector2(1, 0), fixedEnd, "0.00mm" },
        { "start just left of the end", true, fixedEnd + Vector2(-0.5f, 0), fixedEnd + Vector2(1, 0), fixedEnd,
            "0.50mm" },
        { "start just below the end", true, fixedEnd + Vector2(0, 0.75f), fixedEnd + Vector2(1, 0), fixedEnd,
            "0.75mm" },
        { "end onto the start", false, fixedStart, fixedStart, fixedStart + Vector2(1, 0), "0.00mm" },
        { "end far enough", false, fixedStart + Vector2(0, 30), fixedStart, fixedStart + Vector2(0, 30), "30.00mm" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
        // The flag asks for a new layout. Passing false here and true for the end lays the caliper
        // out once, with both ends already in place.
        caliper->setStartPoint(fixedStart, false);
        caliper->setEndPoint(fixedEnd, true);
        QSignalSpy moved(caliper.get(), &ScaleCaliper::handlesMoved);

        (c.dragStart ? caliper->startHandle() : caliper->endHandle())->setPosition(c.dragTo);

        EXPECT_TRUE(near(caliper->startPoint(), c.start));
        EXPECT_TRUE(near(caliper->endPoint(), c.end));
        // Exactly one signal is expected even when the place was corrected, so the correction must
        // not announce itself a second time. The assertion also stops the test before front() is
        // used on an empty list.
        ASSERT_EQ(moved.count(), 1);
        EXPECT_TRUE(near(toVector(moved.front().at(0)), c.start));
        EXPECT_TRUE(near(toVector(moved.front().at(1)), c.end));
        EXPECT_EQ(caliper->lengthLabel()->text(), c.label);
        // The text is already set but the label is still inactive, since no update has run; the
        // measuring kind shows it during Update.
        EXPECT_FALSE(caliper->lengthLabel()->isActive());
    }
}

TEST_F(ScaleCaliperTest, PlacingHandlesRelaysOutOnlyWhenAskedAndNeverSignals)
{
    const auto caliper = makeCaliper(ScaleCaliper::calibrationKind);
    QSignalSpy moved(caliper.get(), &ScaleCaliper::handlesMoved);
    caliper->setStartPoint(Vector2(0, 0), false);
    // Half a unit is below the minimum that a drag enforces. Placing a handle from code keeps the
    // exact value.
    caliper->setEndPoint(Vector2(0, 0.5f), false);
    EXPECT_TRUE(near(caliper->endPoint(), Vector2(0, 0.5f)));
    // Neither call asked for a layout, so the text has not been written yet.
    EXPECT_EQ(caliper->lengthLabel()->text(), "");

    caliper->setEndPoint(Vector2(0, 40), true);
    EXPECT_EQ(caliper->lengthLabel()->text(), "40.00mm");
    // The segment runs from (0, 0) to (0, 40), so the expected angle is a quarter turn in radians,
    // about 1.5708.
    EXPECT_FLOAT_EQ(caliper->startHandle()->angle(), float(std::atan2(40.0, 0.0)));
    EXPECT_EQ(moved.count(), 0);
}

TEST_F(ScaleCaliperTest, LabelShowsTheLengthInMillimetresAndIgnoresImpossibleFactors)
{
    struct Case
    {
        const char *name;
        float length;
        double factor;
        const char *label;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The label is the length times the factor: 125 x 0.1 gives 12.50mm. In the refused rows the
    // starting factor of 1 stays in force, so the same 125 units read 125.00mm.
    const Case cases[] = {
        { "calibrated", 125, 0.1, "12.50mm" },
        { "zero length", 0, 0.1, "0.00mm" },
        { "a large factor", 3, 1000.0, "3000.00mm" },
        { "zero factor keeps the old one", 125, 0.0, "125.00mm" },
        { "negative factor keeps the old one", 125, -0.1, "125.00mm" },
        { "NaN keeps the old one", 125, nan, "125.00mm" },
        { "infinity keeps the old one", 125, infinity, "125.00mm" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
        // Set before the end is placed with a layout, because that layout writes the text using
        // the current factor.
        caliper->setScaleFactor(c.factor);
        caliper->setStartPoint(Vector2(5, 5), false);
        caliper->setEndPoint(Vector2(5 + c.length, 5), true);
        EXPECT_EQ(caliper->lengthLabel()->text(), c.label);
        // Holds for the refused values too. A stored NaN would also fail here, since NaN compares
        // false with zero.
        EXPECT_GT(caliper->scaleFactor(), 0.0);
    }
}

// One tick per millimetre (none at the handles), a long one and a number every 5 mm; half millimetres
// once a millimetre is wider than 10 points on screen.
TEST_F(ScaleCaliperTest, MillimetreScaleFollowsTheLengthAndTheZoom)
{
    struct Case
    {
        const char *name;
        float millimetres;
        double factor;
        float zoom;
        int tickCount;
        bool dense;
        std::vector<std::string> numbers;
        std::vector<int> longTicks;
    };
    // The tick count is the length in millimetres rounded up: 10 gives 10, 10.2 gives 11 and 0.5
    // gives 1. One fewer is drawn, so a 10 mm scale ends at tick 9 and shows no number 10. When
    // dense, tick indices count half millimetres, so the long ticks at 5 and 10 mm have indices 10
    // and 20.
    const Case cases[] = {
        { "exactly 10 mm", 10.0f, 1.0, 1.0f, 10, false, { "5" }, { 5 } },
        { "10.2 mm", 10.2f, 1.0, 1.0f, 11, false, { "5", "10" }, { 5, 10 } },
        { "10.2 mm at 0.1 mm per unit", 10.2f, 0.1, 1.0f, 11, false, { "5", "10" }, { 5, 10 } },
        // A millimetre of 20 points: numbers every second millimetre, and the 5 made too.
        { "zoomed in: half millimetres", 10.2f, 0.1, 0.25f, 11, true, { "2", "4", "5", "6", "8", "10" }, { 10, 20 } },
        { "under a millimetre", 0.5f, 1.0, 1.0f, 1, false, {}, {} },
        { "capped", 400.0f, 1e6, 1.0f, ScaleCaliper::maximumTickCount, false, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
        caliper->setScaleFactor(c.factor);
        caliper->setStartPoint(Vector2(0, 0), false);
        // Converts millimetres back to scene units: 10.2 mm at 0.1 mm per unit is a segment of 102
        // units.
        caliper->setEndPoint(Vector2(float(c.millimetres / c.factor), 0), true);
        update(*caliper, c.zoom);

        EXPECT_EQ(caliper->tickCount(), c.tickCount);
        EXPECT_EQ(caliper->hasDenseTicks(), c.dense);
        EXPECT_EQ(caliper->drawnTickCount(), (c.dense ? 2 * c.tickCount : c.tickCount) - 1);
        // One entry per millimetre; an entry stays empty until a tick reaches its number, and at these
        // zooms only the 5 mm numbers are made.
        EXPECT_EQ(caliper->tickLabels().size(), std::size_t(c.tickCount));
        std::vector<std::string> numbers;
        for (const std::shared_ptr<BasicTextVersioned> &label : caliper->tickLabels()) {
            // Entries without a number are null and must be skipped before the text is read.
            if (!label)
                continue;
            numbers.push_back(label->text());
            EXPECT_EQ(label->parentElement(), caliper);
        }
        if (c.tickCount == ScaleCaliper::maximumTickCount) {
            // Counts as the exact 10 mm row does, where 10 / 5 - 1 = 1: the number that would fall
            // on the far handle is left out.
            EXPECT_EQ(numbers.size(), std::size_t(c.tickCount / 5 - 1));
            // The capped row leaves its lists of numbers and long ticks empty, so the exact
            // comparisons below do not apply to it.
            continue;
        }
        EXPECT_EQ(numbers, c.numbers);
        std::vector<int> longTicks;
        // Tick indices start at 1, because the start handle takes the place of tick 0. Template 1
        // is the long tick.
        for (int tick = 1; tick <= caliper->drawnTickCount(); ++tick) {
            if (caliper->tickTemplateFor(tick) == 1)
                longTicks.push_back(tick);
        }
        EXPECT_EQ(longTicks, c.longTicks);
    }
}

// Zoomed out, ticks and numbers would run into each other: the scale keeps every stride-th tick at
// least 3 points apart and numbers at least 30 points apart; zoomed in on a tooth's few millimetres,
// numbers stand every millimetre or every second one, between the 5 mm ones.
TEST_F(ScaleCaliperTest, ZoomedOutTheScaleThinsOutItsTicksAndNumbers)
{
    struct Case
    {
        const char *name;
        float zoom;
        int tickStride;
        int numberStride;
    };
    // 0.1 mm per unit: a millimetre is 10 units, 10 / (2 x zoom) points on screen.
    const Case cases[] = {
        { "1 mm is 50 points", 0.1f, 1, 1 },
        { "1 mm is 20 points", 0.25f, 1, 2 },
        { "1 mm is 10 points", 0.5f, 1, 5 },
        { "1 mm is 5 points", 1.0f, 1, 10 },
        { "1 mm is 1 point", 5.0f, 5, 50 },
        { "1 mm is half a point", 10.0f, 10, 100 },
    };
    // One caliper goes through all the zooms, so number labels made at a close zoom are still
    // there further out and have to be hidden again.
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    caliper->setScaleFactor(0.1);
    caliper->setStartPoint(Vector2(0, 0), false);
    // 1005 units at 0.1 mm are 100.5 mm, which rounds up to 101 ticks and leaves the whole
    // millimetres 1 to 100 inside the segment.
    caliper->setEndPoint(Vector2(1005, 0), true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        update(*caliper, c.zoom);
        EXPECT_EQ(caliper->tickCount(), 101);
        EXPECT_EQ(caliper->tickStride(), c.tickStride);
        EXPECT_EQ(caliper->numberStride(), c.numberStride);
        int drawn = 0;
        for (int tick = 1; tick <= caliper->drawnTickCount(); ++tick)
            drawn += caliper->isTickDrawn(tick) ? 1 : 0;
        // Half millimetres, all drawn, once a millimetre is wider than 10 points.
        EXPECT_EQ(drawn, caliper->hasDenseTicks() ? 2 * 101 - 1 : 100 / c.tickStride);
        std::vector<std::string> shown;
        for (const std::shared_ptr<BasicTextVersioned> &label : caliper->tickLabels()) {
            // A label that exists may be inactive because an earlier zoom made it, so existence
            // alone does not mean it is shown.
            if (label && label->isActive())
                shown.push_back(label->text());
        }
        ASSERT_FALSE(shown.empty());
        // Numbering starts one stride from the start handle. With a stride of 50 the shown numbers
        // are 50 and 100, which matches 100 / 50 = 2 labels.
        EXPECT_EQ(shown.front(), std::to_string(c.numberStride));
        EXPECT_EQ(shown.size(), std::size_t(100 / c.numberStride));
    }
}

// Dragging an end keeps the caliper whole: the band stays parallel to the segment at its distance, both
// end handles stay shown, and the scale follows.
TEST_F(ScaleCaliperTest, AfterAnEndMovesTheBandStaysParallelAndBothHandlesStay)
{
    struct Case
    {
        const char *name;
        bool startHandle;
        Vector2 to;
    };
    // The rows build on each other, since the caliper is not reset between them. The last row
    // drags the start past the end left at (60, 140), which reverses the segment's horizontal
    // direction.
    const Case cases[] = {
        { "end further right", false, { 180, 0 } },
        { "end down", false, { 60, 140 } },
        { "start up and left", true, { -90, -40 } },
        { "start past the end", true, { 260, 30 } },
    };
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    caliper->setStartPoint(Vector2(0, 0), false);
    caliper->setEndPoint(Vector2(100, 0), true);
    update(*caliper, 0.5f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (c.startHandle ? caliper->startHandle() : caliper->endHandle())->setPosition(c.to);
        update(*caliper, 0.5f);
        const Vector2 start = caliper->startPoint();
        const Vector2 end = caliper->endPoint();
        const Vector2 d = (end - start) / Vector2::distance(start, end);
        // The unit direction turned by a quarter. A dot product with it gives the signed distance
        // off the segment, and one with d gives the position along it.
        const Vector2 normal(-d.y, d.x);
        ASSERT_EQ(caliper->m_path.size(), 2u);
        // Both band points lie the same distance off the segment, beyond each handle.
        const float off0 = Vector2::dot(caliper->m_path[0] - start, normal);
        const float off1 = Vector2::dot(caliper->m_path[1] - end, normal);
        // Equal signed offsets at both ends mean that the band is parallel and does not cross the
        // segment.
        EXPECT_NEAR(off0, off1, 1e-3f);
        // 55 points x content scale 2 x zoom 0.5 is 55 units. The absolute value leaves the side
        // open, as this test checks distance only.
        EXPECT_NEAR(std::fabs(off0), 55.0f * context->contentScaleFactor * 0.5f, 1e-3f);
        EXPECT_LT(Vector2::dot(caliper->m_path[0] - start, d), 0.0f);
        EXPECT_GT(Vector2::dot(caliper->m_path[1] - end, d), 0.0f);
        for (const auto &handle : { caliper->startHandle(), caliper->endHandle() }) {
            EXPECT_TRUE(handle->isActive());
            EXPECT_EQ(handle->parentElement(), caliper);
            EXPECT_FLOAT_EQ(handle->angle(), std::atan2(end.y - start.y, end.x - start.x));
        }
        // The factor is still 1 mm per unit, so the count is the length rounded up: with the end
        // at (60, 140) the length is about 152.3, giving 153 ticks.
        EXPECT_EQ(caliper->tickCount(), int(std::ceil(Vector2::distance(start, end))));
    }
}

TEST_F(ScaleCaliperTest, NumberLabelsGoWhenTheSegmentShrinks)
{
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    caliper->setStartPoint(Vector2(0, 0), false);
    caliper->setEndPoint(Vector2(16, 0), true);
    update(*caliper);
    ASSERT_EQ(caliper->tickLabels().size(), 16u);
    // Entry i belongs to millimetre i + 1, so index 4 holds the number 5.
    const std::shared_ptr<BasicTextVersioned> five = caliper->tickLabels()[4];
    ASSERT_TRUE(five);
    const std::size_t withNumbers = caliper->childCount();

    caliper->setEndPoint(Vector2(7, 0), true);
    update(*caliper);
    ASSERT_EQ(caliper->tickLabels().size(), 7u);
    EXPECT_EQ(caliper->tickLabels()[4], five);
    // At 16 mm the numbers 5, 10 and 15 exist. Shrinking to 7 mm must detach the 10 and the 15
    // from the children, while the 5 stays the same object.
    EXPECT_EQ(caliper->childCount(), withNumbers - 2);
}

TEST_F(ScaleCaliperTest, CalibrationCaliperDrawsNoScale)
{
    const auto caliper = makeCaliper(ScaleCaliper::calibrationKind);
    caliper->setStartPoint(Vector2(0, 0), false);
    caliper->setEndPoint(Vector2(30, 0), true);
    update(*caliper);
    EXPECT_EQ(caliper->tickCount(), 0);
    EXPECT_TRUE(caliper->tickLabels().empty());
    // These are the children made by initialize; no number labels have been added to them.
    EXPECT_EQ(caliper->childCount(), 5u);
}

// The band lies (offset + brush radius) points off the segment, on the side of the move handle and the
// add button, which sit 104 points off its middle.
TEST_F(ScaleCaliperTest, BandAndButtonFollowTheSegment)
{
    struct Case
    {
        int kind;
        float bandPoints;
    };
    for (const Case &c :
        { Case { ScaleCaliper::calibrationKind, 65.0f }, Case { ScaleCaliper::measuringKind, 55.0f } }) {
        SCOPED_TRACE(c.kind);
        const auto caliper = makeCaliper(c.kind);
        caliper->setStartPoint(Vector2(0, 0), false);
        caliper->setEndPoint(Vector2(0, 100), true);
        const float zoom = 0.5f;
        update(*caliper, zoom);
        // At content scale 2 and zoom 0.5 one point is one unit. The band is therefore expected at
        // x = -65 or -55, running from y = -1 to 101 because it reaches 2 x 0.5 units past each
        // handle, and the button at (-104, 50).
        const float unit = context->contentScaleFactor * zoom;
        // The segment points down; its normal points to negative x.
        ASSERT_EQ(caliper->m_path.size(), 2u);
        EXPECT_TRUE(near(caliper->m_path[0], Vector2(-c.bandPoints * unit, -2 * zoom), 1e-3f));
        EXPECT_TRUE(near(caliper->m_path[1], Vector2(-c.bandPoints * unit, 100 + 2 * zoom), 1e-3f));
        EXPECT_TRUE(near(caliper->addButton()->position(), Vector2(-104 * unit, 50), 1e-3f));
        EXPECT_TRUE(near(caliper->moveHandle()->position(), Vector2(-104 * unit, 50), 1e-3f));
        // The move handle is kept in step with the button's place even while it is inactive.
        EXPECT_FALSE(caliper->moveHandle()->isActive());
    }
}

TEST_F(ScaleCaliperTest, DraggingTheBandMovesBothHandles)
{
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    caliper->setStartPoint(Vector2(0, 0), false);
    caliper->setEndPoint(Vector2(50, 0), true);
    QSignalSpy moved(caliper.get(), &ScaleCaliper::handlesMoved);
    // Takes scene coordinates and converts them to view coordinates, so the expected shifts below
    // can be read directly in scene units. Id 3 stands for the finger that starts the drag.
    const auto at = [this](const Vector2 &scenePoint) {
        TouchPoint point;
        point.id = 3;
        point.position = panel->view.sceneToView(scenePoint);
        point.drawContext = context;
        return point;
    };
    EXPECT_TRUE(caliper->touchPressEvent(at(Vector2(20, 20)), nullptr));
    TouchPoint other = at(Vector2(90, 90));
    other.id = 4;
    // The drag belongs to the finger that pressed, so a move with another id is refused and must
    // not shift the handles.
    EXPECT_FALSE(caliper->touchMoveEvent(other, nullptr));
    EXPECT_TRUE(caliper->touchMoveEvent(at(Vector2(25, 10)), nullptr));
    // The shift is the finger's travel from its press point: (20, 20) to (25, 10) is (5, -10),
    // added to both ends so that the length stays 50.
    EXPECT_TRUE(near(caliper->startPoint(), Vector2(5, -10)));
    EXPECT_TRUE(near(caliper->endPoint(), Vector2(55, -10)));
    // The number of signals is left open; the last one has to carry the final places.
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_TRUE(near(toVector(moved.back().at(0)), Vector2(5, -10)));
    EXPECT_TRUE(near(toVector(moved.back().at(1)), Vector2(55, -10)));
    EXPECT_TRUE(caliper->touchReleaseEvent(at(Vector2(25, 10)), nullptr));
    // The release ended the drag, so the same finger moving again is refused.
    EXPECT_FALSE(caliper->touchMoveEvent(at(Vector2(40, 10)), nullptr));

    const auto mouse = [this](const Vector2 &scenePoint, int button) {
        MouseInputData data;
        data.position = panel->view.sceneToView(scenePoint);
        data.button = button;
        data.drawContext = context;
        return std::make_shared<MouseInputEvent>(data);
    };
    // A press with button 2 starts no drag, so the move after it is refused as well and the ends
    // stay put.
    EXPECT_FALSE(caliper->mousePressEvent(mouse(Vector2(0, 0), 2), nullptr));
    EXPECT_FALSE(caliper->mouseMoveEvent(mouse(Vector2(10, 0), 2), nullptr));
    EXPECT_TRUE(near(caliper->startPoint(), Vector2(5, -10)));
    EXPECT_TRUE(caliper->mousePressEvent(mouse(Vector2(0, 0), 1), nullptr));
    EXPECT_TRUE(caliper->mouseMoveEvent(mouse(Vector2(0, 10), 1), nullptr));
    // The travel (0, 10) is added to the place left by the touch drag, taking the start from (5,
    // -10) to (5, 0).
    EXPECT_TRUE(near(caliper->startPoint(), Vector2(5, 0)));
    EXPECT_TRUE(near(caliper->endPoint(), Vector2(55, 0)));
}

TEST_F(ScaleCaliperTest, ASavedSceneLeavesTheCaliperOut)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<Layer> measures = scene->activeContentLayer()->measuresLayer();
    // Cleared before the caliper is added, so a dirty flag seen afterwards can only come from
    // adding it.
    scene->activeContentLayer()->clearDirty();
    measures->clearDirty();
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    measures->addChild(caliper);
    // Confirms that the search finds the caliper in the live tree; without this, its absence after
    // loading would prove nothing.
    EXPECT_TRUE(holdsType(scene->activeContentLayer(), ElementType::ScaleCaliper));
    // An instrument is no change of the design.
    EXPECT_FALSE(measures->isDirty());

    std::stringstream stored;
    ASSERT_TRUE(saveSceneJson(scene, stored));
    const std::shared_ptr<Scene> loaded = loadSceneJson(stored);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->contentLayerCount(), 1);
    EXPECT_FALSE(holdsType(loaded->contentLayerAt(0), ElementType::ScaleCaliper));
    // The layer that held the caliper must survive the round trip, so leaving out the instrument
    // does not drop its parent.
    EXPECT_TRUE(loaded->contentLayerAt(0)->measuresLayer());
}

// The add button turns the segment into a ruler through one undo step; the caliper stays drawn last.
TEST_F(ScaleCaliperTest, AddButtonMakesAnUndoableRulerBelowTheCaliper)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<Layer> measures = scene->activeMeasuresLayer();
    const auto caliper = makeCaliper(ScaleCaliper::measuringKind);
    caliper->setStartPoint(Vector2(10, 20), false);
    caliper->setEndPoint(Vector2(70, 20), true);
    measures->addChild(caliper);

    // Emits the button's signal instead of calling addDimension, so the connection between the two
    // is tested as well.
    emit caliper->addButton()->pressed();
    // The caliper itself was added directly to the layer without a command, so the single undo
    // step is the ruler's.
    ASSERT_EQ(scene->undoStack()->count(), 1);
    ASSERT_EQ(measures->childCount(), 2u);
    // The ruler must come before the caliper in the child list. If the order were reversed, the
    // cast would give null and the next assertion would stop the test.
    const auto ruler = std::dynamic_pointer_cast<RulerDimension>(measures->children().front());
    ASSERT_TRUE(ruler);
    EXPECT_EQ(ruler->startPoint(), Vector2(10, 20));
    EXPECT_EQ(ruler->endPoint(), Vector2(70, 20));
    EXPECT_EQ(measures->children().back(), caliper);
    EXPECT_EQ(caliper->scene(), scene.get());
    EXPECT_TRUE(near(caliper->startPoint(), Vector2(10, 20)));

    scene->undoStack()->undo();
    EXPECT_EQ(measures->children(), (std::vector<std::shared_ptr<SceneElement>> { caliper }));
    scene->undoStack()->redo();
    EXPECT_EQ(measures->childCount(), 2u);
    // Compared by pointer: redo has to bring back the same ruler object, not an equal copy, and
    // attach it to the layer again.
    EXPECT_NE(std::find(measures->children().begin(), measures->children().end(), ruler), measures->children().end());
    EXPECT_EQ(ruler->parentElement(), measures);
}

TEST_F(ScaleCaliperTest, AddingOutsideASceneDoesNothing)
{
    const auto alone = makeCaliper(ScaleCaliper::measuringKind);
    alone->addDimension();
    EXPECT_EQ(alone->childCount(), 5u);

    // In a scene's tree but without a parent of its own: nothing to put a ruler beside.
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const auto unparented = makeCaliper(ScaleCaliper::measuringKind);
    // Gives the caliper a scene pointer without adding it to a layer, which separates having a
    // scene from having a parent.
    unparented->setScene(scene.get(), false);
    unparented->addDimension();
    EXPECT_EQ(scene->undoStack()->count(), 0);
    EXPECT_TRUE(scene->activeMeasuresLayer()->children().empty());
}

// The measuring caliper reads its length, at the same size on screen at any zoom, beside the middle of its
// scale; the calibration caliper's length is the one typed into its page, so it shows none of its own.
TEST_F(ScaleCaliperTest, TheMeasuringCaliperShowsItsLengthAtAnyZoom)
{
    for (const int kind : { ScaleCaliper::measuringKind, ScaleCaliper::calibrationKind }) {
        SCOPED_TRACE(kind);
        const auto caliper = makeCaliper(kind);
        caliper->setScaleFactor(0.1);
        caliper->setStartPoint(Vector2(0, 0), false);
        caliper->setEndPoint(Vector2(85, 0), true);
        // The same caliper is updated at successive zooms, so the label's scale must be set from
        // the current zoom and not multiplied onto the previous one.
        for (const float zoom : { 0.5f, 1.0f, 4.0f }) {
            SCOPED_TRACE(zoom);
            update(*caliper, zoom);
            const std::shared_ptr<BasicTextVersioned> label = caliper->lengthLabel();
            if (kind == ScaleCaliper::calibrationKind) {
                EXPECT_FALSE(label->isActive());
                continue;
            }
            EXPECT_TRUE(label->isActive());
            EXPECT_EQ(std::string(label->text()), "8.50mm");
            // The scale grows with the zoom value because a point covers 2 x zoom units: 1.5 x
            // zoom / (2 x zoom) is 0.75 at any zoom, which keeps the size on screen constant.
            EXPECT_NEAR(label->scale().x, 1.5f * zoom, 1e-5f);
            // Beside the middle of the segment, off its line.
            EXPECT_NEAR(label->position().x, 42.5f, 1e-3f);
            // Only the distance from the line is required here; the side and the exact gap are
            // left open.
            EXPECT_GT(std::fabs(label->position().y), 0.0f);
        }
    }
}
