/*
 * Drives the add/remove-points mode of the selection tool with presses, moves and releases, then
 * checks the path, the undo stack and the manipulators. A press on the selected stroke inserts a
 * point and can go on as a drag; both together make one undo step, closed by the release or by a
 * switch of tools. On a point's handle a tap deletes the point and a drag moves it. While the mode
 * is on, the transform frame is gone and a single stroke or guide has a stroke edit manipulator
 * instead. editStroke prepares this state for most of the tests.
 */
#include "SelectTransformToolFixture.h"

#include "commands/MoveVertexCommand.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/MagnifierLoupe.h"
#include "primitives/ManipButton.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace LibVellox;

// The selection tool in the add/remove-points mode over one selected stroke.
class SelectTransformToolPointEditingTest : public SelectTransformToolTest
{
protected:
    // A wide stroke, so that taps beside its segments still hit it, selected and in the mode.
    std::shared_ptr<Stroke> editStroke(const std::vector<Vector2> &points, bool closed = false)
    {
        const auto stroke = addStroke(points);
        stroke->setBrushRadius(8.0f);
        stroke->m_path.setClosed(closed);
        // The stroke is selected before the mode is switched on, because the mode works on the
        // selection it finds.
        scene->setSelection({ stroke });
        select->setAddRemoveMode(true);
        frame();
        return stroke;
    }

    // The stroke edit manipulator in the manipulator layer.
    std::shared_ptr<StrokeEditManip> editManip() const
    {
        // The first match is returned, so a duplicate goes unnoticed here; strokeEditManipCount()
        // is the check for that.
        for (const auto &child : content->manipLayer()->children()) {
            if (auto manip = std::dynamic_pointer_cast<StrokeEditManip>(child))
                return manip;
        }
        return nullptr;
    }
};

TEST_F(SelectTransformToolPointEditingTest, ATapOnTheSelectedStrokeInsertsAfterTheNearestSegment)
{
    const std::vector<Vector2> line { { 0, 0 }, { 10, 0 }, { 20, 0 } };
    const std::vector<Vector2> square { { 0, 0 }, { 30, 0 }, { 30, 30 }, { 0, 30 } };
    const std::vector<Vector2> corner { { 0, 0 }, { 20, 0 }, { 20, 20 } };
    // The last segment's line passes nearer to the tap than the first segment, the segment itself not.
    const std::vector<Vector2> step { { 0, 0 }, { 40, 0 }, { 60, 6 }, { 100, 6 } };
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        bool closed;
        Vector2 tap;
        std::size_t index;
    };
    // In the second case the tap is 4 away from the first segment and 2 from the line y = 6
    // through the last one, but that segment begins at x = 60, so distances have to end at the
    // segment's ends. The closing segment runs from the last point to the first, so its new point
    // goes to index 4, behind the four corners. In the tie the tap is 5 away from both segments
    // and the earlier one wins.
    const std::vector<Case> cases = {
        { "beside the second segment", line, false, { 15, 1 }, 2 },
        { "in line with a later segment", step, false, { 10, 4 }, 1 },
        { "on the closing segment", square, true, { 1, 15 }, 4 },
        { "as near to two segments", corner, false, { 15, 5 }, 1 },
    };
    // Drawn four times larger, so that the point handles stay clear of the taps.
    constexpr float scale = 4.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        std::vector<Vector2> points;
        for (const Vector2 &point : c.points)
            points.push_back(point * scale);
        const Vector2 tap = c.tap * scale;
        const auto stroke = editStroke(points, c.closed);
        // The scaled taps lie up to 20 away from the line, as { 15, 5 } becomes { 60, 20 }, so the
        // radius of 8 from editStroke would be too small to hit.
        stroke->setBrushRadius(24.0f);
        frame();
        click(tap);

        std::vector<Vector2> expected = points;
        // The index is the place the new point takes, so points from there on move up by one; an
        // index equal to the size appends.
        expected.insert(expected.begin() + std::ptrdiff_t(c.index), tap);
        expectPoints(pointsOf(*stroke), expected);
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), L"Add Point");
        // Taps in the mode never change the selection.
        ASSERT_EQ(scene->selection().size(), 1u);
        EXPECT_EQ(scene->selection().front(), stroke);
        stack().undo();
        expectPoints(pointsOf(*stroke), points);
    }
}

