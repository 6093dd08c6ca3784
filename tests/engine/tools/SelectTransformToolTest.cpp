/*
 * Exercises the selection tool outside the point-editing mode: tapping, boxing, dragging and
 * deleting elements, and leaving the tool. A press on empty canvas clears the selection and starts
 * a box, while a drag on a selected element moves the selection as one undo step. The tool also
 * reacts to selections set directly on the scene and puts up a transform frame or, for a two-point
 * line, a stroke edit manipulator. Layer placement mode changes this: a press on empty canvas then
 * keeps the selection and starts no box.
 */
#include "SelectTransformToolFixture.h"

#include "input/GestureEvent.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace LibVellox;

TEST_F(SelectTransformToolTest, TheManagerAndTheBoxHaveTheirFixedCodes)
{
    // A separate manager is built because the fixture has replaced the tool in its own and
    // switched box selection on; this one shows the tool as the manager makes it. The manager is a
    // temporary, and the shared pointer keeps the tool alive after it.
    const auto installed
        = std::dynamic_pointer_cast<SelectTransformTool>(ToolManager(context).toolAt(ToolManager::SelectToolIndex));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->type(), AbstractTool::selectionType);
    EXPECT_FALSE(installed->isBoxSelectionEnabled());

    SelectionBox box;
    EXPECT_EQ(box.type(), ElementType::SelectionBox);
    EXPECT_FALSE(box.isActive());
    EXPECT_FALSE(box.isSelectable());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.m_path.size(), 0u);
    EXPECT_EQ(box.m_brushColor, 0xA0E6E6E6u);
}

TEST_F(SelectTransformToolTest, AnEmptyTapClearsTheSelectionAndDragsABoxForOnePress)
{
    const auto stroke = addStroke({ { -60, -60 }, { -40, -60 }, { -40, -40 } });
    scene->setSelection({ stroke });
    ASSERT_TRUE(frameManip());
    QSignalSpy finished(select.get(), &SelectTransformTool::interactionFinished);

    // The press alone clears the selection and puts the box into the scene; no move is needed.
    press({ 60, 60 });
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_FALSE(frameManip());
    const auto box = boxInScene();
    ASSERT_TRUE(box);
    EXPECT_EQ(box, select->selectionBox());
    // The box has its two points from the press on, but it stays inactive until the first move.
    EXPECT_EQ(box->m_path.size(), 2u);
    EXPECT_FALSE(box->isActive());

    // The visible box is never what a pick finds.
    moveTo({ 80, 80 });
    EXPECT_TRUE(box->isActive());
    frame();
    DrawContext::ElementList hits;
    // { 70, 70 } is the middle of the box from { 60, 60 } to { 80, 80 }, so a box open to picking
    // would be among the hits.
    context->pickElements({ 70, 70 }, DrawContext::pickAll, hits);
    for (const auto &hit : hits)
        EXPECT_NE(hit, box);

    release({ 80, 80 });
    // Scene and tool both have to let go of the box; the local pointer still holds the object, so
    // its end is not what is tested.
    EXPECT_FALSE(boxInScene());
    EXPECT_FALSE(select->selectionBox());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(SelectTransformToolTest, TheSelectionGetsTheManipulatorThatFitsIt)
{
    const auto line = addStroke({ { -80, -80 }, { -40, -80 } });
    const auto outline = addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
    const auto other = addStroke({ { -80, 40 }, { -40, 40 }, { -40, 80 } });
    const auto sprite = addSprite({ 80, -80 });
    const auto curve = addSmileCurve();
    struct Case
    {
        const char *name;
        std::vector<std::shared_ptr<SceneElement>> selection;
        bool frame;
        int symmetric;
        bool edgeHandles;
    };
    // The two-point line gets no frame, so the loop moves on before its last two columns are read.
    // Among the framed rows the single stroke is the one with no symmetric handles, and the sprite
    // is the one whose edge handles stay inactive.
    const std::vector<Case> cases = {
        { "a two-point line", { line }, false, 0, true },
        { "a three-point stroke", { outline }, true, 0, true },
        { "two strokes", { outline, other }, true, 0xDD, true },
        { "a sprite", { sprite }, true, 0xDD, false },
        { "a smile curve guide", { curve }, true, 0xDD, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The selection is not cleared between the rows, so a manipulator left over from the row
        // before would spoil the counts.
        scene->setSelection(c.selection);
        // Frame and stroke edit manipulator exclude each other: a selection has one or the other.
        EXPECT_EQ(strokeEditManipCount(), c.frame ? 0 : 1);
        const auto manip = frameManip();
        ASSERT_EQ(bool(manip), c.frame);
        if (!manip)
            continue;
        EXPECT_EQ(manip->symmetricHandles, c.symmetric);
        frame();
        ASSERT_GE(manip->handles().size(), 8u);
        // The edge handles have the odd indices among the first eight.
        for (const int edge : { 1, 3, 5, 7 })
            EXPECT_EQ(manip->handles()[std::size_t(edge)]->isActive(), c.edgeHandles) << edge;
    }
    scene->clearSelection();
    EXPECT_FALSE(frameManip());
    EXPECT_EQ(strokeEditManipCount(), 0);
}

TEST_F(SelectTransformToolTest, TappingSelectsOneElementAndLayerPlacementKeepsIt)
{
    const auto outline = addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    // The middle of the first segment, away from the stroke's points.
    click({ 20, 0 });
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), outline);
    EXPECT_TRUE(frameManip());

    select->setLayerPlacementMode(true);
    EXPECT_TRUE(frameManip());
    // Outside placement mode a click on empty canvas would clear the selection and take the frame
    // down.
    click({ -90, 90 });
    EXPECT_EQ(scene->selection().size(), 1u);
    EXPECT_TRUE(frameManip());
    EXPECT_FALSE(boxInScene());

    // The spy starts after the mode was entered, so the one signal counted below comes from
    // leaving it.
    QSignalSpy modes(select.get(), &SelectTransformTool::transformModeChanged);
    select->setLayerPlacementMode(false);
    EXPECT_FALSE(frameManip());
    ASSERT_EQ(modes.count(), 1);
    EXPECT_FALSE(modes.front().front().toBool());
}

