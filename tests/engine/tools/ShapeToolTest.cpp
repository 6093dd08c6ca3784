/*
 * Drives the shape tool through its context actions and through pointer gestures, then checks the
 * strokes, the undo stack and the active tool that come out. A finished line, rectangle or curve
 * hands over to the selection tool, so the helpers activate the shape tool again before they
 * trigger an action. The table tests that draw call restart for each case, because they expect
 * exactly one stroke and, where they check it, one undo entry. The action test does the opposite:
 * its steps run on one tool and build on each other.
 */
#include "DrawingToolTestFixture.h"

#include "layers/DesignLayer.h"
#include "strokes/Stroke.h"
#include "tools/ShapeTool.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace LibVellox;

// The shape tool of the manager, active, its actions built.
class ShapeToolTest : public DrawingToolTest
{
protected:
    void SetUp() override
    {
        DrawingToolTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so its failure, or
        // a skip, has to be checked here before tools is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        shapes = std::dynamic_pointer_cast<ShapeTool>(tools->toolAt(ToolManager::ShapeToolIndex));
        ASSERT_TRUE(shapes);
        // The tests below index five-element tables by action, so another count has to stop the
        // test here rather than read past them.
        ASSERT_EQ(shapes->contextActions().size(), 5u);
    }

    int toolIndex() const override { return ToolManager::ShapeToolIndex; }

    // Activates the tool first, since a completed shape may have left the selection tool active.
    // The result of the trigger is dropped, so an index past the list would go unnoticed here.
    void choose(unsigned action)
    {
        tools->setActiveTool(ToolManager::ShapeToolIndex);
        shapes->contextActionTriggered(action);
    }

    // Lines, with the angle snap on or off (its action flips it).
    void chooseLine(bool snap)
    {
        // Lines come first because the snap action is enabled only while lines are chosen. The
        // action flips the state, so it is triggered only when the state differs; triggering it
        // regardless would turn a wanted snap off.
        choose(ShapeTool::Line);
        if (shapes->angleSnap() != snap)
            choose(ShapeTool::angleSnapAction);
        ASSERT_EQ(shapes->angleSnap(), snap);
    }

    std::shared_ptr<ShapeTool> shapes;
};

TEST_F(ShapeToolTest, ActionsChooseTheShapeAndTheAngleSnapFollowsLines)
{
    EXPECT_EQ(shapes->type(), AbstractTool::brushType);
    EXPECT_EQ(shapes->name(), QStringLiteral("Shape"));
    EXPECT_FALSE(shapes->closesStrokes());
    const auto &actions = shapes->contextActions();
    const char *const icons[] = { "AngleSnap", "Curve", "Line", "Rectangle", "Free_curve" };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->iconName(), QString::fromLatin1(icons[i]));
        EXPECT_TRUE(actions[i]->isToggleable());
        // The snap at index 0 stands outside the exclusive group, so it can be on together with
        // Line, while the four shapes in group 1 release one another.
        EXPECT_EQ(actions[i]->exclusiveGroup(), i == 0 ? -1 : 1);
    }

    struct Step
    {
        unsigned trigger;
        // Indexed like the actions: snap, curve, line, rectangle, free curve.
        std::array<bool, 5> toggled;
        bool snapEnabled;
        const char *icon;
        bool freehand;
    };
    // The order of the rows matters, as each starts from the state the row before it left. Leaving
    // lines with the snap on, for example, must clear it, which shows only because the row before
    // switched it on.
    const Step steps[] = {
        { ShapeTool::Line, { false, false, true, false, false }, true, "ContextActions/Line", false },
        { ShapeTool::angleSnapAction, { true, false, true, false, false }, true, "ContextActions/Line", false },
        { ShapeTool::FreeCurve, { false, false, false, false, true }, false, "ContextActions/Free_curve", true },
        { ShapeTool::Line, { false, false, true, false, false }, true, "ContextActions/Line", false },
        { ShapeTool::angleSnapAction, { true, false, true, false, false }, true, "ContextActions/Line", false },
        { ShapeTool::Curve, { false, true, false, false, false }, false, "ContextActions/Curve", false },
        // Back to lines: the snap is offered again, but off.
        { ShapeTool::Line, { false, false, true, false, false }, true, "ContextActions/Line", false },
        { ShapeTool::Rectangle, { false, false, false, true, false }, false, "ContextActions/Rectangle", false },
        // Past the list: nothing changes.
        { 5, { false, false, false, true, false }, false, "ContextActions/Rectangle", false },
    };
    QSignalSpy icon(shapes.get(), &AbstractTool::iconNameChanged);
    int iconChanges = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.trigger);
        EXPECT_EQ(shapes->contextActionTriggered(step.trigger), step.trigger < actions.size());
        for (std::size_t i = 0; i < actions.size(); ++i)
            EXPECT_EQ(actions[i]->isToggled(), step.toggled[i]) << "action " << i;
        EXPECT_EQ(actions[ShapeTool::angleSnapAction]->isEnabled(), step.snapEnabled);
        EXPECT_EQ(shapes->angleSnap(), step.toggled[ShapeTool::angleSnapAction]);
        EXPECT_EQ(shapes->iconName(), QString::fromLatin1(step.icon));
        EXPECT_EQ(shapes->isFreehandMode(), step.freehand);
        // Adds one for the shape actions 1 to 4 and nothing for the snap (0) or the index past the
        // list (5). Over the nine steps that makes six changes. Another action placed between
        // Curve and FreeCurve would be counted as well.
        iconChanges += step.trigger >= ShapeTool::Curve && step.trigger <= ShapeTool::FreeCurve;
        EXPECT_EQ(icon.count(), iconChanges);
    }
}