TEST_F(SelectTransformToolPointEditingTest, TapDragAndReleaseAreOneAddPointStep)
{
    const std::vector<Vector2> points { { -40, 0 }, { 0, 0 }, { 40, 0 } };
    const auto stroke = editStroke(points);
    QSignalSpy dragged(select.get(), &SelectTransformTool::createdPointDragged);

    press({ 20, 2 });
    moveTo({ 22, 20 });
    moveTo({ 25, 30 });
    release({ 25, 30 });

    // The point was inserted at { 20, 2 } by the press and ends where the pointer was last,
    // between the same two neighbours.
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 0, 0 }, { 25, 30 }, { 40, 0 } });
    // Two moves give two signals; the inserting press and the release add none.
    EXPECT_EQ(dragged.count(), 2);
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), L"Add Point");
    stack().undo();
    expectPoints(pointsOf(*stroke), points);
    stack().redo();
    // Redo has to bring the point back at { 25, 30 }, where the drag left it, not at { 20, 2 },
    // where it was inserted.
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 0, 0 }, { 25, 30 }, { 40, 0 } });

    // The step is closed: a later edit is a step of its own.
    click({ -20, 1 });
    EXPECT_EQ(stack().count(), 2);
}

TEST_F(SelectTransformToolPointEditingTest, HandleTapsDeletePointsAndHandleDragsMoveThem)
{
    const auto stroke = editStroke({ { -40, 0 }, { 0, 0 }, { 40, 0 }, { 40, 40 } });

    // Dragged: moved, nothing deleted.
    press({ 40, 40 });
    // The press on the handle decides nothing yet: the move makes it a drag, so the release does
    // not delete the point.
    moveTo({ 50, 45 });
    release({ 50, 45 });
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 0, 0 }, { 40, 0 }, { 50, 45 } });
    ASSERT_EQ(stack().count(), 1);

    // Tapped: deleted, down to two points and no further.
    frame();
    click({ 0, 0 });
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 40, 0 }, { 50, 45 } });
    EXPECT_EQ(stack().count(), 2);
    // The path has changed, so the scene is updated before the next handle is tapped.
    frame();
    click({ 50, 45 });
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 40, 0 } });
    frame();
    click({ 40, 0 });
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 40, 0 } });
    // The tap with two points left was refused and pushed nothing: the three steps are the move
    // and the two deletions.
    EXPECT_EQ(stack().count(), 3);

    // Two undos take back the deletions and leave the earlier move in place, so the last point is
    // still at { 50, 45 }.
    stack().undo();
    stack().undo();
    expectPoints(pointsOf(*stroke), { { -40, 0 }, { 0, 0 }, { 40, 0 }, { 50, 45 } });
}

TEST_F(SelectTransformToolPointEditingTest, APointDragFollowsTheLoupeAndNeedsItsStroke)
{
    for (const bool loupe : { false, true }) {
        SCOPED_TRACE(loupe);
        restart();
        const auto stroke = editStroke({ { -40, 0 }, { 0, 0 }, { 40, 0 } });
        if (loupe)
            tools->showMagnifier({ 0, 0 });
        QSignalSpy dragged(select.get(), &SelectTransformTool::createdPointDragged);

        // The lock is held through the press and the move and let go before the checks, so it
        // cannot leak into the later drag or the next pass.
        tools->setXLocked(true);
        press({ 40, 0 });
        moveTo({ 60, 20 });
        tools->setXLocked(false);
        // Under the loupe the point follows the pointer at half its speed, less when zoomed out; the
        // X lock does not hold back a point.
        const float scale = loupe ? std::max(0.5f, panel->view.zoom) * 0.5f : 1.0f;
        // With a zoom of 1 the loupe's factor is max(0.5, 1) * 0.5 = 0.5 and the point ends at {
        // 50, 10 }; without the loupe it ends at { 60, 20 }. The lower limit of 0.5 keeps the
        // factor from falling below 0.25.
        const Vector2 expected = Vector2 { 40, 0 } + Vector2 { 20, 20 } * scale;
        expectPoints(pointsOf(*stroke), { { -40, 0 }, { 0, 0 }, expected });
        // The signal is sent for an existing point too, not just for one the same press has
        // created.
        EXPECT_EQ(dragged.count(), 1);
        if (loupe) {
            std::shared_ptr<MagnifierLoupe> magnifier;
            for (const auto &child : scene->activeContentLayerChildren()) {
                if (auto found = std::dynamic_pointer_cast<MagnifierLoupe>(child))
                    magnifier = found;
            }
            ASSERT_TRUE(magnifier);
            // The loupe looks at the point and not at the pointer, which has moved twice as far or
            // more by now.
            EXPECT_NEAR(magnifier->viewingScenePos().x, expected.x, 1e-3f);
            EXPECT_NEAR(magnifier->viewingScenePos().y, expected.y, 1e-3f);
        }
        release({ 60, 20 });
        EXPECT_EQ(stack().count(), 1);
        EXPECT_FALSE(magnifierOpen);

        // A stroke removed in the middle of a drag: the drag pushes nothing and deletes nothing.
        frame();
        press({ 0, 0 });
        // The local pointer keeps the stroke alive after its removal, so its points can still be
        // counted at the end.
        design->removeChild(stroke);
        moveTo({ 10, 10 });
        release({ 10, 10 });
        EXPECT_EQ(stack().count(), 1);
        EXPECT_EQ(dragged.count(), 1);
        EXPECT_EQ(stroke->m_path.size(), 3u);
    }
}