TEST_F(SelectTransformToolTest, InLayerPlacementADragOnEmptyCanvasKeepsThePhotoAndItsFrame)
{
    // The application places a photo: its own frame with the accept button over the photo alone.
    const auto photo = addSprite({ 0, 0 });
    scene->setSelection({ photo });
    select->showTransformManip(true);
    select->setLayerPlacementMode(true);
    frame();
    const auto placing = frameManip();
    ASSERT_TRUE(placing && placing->acceptButton());
    QSignalSpy modes(select.get(), &SelectTransformTool::transformModeChanged);

    press({ -90, 90 });
    EXPECT_FALSE(boxInScene());
    moveTo({ -70, 70 });
    moveTo({ -50, 60 });
    EXPECT_FALSE(boxInScene());
    release({ -50, 60 });

    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), photo);
    // The same object is demanded, so a frame taken down and built again during the drag would
    // fail here.
    EXPECT_EQ(frameManip(), placing);
    frame();
    EXPECT_TRUE(placing->acceptButton()->isActive());
    // A drag that misses the photo must neither report a change of mode nor push a step.
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(SelectTransformToolTest, ATapOnASelectedLineIsNoStep)
{
    const auto line = addStroke({ { -40, 0 }, { 40, 0 } });
    click({ 20, 0 });
    ASSERT_EQ(scene->selection().size(), 1u);
    // The line is now under a stroke edit manipulator, so the next tap meets that and not a bare
    // stroke.
    ASSERT_EQ(strokeEditManipCount(), 1);
    frame();
    // Marks the present state as clean, so that isClean() shows whether the tap touched the
    // history.
    stack().setClean();

    click({ 20, 0 });
    EXPECT_EQ(scene->selection().front(), line);
    expectPoints(pointsOf(*line), { { -40, 0 }, { 40, 0 } });
    EXPECT_EQ(stack().count(), 0);
    EXPECT_TRUE(stack().isClean());

    // A drag that comes back to where it started moves nothing either.
    press({ 20, 0 });
    // The drag goes out by { 10, 5 } and back, so its offsets add up to zero and there is nothing
    // to record.
    moveTo({ 30, 5 });
    moveTo({ 20, 0 });
    release({ 20, 0 });
    expectPoints(pointsOf(*line), { { -40, 0 }, { 40, 0 } });
    EXPECT_NEAR(line->position().x, 0.0f, 1e-4f);
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(SelectTransformToolTest, DraggingTheSelectionIsOneStepThatUndoesExactly)
{
    struct Case
    {
        const char *name;
        bool xLocked;
        bool loupe;
    };
    for (const Case &c :
        { Case { "free", false, false }, Case { "x locked", true, false }, Case { "under the loupe", false, true } }) {
        SCOPED_TRACE(c.name);
        restart();
        const auto a = addStroke({ { -40, 0 }, { 40, 0 } });
        const auto sprite = addSprite({ 80, 80 });
        scene->setSelection({ a, sprite });
        // With the frame gone the drag is handled by the tool itself and not by a manipulator over
        // the selection.
        select->removeTransformManip();
        const Vector2 strokeStart = a->position();
        const Vector2 spriteStart = sprite->position();
        tools->setXLocked(c.xLocked);
        if (c.loupe)
            tools->showMagnifier({ 0, 0 });

        press({ 0, 0 });
        moveTo({ 10, 6 });
        moveTo({ 20, 12 });
        release({ 20, 12 });
        tools->setXLocked(false);

        const Vector2 moved = a->position() - strokeStart;
        // Under the loupe the elements follow the pointer at half its speed and less when zoomed out.
        const float scale = c.loupe ? std::max(0.5f, panel->view.zoom) * 0.5f : 1.0f;
        // The expected move is { 20, 12 } when free, { 0, 12 } with x locked and { 10, 6 } under
        // the loupe at a zoom of 1. It is the whole way from the press to the last move, so an
        // implementation that adds the offsets from the start twice would overshoot.
        EXPECT_NEAR(moved.x, c.xLocked ? 0.0f : 20.0f * scale, 1e-3f);
        EXPECT_NEAR(moved.y, 12.0f * scale, 1e-3f);
        // The press hit the line, and the sprite has to follow by the same amount because it is
        // selected too.
        EXPECT_NEAR((sprite->position() - spriteStart).x, moved.x, 1e-3f);
        EXPECT_NEAR((sprite->position() - spriteStart).y, moved.y, 1e-3f);
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), L"Move Selected Elements");

        stack().undo();
        // Path points and position are both compared, so the undo has to restore the move in
        // whichever of them it was stored.
        expectPoints(pointsOf(*a), { { -40, 0 }, { 40, 0 } });
        EXPECT_NEAR(a->position().x, strokeStart.x, 1e-3f);
        EXPECT_NEAR(a->position().y, strokeStart.y, 1e-3f);
        EXPECT_NEAR(sprite->position().x, spriteStart.x, 1e-3f);
        EXPECT_NEAR(sprite->position().y, spriteStart.y, 1e-3f);
        stack().redo();
        EXPECT_NEAR((a->position() - strokeStart).y, moved.y, 1e-3f);
    }
}

