/*
 * Feeds touch and mouse records to the smudge brush and checks the distortion strokes that appear
 * as children of the photo, along with the steps on the scene's undo stack. A press starts a drag,
 * the first move makes the stroke and fixes its anchor, a move beyond the spacing lays down the
 * first points, and the release completes one undo step. The records go straight to the brush and
 * not through the tool manager, so picking and grabs play no part here.
 */
#include "SimulationToolTestFixture.h"

#include "input/EngineEvent.h"
#include "render/Sprite.h"
#include "simulation/DistortionStroke.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/MeshingStroke.h"
#include "tools/SmudgeTool.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace LibVellox;

// The smudge brush of the simulation tool over the primary photo, which carries the active photo tag.
class SmudgeToolTest : public SimulationToolTest
{
protected:
    void SetUp() override
    {
        SimulationToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        photo = std::make_shared<Sprite>();
        // The photo's tag and the scene's active tag have to match for the brush to find this
        // photo by its tag; a later test covers a tag that no photo has.
        photo->setPhotoTag(3);
        content->setPrimaryPhoto(photo);
        scene->setActivePhotoTag(3);
        // The strokes become children of the photo, so its transform has to be current before the
        // first record is mapped onto it.
        scene->updateTransforms();
        smudge = tool->smudgeTool();
        // The brush is activated directly; the simulation tool that owns it is not made active
        // here.
        smudge->activate();
        stack = scene->undoStack();
    }

    // The three helpers share a default finger id, so a press, its moves and its release belong to
    // one drag.
    void press(const Vector2 &at, int id = 1) { smudge->touchPressEvent({ touchPoint(id, InputKind::Press, at) }); }
    void move(const Vector2 &at, int id = 1) { smudge->touchMoveEvent({ touchPoint(id, InputKind::Move, at) }); }
    void release(const Vector2 &at, int id = 1)
    {
        smudge->touchReleaseEvent({ touchPoint(id, InputKind::Release, at) });
    }

    // Keeps the order of the photo's children, so the stroke made last is at the back.
    std::vector<std::shared_ptr<DistortionStroke>> strokes() const
    {
        std::vector<std::shared_ptr<DistortionStroke>> found;
        for (const std::shared_ptr<SceneElement> &child : photo->children()) {
            if (auto stroke = std::dynamic_pointer_cast<DistortionStroke>(child))
                found.push_back(stroke);
        }
        return found;
    }

    std::shared_ptr<Sprite> photo;
    std::shared_ptr<SmudgeTool> smudge;
    // Borrowed from the scene, and null until the set-up has passed its checks.
    UndoStack *stack = nullptr;
};

