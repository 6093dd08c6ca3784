/*
 * Drives the drawing tool in the manager's tooth slot with mouse and touch records, and checks
 * what each gesture leaves in three places: the strokes of the design layer, the edit manipulator
 * on the content layer and the entries of the undo stack. Clicks add points to one open stroke,
 * which stays under way until it is accepted, cancelled or left for another tool, while in
 * freehand mode a drag makes a stroke by itself. Scene, stack and tool live for a whole test, so
 * the table-driven tests call restart() to keep one row from affecting the next. Tests that read
 * positions or pick something new run a scene update first.
 */
#include "DrawingToolTestFixture.h"

#include "input/EngineEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Stroke.h"
#include "tools/BrushTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

using namespace LibVellox;

namespace {
// Passed to the mouse helpers in place of their default 1, the left button.
constexpr int rightButton = 2;
} // namespace

// The tooth tool of the manager, active.
class BrushToolTest : public DrawingToolTest
{
protected:
    void SetUp() override
    {
        DrawingToolTest::SetUp();
        // A failed assertion or a skip in the base SetUp ends only that function, so this one has
        // to stop by itself before it uses the tool manager.
        if (HasFatalFailure() || IsSkipped())
            return;
        // The cast gives null if the slot holds a tool of another type, and the assertion below
        // then ends the setup.
        brush = std::dynamic_pointer_cast<BrushTool>(tools->toolAt(ToolManager::ToothToolIndex));
        ASSERT_TRUE(brush);
    }

    int toolIndex() const override { return ToolManager::ToothToolIndex; }

    std::shared_ptr<BrushTool> brush;
};

TEST_F(BrushToolTest, ThreeClicksAndAcceptCloseAToothOutlineInOneStep)
{
    EXPECT_EQ(brush->name(), QStringLiteral("Tooth"));
    EXPECT_EQ(brush->iconName(), QStringLiteral("DrawTooth"));
    EXPECT_TRUE(brush->closesStrokes());
    QSignalSpy closed(brush.get(), &BrushTool::closedStrokeCreated);

    // Two points are not an outline yet: accepting them changes nothing.
    clicks({ { 0, 0 }, { 40, 0 } });
    accept();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::ToothToolIndex);

    click({ 20, 30 });
    ASSERT_EQ(strokes().size(), 1u);
    // This pointer keeps the stroke at hand for the checks after accept(), when the tool has
    // already been left.
    const std::shared_ptr<Stroke> stroke = strokes().front();
    expectPoints(pointsOf(*stroke), { { 0, 0 }, { 40, 0 }, { 20, 30 } });
    EXPECT_EQ(manipulator()->handles().size(), 3u);
    accept();

    EXPECT_TRUE(stroke->m_path.isClosed());
    EXPECT_EQ(stroke->templateBasePath(), ":/SimulationMaterials/LMX-Anteriores");
    ASSERT_EQ(closed.count(), 1);
    // The first argument of the first emission is the element id of the stroke that was closed.
    EXPECT_EQ(closed.front().front().toUInt(), stroke->elementId());
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::SelectToolIndex);
    EXPECT_FALSE(manipulator());
    // Three clicks and the closing share a single entry, which is why one undo below removes the
    // whole stroke instead of its last point.
    EXPECT_EQ(stack().count(), 1);

    stack().undo();
    EXPECT_TRUE(strokes().empty());
}