TEST_F(SelectTransformToolTest, ADragCutShortKeepsItsMoveAsOneStep)
{
    struct Case
    {
        const char *name;
        bool switchTool; // else the touch is cancelled
    };
    for (const Case &c : { Case { "tool switched", true }, Case { "touch cancelled", false } }) {
        SCOPED_TRACE(c.name);
        restart();
        const auto a = addStroke({ { -40, 0 }, { 40, 0 } });
        scene->setSelection({ a });
        select->removeTransformManip();
        const Vector2 start = a->position();

        press({ 0, 0 });
        moveTo({ 15, 5 });
        // Neither way sends a release, so the switch or the cancel has to finish the step by
        // itself.
        if (c.switchTool)
            ASSERT_TRUE(tools->setActiveTool(ToolManager::ShapeToolIndex));
        else
            select->touchCancelEvent({});

        // The part of the drag already made stays applied; it takes the undo below to bring the
        // stroke back.
        EXPECT_NEAR((a->position() - start).x, 15.0f, 1e-3f);
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), L"Move Selected Elements");
        expectHistoryClosed();
        stack().undo();
        EXPECT_NEAR(a->position().x, start.x, 1e-3f);
        EXPECT_NEAR(a->position().y, start.y, 1e-3f);
    }
}

TEST_F(SelectTransformToolTest, ABoxSelectsWhatItCoversOnceUnderOneManipulator)
{
    const auto left = addStroke({ { -60, -20 }, { -40, -20 }, { -40, 0 } });
    const auto right = addStroke({ { 20, -20 }, { 40, -20 }, { 40, 0 } });
    const auto sprite = addSprite({ 0, 40 });
    // Lies outside the box, which ends at { 90, 90 }; if it were picked, the count would be four.
    addStroke({ { 150, 150 }, { 170, 150 }, { 170, 170 } });

    press({ -90, -90 });
    moveTo({ 90, 90 });
    // The elements are selected while the box is still being dragged.
    EXPECT_EQ(scene->selection().size(), 3u);
    release({ 90, 90 });
    const auto &selection = scene->selection();
    // The release comes on top of a selection made during the moves and must not add the same
    // elements again, hence the count of one for each below.
    ASSERT_EQ(selection.size(), 3u);
    for (const auto &element : std::vector<std::shared_ptr<SceneElement>> { left, right, sprite })
        EXPECT_EQ(std::count(selection.begin(), selection.end(), element), 1);
    EXPECT_TRUE(frameManip());
    // One frame spans the three elements, in place of one frame per element.
    EXPECT_EQ(content->manipLayer()->children().size(), 1u);

    // A box around one line: one stroke edit manipulator, not two.
    scene->clearSelection();
    const auto line = addStroke({ { -20, 120 }, { 20, 120 } });
    press({ -30, 100 });
    moveTo({ 30, 140 });
    release({ 30, 140 });
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), line);
    EXPECT_EQ(strokeEditManipCount(), 1);
}