TEST_F(SmudgeToolTest, TheFirstSegmentSamplesAroundTheAnchorAlongTheDrag)
{
    // The distances and the texture size expected below are written for this zoom and these
    // scales. Another view would stop the test here instead of failing later with misleading
    // numbers.
    ASSERT_FLOAT_EQ(panel->view.zoom, 1.0f);
    ASSERT_FLOAT_EQ(panel->view.pixelScale, 1.0f);
    ASSERT_FLOAT_EQ(context->contentScaleFactor, 2.0f);
    struct Case
    {
        const char *name;
        Vector2 direction;
        float rotation;
    };
    // The rotation is 0 for an upward drag and grows by a quarter turn clockwise on the screen,
    // where y points down: right is pi / 2, down is pi and left is 3 pi / 2.
    const Case cases[] = {
        { "right", { 1.0f, 0.0f }, 1.5707964f },
        { "down", { 0.0f, 1.0f }, float(std::numbers::pi) },
        { "left", { -1.0f, 0.0f }, float(3.0 * std::numbers::pi / 2.0) },
        { "up", { 0.0f, -1.0f }, 0.0f },
    };
    const Vector2 anchor { 10.0f, 20.0f };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The press is 3 units short of the anchor, which shows that the first move and not the
        // press sets the centre of the sample.
        press(anchor - c.direction * 3.0f);
        move(anchor);
        ASSERT_EQ(strokes().size(), 1u) << "the first move makes the stroke";
        const std::shared_ptr<DistortionStroke> stroke = smudge->currentStroke();
        ASSERT_TRUE(stroke);
        // The distance counts from the first move: 4.9 is just below the spacing of 5, while the
        // 30 of the next move is well above it.
        move(anchor + c.direction * 4.9f);
        EXPECT_TRUE(stroke->m_path.isEmpty()) << "no point within 5 scene units of the first move";
        move(anchor + c.direction * 30.0f);
        ASSERT_EQ(stroke->m_path.size(), 5u);
        // The path begins one brush radius behind the anchor. For the drag to the right that is
        // (10 - 20, 20) = (-10, 20).
        const Vector2 start = stroke->m_path[0];
        EXPECT_NEAR(start.x, anchor.x - c.direction.x * 20.0f, 1e-3f);
        EXPECT_NEAR(start.y, anchor.y - c.direction.y * 20.0f, 1e-3f);
        ASSERT_TRUE(stroke->m_brush);
        EXPECT_TRUE(stroke->m_brush->IsSampledTextureBrush);
        EXPECT_EQ(stroke->m_brush->texParams.texWidth, 40u);
        EXPECT_EQ(stroke->m_brush->texParams.texHeight, 40u);
        EXPECT_FLOAT_EQ(stroke->m_brushRadius, 20.0f);
        EXPECT_NEAR(stroke->m_brush->texParams.rotation, c.rotation, 1e-6f);
        EXPECT_NEAR(stroke->m_brush->texParams.center.x, anchor.x, 1e-3f);
        EXPECT_NEAR(stroke->m_brush->texParams.center.y, anchor.y, 1e-3f);
        release(anchor + c.direction * 30.0f);
        // The stack is emptied before the stroke is removed by hand, so no command is left that
        // refers to it and the next case starts from nothing.
        stack->clear();
        photo->removeChild(stroke);
    }
}

TEST_F(SmudgeToolTest, EachDragIsOneUndoableStroke)
{
    // A click without movement leaves nothing.
    press({ 0.0f, 0.0f });
    release({ 0.0f, 0.0f });
    EXPECT_TRUE(strokes().empty());
    EXPECT_EQ(stack->count(), 0);

    // The move at the pressed point creates the stroke, and the one 30 units further gives it its
    // first points.
    press({ 0.0f, 0.0f });
    move({ 0.0f, 0.0f });
    move({ 30.0f, 0.0f });
    move({ 40.0f, 5.0f });
    release({ 50.0f, 5.0f });
    ASSERT_EQ(strokes().size(), 1u);
    const std::shared_ptr<DistortionStroke> stroke = strokes().front();
    const std::uint32_t points = stroke->m_path.size();
    // The first segment alone gives 5 points, as in the test above, so a sixth shows that the rest
    // of the drag was added to the same stroke.
    EXPECT_GE(points, 6u);
    EXPECT_FALSE(smudge->currentStroke()) << "released";
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->currentCommand()->text(), L"anonymous");
    EXPECT_FALSE(stack->currentCommand()->isOpen());

    stack->undo();
    EXPECT_TRUE(strokes().empty());
    stack->redo();
    ASSERT_EQ(strokes().size(), 1u);
    // Redo has to bring back the whole path, not just a stroke object.
    EXPECT_EQ(strokes().front()->m_path.size(), points);
}