TEST_F(ShapeToolTest, AngleSnapTurnsTheLineToMultiplesOfFifteenDegrees)
{
    struct Case
    {
        const char *name;
        bool snap;
        Vector2 pointer;
        Vector2 end;
    };
    // The snap keeps the length and changes only the direction: (10, 3) is 10.4403 long, and at 15
    // degrees that gives (10.0846, 2.7022). The expected angle is not always the nearest multiple:
    // 73.3 goes to 60, and -178.3 to -165 although 178.3 goes to 180.
    const Case cases[] = {
        { "16.7 degrees snaps to 15", true, { 10, 3 }, { 10.0846f, 2.7022f } },
        { "-16.7 degrees snaps to -15", true, { 10, -3 }, { 10.0846f, -2.7022f } },
        { "straight down stays", true, { 0, 10 }, { 0, 10 } },
        { "73.3 degrees snaps to 60", true, { 3, 10 }, { 5.2202f, 9.0416f } },
        { "near 180 snaps to 180", true, { -10, 0.3f }, { -10.0045f, 0 } },
        { "near -180 snaps to -165", true, { -10, -0.3f }, { -9.6636f, -2.5894f } },
        { "without the snap the pointer rules", false, { 10, 3 }, { 10, 3 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        chooseLine(c.snap);
        press({ 0, 0 });
        // The first move lays the end down as it is; the snap holds from the second on.
        moveTo({ 5, 5 });
        moveTo(c.pointer);
        // Released at the raw pointer, not at the snapped end, so the check below also shows that
        // the release does not move the end back.
        release(c.pointer);
        ASSERT_EQ(strokes().size(), 1u);
        expectPoints(pointsOf(*strokes().front()), { { 0, 0 }, c.end });
    }
}

TEST_F(ShapeToolTest, LinesCompleteWithTheirSecondPoint)
{
    struct Case
    {
        const char *name;
        bool snap;
        // One inner list is one press, its moves and a release at its last point; a single point
        // is therefore a plain click.
        std::vector<std::vector<Vector2>> gestures;
        std::vector<Vector2> line;
    };
    const Case cases[] = {
        { "one drag", false, { { { 0, 0 }, { 20, 10 } } }, { { 0, 0 }, { 20, 10 } } },
        { "two clicks", false, { { { 0, 0 } }, { { 30, 0 } } }, { { 0, 0 }, { 30, 0 } } },
        // The first move is not snapped even with the snap on.
        { "one move with the snap on", true, { { { 0, 0 }, { 10, 3 } } }, { { 0, 0 }, { 10, 3 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        chooseLine(c.snap);
        for (std::size_t g = 0; g < c.gestures.size(); ++g) {
            const std::vector<Vector2> &gesture = c.gestures[g];
            press(gesture.front());
            for (std::size_t i = 1; i < gesture.size(); ++i)
                moveTo(gesture[i]);
            release(gesture.back());
            // With two clicks the first release must leave the shape tool active to wait for the
            // second point; only the last release hands over.
            const bool last = g + 1 == c.gestures.size();
            EXPECT_EQ(tools->activeToolIndex(), last ? ToolManager::SelectToolIndex : ToolManager::ShapeToolIndex);
        }
        ASSERT_EQ(strokes().size(), 1u);
        expectPoints(pointsOf(*strokes().front()), c.line);
        EXPECT_FALSE(strokes().front()->m_path.isClosed());
        // Both clicks of a line share one entry, so a single undo takes the whole line away.
        EXPECT_EQ(stack().count(), 1);
        stack().undo();
        EXPECT_TRUE(strokes().empty());
    }
}

TEST_F(ShapeToolTest, ARectangleDragIsOneClosedPolylineStep)
{
    choose(ShapeTool::Rectangle);
    drag({ { 0, 0 }, { 2, 1 }, { 4, 3 } });
    ASSERT_EQ(strokes().size(), 1u);
    // Only the press and the last position count: (2, 1) leaves no trace. The start is repeated as
    // the fifth point to close the outline.
    expectPoints(pointsOf(*strokes().front()), { { 0, 0 }, { 0, 3 }, { 4, 3 }, { 4, 0 }, { 0, 0 } });
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::SelectToolIndex);
    EXPECT_EQ(stack().count(), 1);
    stack().undo();
    EXPECT_TRUE(strokes().empty());
}

TEST_F(ShapeToolTest, LeavingTheToolMidShapeLeavesNoMacroOpen)
{
    struct Case
    {
        const char *name;
        unsigned shape;
        // These clicks are complete, while the press in pressAndMoves is never released, so the
        // tool is left in the middle of a gesture.
        std::vector<Vector2> clicksBefore;
        std::vector<Vector2> pressAndMoves;
    };
    const Case cases[] = {
        { "a line's first press", ShapeTool::Line, {}, { { 0, 0 } } },
        { "a line's second press", ShapeTool::Line, { { 0, 0 } }, { { 30, 0 } } },
        { "a rectangle being dragged", ShapeTool::Rectangle, {}, { { 0, 0 }, { 4, 3 } } },
        { "a curve's next point", ShapeTool::Curve, { { 0, 0 }, { 40, 0 } }, { { 20, 30 }, { 22, 30 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        choose(c.shape);
        for (const Vector2 &point : c.clicksBefore)
            click(point);
        press(c.pressAndMoves.front());
        for (std::size_t i = 1; i < c.pressAndMoves.size(); ++i)
            moveTo(c.pressAndMoves[i]);
        tools->setActiveTool(ToolManager::SelectToolIndex);

        // The unfinished shape is kept as a stroke rather than dropped, and it has to be one
        // closed entry that a single undo removes.
        ASSERT_EQ(strokes().size(), 1u);
        EXPECT_EQ(stack().count(), 1);
        expectHistoryClosed();
        stack().undo();
        EXPECT_TRUE(strokes().empty());
    }
}

TEST_F(ShapeToolTest, CurvesAndSketchesAreTheBrushToolsDrawing)
{
    // A curve stays open after its accept button; the shape tool hands over to the selection tool.
    choose(ShapeTool::Curve);
    // Unlike a line, a curve is not done at its second point; it takes further clicks until accept
    // ends it.
    clicks({ { 0, 0 }, { 40, 0 }, { 20, 30 } });
    accept();
    ASSERT_EQ(strokes().size(), 1u);
    EXPECT_FALSE(strokes().front()->m_path.isClosed());
    EXPECT_EQ(strokes().front()->m_path.size(), 3u);
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::SelectToolIndex);

    restart();
    choose(ShapeTool::FreeCurve);
    // Each freehand drag is a stroke and an undo entry of its own, and the tool stays active, so
    // the second drag needs no new choice.
    drag({ { 0, 0 }, { 10, 0 }, { 20, 5 } });
    drag({ { 0, 30 }, { 10, 30 }, { 20, 40 } });
    EXPECT_EQ(strokes().size(), 2u);
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(tools->activeToolIndex(), ToolManager::ShapeToolIndex);
}