TEST_F(BrushToolTest, AClickOnTheOutlineInsertsIntoTheNearestSegment)
{
    // A start outline, the place clicked, and the index at which the new point must then stand.
    struct Case
    {
        const char *name;
        std::vector<Vector2> outline;
        Vector2 at;
        std::size_t index;
    };
    // In the first row (100, 0) lies between indexes 2 and 3, so it becomes index 3. In the second
    // the outline runs from 0 to 60 and back to 20, so (40, 0) is on both segments and the first
    // one wins, giving index 1. In the third the point is away from every segment and goes to the
    // end, index 3.
    const Case cases[] = {
        { "between points 2 and 3", { { 0, 0 }, { 40, 0 }, { 80, 0 }, { 120, 0 } }, { 100, 0 }, 3 },
        { "a tie takes the earlier segment", { { 0, 0 }, { 60, 0 }, { 20, 0 } }, { 40, 0 }, 1 },
        { "off the outline it appends", { { 0, 0 }, { 40, 0 }, { 40, 40 } }, { -50, -50 }, 3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first click starts the outline; the rest of it is laid down directly.
        click(c.outline.front());
        const std::shared_ptr<Stroke> stroke = brush->currentStroke();
        ASSERT_TRUE(stroke);
        // The remaining points go straight into the stroke because a click could land on a segment
        // that is already there: in the tie row (20, 0) lies on the segment from 0 to 60 and would
        // be inserted instead of appended. Index 0 is skipped, as the click above placed it.
        for (std::size_t i = 1; i < c.outline.size(); ++i)
            stroke->insertPoint(std::uint32_t(i), c.outline[i]);
        // Picks see what the last frame prepared.
        scene->Update(context.get(), panel);

        click(c.at);
        std::vector<Vector2> expected = c.outline;
        expected.insert(expected.begin() + std::ptrdiff_t(c.index), c.at);
        expectPoints(pointsOf(*stroke), expected);
        // The manipulator has to gain a handle along with the point.
        EXPECT_EQ(manipulator()->handles().size(), expected.size());
        restart();
    }
}

TEST_F(BrushToolTest, AHandleTapDeletesItsPointAndAHandleDragMovesIt)
{
    // The pointer list holds the press, then the moves; the release comes at its last position.
    // The outline is what must remain afterwards.
    struct Case
    {
        const char *name;
        std::vector<Vector2> pointer;
        std::vector<Vector2> outline;
    };
    // Both rows press on the middle point (40, 0). Without a move that point disappears and two
    // remain; with moves ending at (45, 5) all three remain and the middle one stands at (45, 5).
    const Case cases[] = {
        { "tap", { { 40, 0 } }, { { 0, 0 }, { 40, 40 } } },
        { "drag", { { 40, 0 }, { 43, 2 }, { 45, 5 } }, { { 0, 0 }, { 45, 5 }, { 40, 40 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clicks({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
        const std::shared_ptr<Stroke> stroke = brush->currentStroke();
        ASSERT_TRUE(stroke);
        press(c.pointer.front());
        // A list of one position runs this loop zero times, so press and release meet at the same
        // place and make a tap.
        for (std::size_t i = 1; i < c.pointer.size(); ++i)
            moveTo(c.pointer[i]);
        release(c.pointer.back());
        expectPoints(pointsOf(*stroke), c.outline);
        EXPECT_EQ(manipulator()->handles().size(), c.outline.size());
        restart();
    }
}

TEST_F(BrushToolTest, UnderTheLoupeThePointFollowsSlower)
{
    // The factor is the share of the pointer's movement that the point makes at the given zoom.
    struct Case
    {
        float zoom;
        float factor;
    };
    for (const Case &c : { Case { 1.0f, 0.5f }, Case { 0.2f, 0.25f } }) {
        SCOPED_TRACE(c.zoom);
        panel->view.zoom = c.zoom;
        clicks({ { 0, 0 }, { 10, 0 } });
        press({ 0, 10 });
        // The magnifier opens while the button is down, so the move that follows is already
        // slowed.
        tools->showMagnifier({ 0, 10 });
        ASSERT_TRUE(magnifierOpen);
        moveTo({ 8, 10 });
        release({ 8, 10 });
        EXPECT_FALSE(magnifierOpen);
        // The pointer travels 8 to the right, so the last point ends at x = 8 * 0.5 = 4 at zoom 1
        // and at 8 * 0.25 = 2 at zoom 0.2. Its y stays 10 because the pointer does not move that
        // way.
        expectPoints({ pointsOf(*brush->currentStroke()).back() }, { { 8 * c.factor, 10 } });
        restart();
    }
}

TEST_F(BrushToolTest, LeavingTheToolMidOutlineKeepsTheOpenStrokeAsOneStep)
{
    clicks({ { 0, 0 }, { 40, 0 } });
    tools->setActiveTool(ToolManager::SelectToolIndex);
    ASSERT_EQ(strokes().size(), 1u);
    EXPECT_FALSE(strokes().front()->m_path.isClosed());
    EXPECT_EQ(strokes().front()->m_path.size(), 2u);
    EXPECT_FALSE(manipulator());
    // Switching tools ends the step as well: both clicks are undone together below.
    EXPECT_EQ(stack().count(), 1);
    stack().undo();
    EXPECT_TRUE(strokes().empty());

    // The next outline is a new one.
    tools->setActiveTool(ToolManager::ToothToolIndex);
    click({ 5, 5 });
    EXPECT_EQ(strokes().size(), 1u);
    // The count is 1 and not 2, because the new outline's step replaces the one undone above.
    EXPECT_EQ(stack().count(), 1);
}

TEST_F(BrushToolTest, LeavingTheToolMidPressClosesEveryMacroItOpened)
{
    // The last field is the number of points the stroke must hold once the tool has gone.
    struct Case
    {
        const char *name;
        bool freehand;
        std::vector<Vector2> clicksBefore;
        // The press that is under way when the tool goes, and a move of it.
        Vector2 press;
        std::vector<Vector2> moves;
        std::size_t points;
    };
    // A press counts as soon as it is down: the first row ends with 1 point, the next two with 2 +
    // 1 = 3, whether the press lies off the outline or on its segment. The freehand row visits
    // three positions and ends with 2 points.
    const Case cases[] = {
        { "the first press of an outline", false, {}, { 0, 0 }, {}, 1 },
        { "a press that adds a point", false, { { 0, 0 }, { 40, 0 } }, { 40, 40 }, { { 42, 40 } }, 3 },
        { "a press on the outline", false, { { 0, 0 }, { 40, 0 } }, { 20, 0 }, {}, 3 },
        { "a freehand drag", true, {}, { 0, 0 }, { { 10, 0 }, { 20, 5 } }, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left the selection tool active, so the restart comes first and brings
        // the tooth tool back before the mode is set.
        restart();
        brush->setDrawMode(c.freehand ? BrushTool::freehandMode : BrushTool::pointPlacementMode);
        for (const Vector2 &point : c.clicksBefore)
            click(point);
        press(c.press);
        for (const Vector2 &point : c.moves)
            moveTo(point);
        // No release is sent before the switch, so the tool itself has to finish the step it began
        // at the press.
        tools->setActiveTool(ToolManager::SelectToolIndex);

        ASSERT_EQ(strokes().size(), 1u);
        EXPECT_EQ(strokes().front()->m_path.size(), c.points);
        EXPECT_EQ(stack().count(), 1);
        // This check pushes a command of its own and undoes it again, so the count is tested
        // before it and the undo below still reaches the outline.
        expectHistoryClosed();
        // The outline so far is one step.
        stack().undo();
        EXPECT_TRUE(strokes().empty());
        brush->setDrawMode(BrushTool::pointPlacementMode);
    }
}

TEST_F(BrushToolTest, FreehandStrokesAreOneStepEach)
{
    brush->setDrawMode(BrushTool::freehandMode);
    // In this mode a press and release without a move leaves no stroke behind.
    click({ 0, 0 });
    EXPECT_TRUE(strokes().empty());

    drag({ { 0, 0 }, { 10, 0 }, { 20, 5 } });
    drag({ { 0, 30 }, { 10, 30 }, { 20, 40 } });
    ASSERT_EQ(strokes().size(), 2u);
    EXPECT_FALSE(manipulator());
    EXPECT_EQ(stack().count(), 2);
    // Nothing stays under way between drags, unlike in point placement, where the next click would
    // continue the same stroke.
    EXPECT_FALSE(brush->currentStroke());
    stack().undo();
    EXPECT_EQ(strokes().size(), 1u);
}

TEST_F(BrushToolTest, WhatDrawsNothing)
{
    // Another mouse button.
    click({ 0, 0 }, rightButton);
    EXPECT_TRUE(strokes().empty());

    // An active design layer index past the list.
    content->addDesignLayer();
    const std::shared_ptr<DesignLayer> second = content->designLayers().back();
    // The layer just added is taken out again, which leaves the active index pointing at a place
    // that no longer exists.
    content->removeChild(second);
    click({ 0, 0 });
    EXPECT_TRUE(strokes().empty());
    EXPECT_EQ(stack().count(), 0);
    // Resetting with no stroke under way must not leave an empty entry in the history.
    brush->reset();
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(BrushToolTest, ACancelledTouchTakesItsPointBackAndKeepsTheSavedMark)
{
    clicks({ { 0, 0 }, { 40, 0 } });
    // Remembered before the touch, to show that taking the point back does not move the saved
    // mark.
    const int cleanIndex = stack().cleanIndex();
    // The press alone already adds the third point, and the cancel that takes it back carries the
    // same touch id, 3.
    send(touch({ touchPoint(3, InputKind::Press, { 40, 40 }) }));
    ASSERT_EQ(pointsOf(*brush->currentStroke()).size(), 3u);
    send(touch({ touchPoint(3, InputKind::Cancel, { 40, 40 }) }));
    expectPoints(pointsOf(*brush->currentStroke()), { { 0, 0 }, { 40, 0 } });
    EXPECT_EQ(stack().cleanIndex(), cleanIndex);
    // The cancelled point is gone for good: a redo does not bring it back.
    EXPECT_FALSE(stack().canRedo());
    // Called although nothing can be redone, to show that the outline stays at two points.
    stack().redo();
    expectPoints(pointsOf(*brush->currentStroke()), { { 0, 0 }, { 40, 0 } });

    // The tool follows the next touch again.
    send(touch({ touchPoint(4, InputKind::Press, { 20, 30 }) }));
    send(touch({ touchPoint(4, InputKind::Release, { 20, 30 }) }));
    expectPoints(pointsOf(*brush->currentStroke()), { { 0, 0 }, { 40, 0 }, { 20, 30 } });
}

TEST_F(BrushToolTest, TheAcceptButtonWaitsForTheThirdPointAndAClickWhereItWillBePlacesAPoint)
{
    clicks({ { 0, 0 }, { 40, 0 } });
    // The button's position is read below, so a frame has to lay out the manipulator first.
    scene->Update(context.get(), panel);
    ASSERT_TRUE(manipulator() && manipulator()->acceptButton());
    EXPECT_FALSE(manipulator()->acceptButton()->isActive()) << "two points cannot be closed";
    // Where the button comes later, a click now is the outline's next point, however soon it follows.
    const Vector2 buttonPlace = manipulator()->acceptButton()->position();
    click(buttonPlace);
    ASSERT_EQ(strokes().size(), 1u);
    EXPECT_EQ(pointsOf(*strokes().front()).size(), 3u);
    // The third point exists now, but the button is checked only after another frame.
    scene->Update(context.get(), panel);
    EXPECT_TRUE(manipulator()->acceptButton()->isActive());
}

TEST_F(BrushToolTest, CancellingGivesUpTheOutlineUnderWayAndTheToolStartsAfresh)
{
    EXPECT_FALSE(brush->cancelStroke()) << "nothing under way";
    clicks({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    ASSERT_EQ(strokes().size(), 1u);
    // The result tells whether there was an outline to give up; the call at the top of the test
    // returned false.
    EXPECT_TRUE(brush->cancelStroke());
    EXPECT_TRUE(strokes().empty());
    EXPECT_FALSE(manipulator());
    EXPECT_FALSE(stack().canUndo());
    // Nothing of it comes back with Redo.
    EXPECT_FALSE(stack().canRedo());
    stack().redo();
    EXPECT_TRUE(strokes().empty());
    // Cancelling keeps the tool active, whereas accepting an outline switches to the selection
    // tool.
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::ToothToolIndex);

    click({ 5, 5 });
    ASSERT_EQ(strokes().size(), 1u);
    // A single point shows that none of the three cancelled ones were carried over.
    EXPECT_EQ(pointsOf(*strokes().front()).size(), 1u);
}

TEST_F(BrushToolTest, AClickOnAnotherElementsHandlePlacesAPointAndLeavesTheHandle)
{
    // A handle of something else (a guide's, say) where the outline's next point goes.
    auto handle = std::make_shared<ControlPointVersioned>(0);
    // The handle gets an image so that it can be picked at all.
    handle->setTexture(solidTexture(Qt::red, 12, 12));
    handle->setPosition({ 60, 60 });
    content->addChild(handle);
    scene->Update(context.get(), panel);
    // Guards the test itself: a handle that took no input could not compete for the click, and the
    // checks below would prove nothing.
    ASSERT_TRUE(handle->acceptsInput());

    clicks({ { 0, 0 }, { 60, 60 } });
    ASSERT_EQ(strokes().size(), 1u);
    expectPoints(pointsOf(*strokes().front()), { { 0, 0 }, { 60, 60 } });
    EXPECT_EQ(handle->position().x, 60.0f);
    EXPECT_EQ(handle->position().y, 60.0f);
}

// However an outline under way ends, the manager says once that the person's gesture is over, and not
// before: the design page holds a change from another device until then.
TEST_F(BrushToolTest, TheManagerAnnouncesOnceThatTheOutlineUnderWayHasEnded)
{
    struct Case
    {
        const char *name;
        std::function<void()> end;
    };
    const Case cases[] {
        { "closed with its accept button", [&] { accept(); } },
        { "closed from the tool bar", [&] { brush->contextActionTriggered(0); } },
        { "given up with Escape", [&] { brush->cancelStroke(); } },
        { "left for another tool", [&] { tools->setActiveTool(ToolManager::SelectToolIndex); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Created after the restart, because a row can leave an outline under way with its last
        // click, and ending that one must not count here.
        QSignalSpy ended(tools.get(), &ToolManager::openGestureEnded);
        EXPECT_FALSE(tools->hasOpenGesture());
        press({ 0, 0 });
        EXPECT_TRUE(tools->hasOpenGesture()) << "while the first point is pressed";
        release({ 0, 0 });
        clicks({ { 40, 0 }, { 40, 40 } });
        EXPECT_TRUE(tools->hasOpenGesture()) << "between the clicks";
        EXPECT_EQ(ended.count(), 0);
        c.end();
        EXPECT_FALSE(tools->hasOpenGesture());
        EXPECT_EQ(ended.count(), 1);
        // After cancelStroke the tooth tool is still active, so this click starts another outline,
        // and a beginning must not be announced as an end.
        click({ 200, 200 });
        EXPECT_EQ(ended.count(), 1) << "a new outline has begun";
    }
}