TEST_F(SmudgeToolTest, CancelRemovesTheStrokeAndKeepsTheSavedPosition)
{
    for (const bool dirty : { false, true }) {
        SCOPED_TRACE(dirty ? "unsaved edits" : "saved");
        stack->clear();
        stack->setClean();
        // An empty macro is enough to move the stack off its clean position without touching the
        // photo.
        if (dirty) {
            stack->beginMacro(L"edit");
            stack->endMacro();
        }
        // Both halves of the round are measured against this index: the cancelled drag leaves it
        // as it is, the completed one raises it by one.
        const int index = stack->index();
        press({ 0.0f, 0.0f });
        move({ 0.0f, 0.0f });
        move({ 30.0f, 0.0f });
        // The cancel carries no points, so the brush has to end the drag without being told which
        // finger it was.
        smudge->touchCancelEvent({});
        EXPECT_TRUE(strokes().empty());
        EXPECT_EQ(stack->index(), index) << "no new step";
        EXPECT_EQ(stack->isClean(), !dirty);
        EXPECT_FALSE(smudge->currentStroke());

        // The cancelled stroke is gone for good: a redo does not bring it back.
        EXPECT_FALSE(stack->canRedo());
        stack->redo();
        EXPECT_TRUE(strokes().empty());
        EXPECT_EQ(stack->index(), index);

        // The next drag makes a stroke of its own, one step.
        press({ 0.0f, 40.0f });
        move({ 0.0f, 40.0f });
        move({ 30.0f, 40.0f });
        release({ 40.0f, 40.0f });
        EXPECT_EQ(strokes().size(), 1u);
        EXPECT_EQ(stack->index(), index + 1);
        EXPECT_FALSE(stack->currentCommand()->isOpen());
        // The helper returns a vector of its own, so removing children does not disturb the loop.
        for (const std::shared_ptr<DistortionStroke> &stroke : strokes())
            photo->removeChild(stroke);
    }
}

TEST_F(SmudgeToolTest, TheXLockHoldsOnlyForPointerRecords)
{
    tools->setXLocked(true);
    press({ 0.0f, 0.0f });
    move({ 0.0f, 0.0f });
    move({ 30.0f, 0.0f });
    // The release is at x = 35, but the lock puts the last point back to x = 0 and keeps the y of
    // 20.
    release({ 35.0f, 20.0f });
    ASSERT_EQ(strokes().size(), 1u);
    const std::shared_ptr<DistortionStroke> records = strokes().front();
    EXPECT_NEAR(records->m_path.lastPoint().x, 0.0f, 1e-3f) << "the anchor's x";
    EXPECT_NEAR(records->m_path.lastPoint().y, 20.0f, 1e-3f);

    // The same kind of drag sent as mouse events is not locked, so its last point keeps the x of
    // 45.
    smudge->mousePressEvent(mouse(InputKind::Press, { 0.0f, 0.0f }));
    smudge->mouseMoveEvent(mouse(InputKind::Move, { 0.0f, 0.0f }));
    smudge->mouseMoveEvent(mouse(InputKind::Move, { 30.0f, 0.0f }));
    smudge->mouseReleaseEvent(mouse(InputKind::Release, { 45.0f, 20.0f }));
    ASSERT_EQ(strokes().size(), 2u);
    EXPECT_NEAR(strokes().back()->m_path.lastPoint().x, 45.0f, 1e-3f);
    EXPECT_EQ(stack->count(), 2);
    tools->setXLocked(false);
}

TEST_F(SmudgeToolTest, WithoutAPhotoForTheTagThePrimaryPhotoTurnsOpaque)
{
    // The only photo carries tag 3, so a search for 7 finds nothing and the brush falls back to
    // the primary photo.
    scene->setActivePhotoTag(7);
    // An alpha of 100 makes the photo translucent, so that the change to opaque white can be seen.
    photo->setColor({ 255, 255, 255, 100 }, false);
    QSignalSpy opacity(tool.get(), &SimulationTool::activePhotoOpacityChanged);
    for (int drag = 1; drag <= 2; ++drag) {
        press({ 0.0f, 0.0f });
        move({ 0.0f, 0.0f });
        move({ 30.0f, 0.0f });
        release({ 40.0f, 0.0f });
        // The signal is expected once per drag, so the second drag announces the opacity again.
        EXPECT_EQ(opacity.count(), drag);
    }
    EXPECT_EQ(photo->color(), Sprite::opaqueWhiteColor);
    EXPECT_EQ(strokes().size(), 2u);
}