TEST_F(SelectTransformToolPointEditingTest, PressesOnPointHandlesComeToTheTool)
{
    editStroke({ { -40, 0 }, { 0, 0 }, { 40, 0 } });
    const auto manip = editManip();
    ASSERT_TRUE(manip && manip->moveHandle());
    // Sends the same input through the mouse filter and the touch filter and demands the same
    // answer; true means that the tool takes the input for itself.
    const auto filtered = [this](int kind, const Vector2 &at) {
        const bool byMouse = select->filterMouseEvent(mouse(kind, at));
        EXPECT_EQ(select->filterTouchEvent({ touchPoint(1, kind, at) }), byMouse);
        return byMouse;
    };
    struct Case
    {
        const char *name;
        Vector2 at;
        bool toTool;
    };
    const std::vector<Case> cases = {
        { "a point handle", { 0, 0 }, true },
        { "the move handle", manip->moveHandle()->position(), false },
        { "the stroke between its points", { 20, 0 }, false },
        { "empty canvas", { -150, -150 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filtered(InputKind::Press, c.at), c.toTool);
    }

    // A point drag keeps all its input, wherever it goes.
    press({ 0, 0 });
    EXPECT_TRUE(filtered(InputKind::Move, { -150, -150 }));
    release({ 0, 0 });
    // The same move is no longer taken after the release, so it was the drag that claimed it and
    // not the place.
    EXPECT_FALSE(filtered(InputKind::Move, { -150, -150 }));

    select->setAddRemoveMode(false);
    frame();
    EXPECT_FALSE(filtered(InputKind::Press, { 0, 0 }));
}

TEST_F(SelectTransformToolPointEditingTest, SwitchingToolsInTheMiddleOfAnInsertionClosesItsStep)
{
    const auto stroke = editStroke({ { -40, 0 }, { 0, 0 }, { 40, 0 } });
    press({ 20, 2 });
    ASSERT_EQ(stroke->m_path.size(), 4u);
    // The fourth point is in the path since the press, with no release yet, so the switch meets an
    // insertion that is still open and has to finish it.
    ASSERT_TRUE(tools->setActiveTool(ToolManager::ShapeToolIndex));
    EXPECT_FALSE(select->isAddRemoveMode());
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), L"Add Point");

    // The next command is a step of its own, not part of the insertion.
    stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->id(), 0, Vector2 { 0, 5 }));
    EXPECT_EQ(stack().count(), 2);
}