TEST_F(SelectTransformToolTest, LongPressesAndPinchesDropTheBoxAndAreDeclined)
{
    for (const int gestureType : { int(GestureEvent::TapAndHold), int(GestureEvent::Pinch) }) {
        SCOPED_TRACE(gestureType);
        press({ 60, 60 });
        moveTo({ 80, 80 });
        ASSERT_TRUE(boxInScene());
        const auto event = gestureType == GestureEvent::Pinch ? pinch(GestureEvent::Started, { 80, 80 })
                                                              : gesture(gestureType, GestureEvent::Started, { 80, 80 });
        // The tool drops its box but returns false, so it does not claim the gesture.
        EXPECT_FALSE(select->handleGestureEvent(event));
        EXPECT_FALSE(boxInScene());
        // The press is still open after the gesture, so it is ended here before the next pass
        // presses again.
        release({ 80, 80 });
    }
}

TEST_F(SelectTransformToolTest, SwitchingToolsDropsTheManipulatorAndTheSelection)
{
    const auto outline = addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    scene->setSelection({ outline });
    // Makes sure there is a frame to lose, so that its absence after the switch means something.
    ASSERT_TRUE(frameManip());
    ASSERT_TRUE(tools->setActiveTool(ToolManager::ShapeToolIndex));
    EXPECT_FALSE(frameManip());
    EXPECT_TRUE(scene->selection().empty());
    // No longer listening: a selection made elsewhere puts up nothing.
    scene->setSelection({ outline });
    EXPECT_FALSE(frameManip());
}

TEST_F(SelectTransformToolTest, DeletingTheSelectionIsOneStep)
{
    const auto first = addStroke({ { 0, 0 }, { 40, 0 }, { 40, 40 } });
    const auto second = addStroke({ { -60, 0 }, { -40, 0 }, { -40, 40 } });
    const auto kept = addStroke({ { 60, 60 }, { 80, 60 }, { 80, 80 } });
    const auto curve = addSmileCurve();

    select->deleteSelection(); // nothing selected: no step
    EXPECT_EQ(stack().count(), 0);

    // The guide is only hidden: it stays in the design.
    scene->setSelection({ first, curve, second });
    select->deleteSelection();
    const auto left = strokes();
    // strokes() counts the guide as well: the two left are the stroke that was not selected and
    // the hidden guide.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), curve), 1);
    EXPECT_FALSE(curve->isActive());
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_FALSE(frameManip());
    // Two removals and the hiding of the guide are recorded together.
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), L"Delete elements");

    stack().undo();
    // A single undo brings back both strokes and makes the guide active again, which gives four
    // with the untouched stroke.
    EXPECT_EQ(strokes().size(), 4u);
    EXPECT_TRUE(curve->isActive());
}