TEST_F(SmudgeToolTest, NoStrokeWithoutAPhotoScaleAndDeactivationFinishesADrag)
{
    // A scale of zero has no inverse, so scene points cannot be mapped into the photo. The drag
    // must then leave neither a stroke nor an undo step.
    photo->setScale({ 0.0f, 0.0f });
    press({ 0.0f, 0.0f });
    move({ 0.0f, 0.0f });
    move({ 30.0f, 0.0f });
    release({ 40.0f, 0.0f });
    EXPECT_TRUE(strokes().empty());
    EXPECT_EQ(stack->count(), 0);

    photo->setScale({ 1.0f, 1.0f });
    scene->updateTransforms();
    press({ 0.0f, 0.0f });
    move({ 0.0f, 0.0f });
    move({ 30.0f, 0.0f });
    const std::shared_ptr<DistortionStroke> stroke = smudge->currentStroke();
    ASSERT_TRUE(stroke);
    const std::uint32_t points = stroke->m_path.size();
    // Deactivation takes the place of the release: it completes the undo step but adds no point,
    // because there is no new position to add.
    smudge->deactivate();
    EXPECT_EQ(stroke->m_path.size(), points) << "the stroke ends where it is";
    ASSERT_EQ(stack->count(), 1);
    EXPECT_FALSE(stack->currentCommand()->isOpen());
    EXPECT_FALSE(smudge->currentStroke());
}

TEST_F(SmudgeToolTest, PointsKeepTheirScreenSpacingOnATransformedPhoto)
{
    // A small brush, so that the stroke's own spacing of a quarter radius does not decide.
    smudge->setBrushSize(5);
    // With a scale of 2 the 30 scene units dragged below are 15 units on the photo. Spacing
    // counted there would give about 3 points instead of 5 or 6.
    photo->setUniformScale(2.0f);
    photo->setAngle(0.5f);
    photo->setPosition({ 15.0f, -10.0f });
    scene->updateTransforms();
    press({ 0.0f, 0.0f });
    move({ 0.0f, 0.0f });
    move({ 30.0f, 0.0f });
    const std::shared_ptr<DistortionStroke> stroke = smudge->currentStroke();
    ASSERT_TRUE(stroke);
    // The points of the first segment are left out, since they are laid down together and not by
    // the spacing under test.
    const std::uint32_t first = stroke->m_path.size();
    // Whole numbers are exact in a float, so the loop makes 30 moves, from 31 to 60. One point
    // every 5 units gives 6, or 5 when the steps do not line up with the last point before.
    for (float x = 31.0f; x <= 60.0f; x += 1.0f)
        move({ x, 0.0f });
    const std::uint32_t added = stroke->m_path.size() - first;
    // 30 scene units at zoom 1 are 30 view pixels: one point at most every 5.
    EXPECT_GE(added, 5u);
    EXPECT_LE(added, 6u);
    release({ 60.0f, 0.0f });
}

TEST_F(SmudgeToolTest, OnlyAShortStrokeGetsItsReleasePoint)
{
    struct Case
    {
        float splineLength;
        bool finalPoint;
    };
    // The limit itself counts as long: a length of 99 still gets the release point, 100 no longer
    // does.
    for (const Case &c : { Case { 99.0f, true }, Case { 100.0f, false }, Case { 150.0f, false } }) {
        SCOPED_TRACE(c.splineLength);
        press({ 0.0f, 0.0f });
        move({ 0.0f, 0.0f });
        move({ 30.0f, 0.0f });
        const std::shared_ptr<DistortionStroke> stroke = smudge->currentStroke();
        ASSERT_TRUE(stroke);
        const std::uint32_t points = stroke->m_path.size();
        // The length the tessellation measured along the spline.
        stroke->meshing().pathLength = c.splineLength;
        // The release is about 30 units from the last move, far beyond the point spacing, so only
        // the length set above can keep its point out.
        release({ 32.0f, 30.0f });
        EXPECT_EQ(stroke->m_path.size(), points + (c.finalPoint ? 1u : 0u));
        photo->removeChild(stroke);
    }
}