TEST_F(SelectTransformToolPointEditingTest, TheModeSwapsTheFrameForAStrokeEditManipulator)
{
    const auto outline = addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    scene->setSelection({ outline });
    // Setting the selection is enough to get a frame, with no click on the stroke.
    ASSERT_TRUE(frameManip());
    QSignalSpy modes(select.get(), &SelectTransformTool::addRemoveModeChanged);

    select->toggleAddRemMode();
    EXPECT_TRUE(select->isAddRemoveMode());
    EXPECT_FALSE(frameManip());
    auto manip = editManip();
    ASSERT_TRUE(manip);
    EXPECT_EQ(manip->strokeId(), outline->id());
    EXPECT_EQ(strokeEditManipCount(), 1);

    // A tap on empty canvas keeps the selection and starts no box.
    click({ -150, -150 });
    EXPECT_EQ(scene->selection().size(), 1u);
    EXPECT_FALSE(boxInScene());
    EXPECT_TRUE(editManip());

    frame();
    ASSERT_TRUE(manip->acceptButton());
    EXPECT_TRUE(manip->acceptButton()->isActive());
    // Clicked as in the view, where only the manipulator layer keeps the manipulator.
    const Vector2 acceptAt = manip->acceptButton()->position();
    manip.reset();
    click(acceptAt);
    EXPECT_FALSE(select->isAddRemoveMode());
    EXPECT_EQ(strokeEditManipCount(), 0);
    EXPECT_TRUE(frameManip());
    // One signal came from entering and one from the accept button, with the new state as the
    // argument.
    ASSERT_EQ(modes.count(), 2);
    EXPECT_TRUE(modes.at(0).front().toBool());
    EXPECT_FALSE(modes.at(1).front().toBool());

    // Switching tools leaves the mode without a word.
    select->setAddRemoveMode(true);
    ASSERT_TRUE(tools->setActiveTool(ToolManager::ShapeToolIndex));
    EXPECT_FALSE(select->isAddRemoveMode());
    // The third signal is the one from entering again; the switch of tools added none, unlike the
    // accept button.
    EXPECT_EQ(modes.count(), 3);
}

TEST_F(SelectTransformToolPointEditingTest, EachSelectionGetsOneFittingManipulatorInTheMode)
{
    const auto line = addStroke({ { -80, -80 }, { -40, -80 } });
    const auto outline = addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    const auto curve = addSmileCurve();
    const auto sprite = addSprite({ 80, -80 });
    struct Case
    {
        const char *name;
        std::vector<std::shared_ptr<SceneElement>> selection;
        bool editManip;
        bool acceptButton;
        bool symmetryButton;
    };
    // A two-point line gets the manipulator but no active accept button, while the guide gets that
    // and a symmetry button. A sprite or two strokes leave the mode with no manipulator at all.
    const std::vector<Case> cases = {
        { "a line", { line }, true, false, false },
        { "a smile curve guide", { curve }, true, true, true },
        { "a sprite", { sprite }, false, false, false },
        { "two strokes", { line, outline }, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene->setSelection(c.selection);
        select->setAddRemoveMode(true);
        frame();
        EXPECT_FALSE(frameManip());
        EXPECT_EQ(strokeEditManipCount(), c.editManip ? 1 : 0);
        // Rows without a manipulator skip this block, so their two button columns are not
        // compared.
        if (const auto manip = editManip()) {
            EXPECT_EQ(manip->acceptButton() && manip->acceptButton()->isActive(), c.acceptButton);
            EXPECT_EQ(bool(manip->symmetryButton()), c.symmetryButton);
        }
        // Leaving the mode puts a frame over any selection, a line included.
        select->setAddRemoveMode(false);
        EXPECT_EQ(strokeEditManipCount(), 0);
        EXPECT_TRUE(frameManip());
    }
}

TEST_F(SelectTransformToolPointEditingTest, EnteringTheModeFramesAClosedStrokeOnly)
{
    for (const bool closed : { false, true }) {
        SCOPED_TRACE(closed);
        restart();
        // A copy, while the view after the mode change is read through a reference; two references
        // would compare the view with itself.
        const SceneView before = panel->view;
        editStroke({ { 100, 100 }, { 140, 100 }, { 140, 160 } }, closed);
        const SceneView &after = panel->view;
        if (!closed) {
            // An open stroke leaves the camera's targets as they were.
            EXPECT_FLOAT_EQ(after.targetZoom, before.targetZoom);
            EXPECT_FLOAT_EQ(after.targetPosition.x, before.targetPosition.x);
            continue;
        }
        // Animated: the camera only gets its targets, the stroke's height two thirds of the view.
        EXPECT_FLOAT_EQ(after.zoom, before.zoom);
        // The target is the middle of the points: (100 + 140) / 2 = 120 across and (100 + 160) / 2
        // = 130 down.
        EXPECT_FLOAT_EQ(after.targetPosition.x, 120.0f);
        EXPECT_FLOAT_EQ(after.targetPosition.y, 130.0f);
        // 0.33 * 400 / 30 is 4.4, so the expected zoom is the content scale factor divided by 8.8.
        // The 30 equals half the stroke's height of 60.
        EXPECT_NEAR(after.targetZoom, context->contentScaleFactor / (2.0f * (0.33f * 400.0f / 30.0f)), 1e-4f);
    }
}
