/*
 * Checks the tool that edits the outline of the lip mask: how activation builds a mask, how taps,
 * drags and touches change it, and what reaches the undo stack. The outline exists as an editable
 * stroke in the tool and as a path in the content layer's mask layer, and the tests compare the
 * two, since an edit of the first has to reach the second. Most tests begin with editMask(), which
 * swaps in a known outline and empties the history. Presses are picked against the last frame, so
 * a frame has to run between a change of the outline and a press that depends on it.
 */
#include "DrawingToolTestFixture.h"

#include "gpu/TextureRegistry.h"
#include "input/EngineEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/MouthShadow.h"
#include "strokes/Path.h"
#include "strokes/Stroke.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

// Hands the tool a mouth outline chosen by the test. An empty list means that no mouth is known,
// and the tool then derives an outline from the teeth.
class FixedMouth : public MouthOutlineProvider
{
public:
    explicit FixedMouth(std::vector<Vector2> points)
        : m_points(std::move(points))
    {
    }
    std::vector<Vector2> mouthOutline() const override { return m_points; }

private:
    std::vector<Vector2> m_points;
};

// The mask layer takes a path and not a list of points, and a mask outline has to be closed.
Path<Vector2> closedPath(const std::vector<Vector2> &points)
{
    Path<Vector2> path;
    for (const Vector2 &point : points)
        path.addPoint(point);
    path.setClosed(true);
    return path;
}

} // namespace

// The lip-mask tool of the manager over a content layer with a white primary photo. The fixture's
// activation finds no photo yet and does nothing; tests activate again through activateLip.
class LipMaskToolTest : public DrawingToolTest
{
protected:
    void SetUp() override
    {
        DrawingToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The mask's handles use an image group of their own, so the image registered by the base
        // fixture does not make them pickable.
        TextureRegistry::getInstance().registerTexture(solidTexture(Qt::red, 6, 6), LipMaskTool::maskHandleImage, 0);
        lip = std::dynamic_pointer_cast<LipMaskTool>(tools->toolAt(ToolManager::LipMaskToolIndex));
        ASSERT_TRUE(lip);
        photo = std::make_shared<Sprite>();
        photo->setTexture(solidTexture(Qt::white, 8, 8));
        // Set after the base setup has already activated the tool, hence the second activation in
        // the tests.
        content->setPrimaryPhoto(photo);
    }

    int toolIndex() const override { return ToolManager::LipMaskToolIndex; }

    // Activates the tool anew and runs a frame, which lays out the manipulator and meshes the outline.
    void activateLip()
    {
        // The tool may already be active, so it is cleared first to make the next call a real
        // activation.
        tools->clearActiveTool();
        ASSERT_TRUE(tools->setActiveTool(ToolManager::LipMaskToolIndex));
        frame();
    }

    void frame() { scene->Update(context.get(), panel); }

    // Puts a stroke on the design layer directly, without a drawing tool.
    void addOutline(const std::vector<Vector2> &points, bool closed)
    {
        auto stroke = std::make_shared<Stroke>(2);
        for (const Vector2 &point : points)
            stroke->m_path.addPoint(point);
        stroke->m_path.setClosed(closed);
        design->addChild(stroke);
    }

    // An existing mask whose outline is the given points, edited from a fresh activation.
    void editMask(const std::vector<Vector2> &points)
    {
        // The first activation builds the mask with its sprite and shadow; only its path is
        // replaced afterwards.
        activateLip();
        tools->clearActiveTool();
        // The path changes while no tool is active, and the activation below picks it up as the
        // outline to edit.
        content->lipMaskLayer()->setMaskPath(closedPath(points));
        activateLip();
        // Building the mask leaves a step, so the history is emptied to let the tests count from
        // 0.
        stack().clear();
    }

    void tap(const Vector2 &at)
    {
        press(at);
        release(at);
    }

    // Valid only while a mask is under edit, because the tool has no stroke to read otherwise.
    std::vector<Vector2> outline() const { return pointsOf(*lip->lipStroke()); }

    std::shared_ptr<LipMaskTool> lip;
    std::shared_ptr<Sprite> photo;
};

TEST_F(LipMaskToolTest, TheFirstActivationBuildsTheMaskAroundADefaultOutline)
{
    // Three closed outlines spanning the box centred on (100, 50) with half extents (40, 10), and an
    // open stroke that does not count.
    addOutline({ { 60, 40 }, { 80, 40 }, { 80, 60 }, { 60, 60 } }, true);
    addOutline({ { 90, 45 }, { 110, 55 } }, true);
    addOutline({ { 120, 42 }, { 140, 58 } }, true);
    // Counting this stroke would stretch the box to 300 on every side and move its centre to (0,
    // 0), so the first row would fail clearly.
    addOutline({ { -300, -300 }, { 300, 300 } }, false);

    struct Case
    {
        const char *name;
        std::vector<Vector2> mouth;
        std::vector<Vector2> outline;
        // Samples per segment of the resampling: the outline's points come back every step points.
        std::size_t step;
    };
    // The first outline follows from the box: its ends are at 100 - 1.5 * 40 = 40 and 100 + 1.5 *
    // 40 = 160, at height 50 - 0.5 * 10 = 45. The top is (100, 40), and the two lower points are
    // at 100 ± 0.75 * 40 = 130 and 70, at height 60. The second row expects the provider's points
    // unchanged.
    const Case cases[] = {
        { "around the teeth", {}, { { 40, 45 }, { 100, 40 }, { 160, 45 }, { 130, 60 }, { 70, 60 } }, 3 },
        { "the provider's mouth", { { 0, 0 }, { 30, -10 }, { 60, 0 }, { 30, 10 } },
            { { 0, 0 }, { 30, -10 }, { 60, 0 }, { 30, 10 } }, 4 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto provider = std::make_shared<FixedMouth>(c.mouth);
        lip->setMouthOutlineProvider(provider);
        // Without its layer the mask is gone, so every row goes through the building again instead
        // of editing the previous row's mask.
        content->removeChild(content->lipMaskLayer());
        stack().clear();
        activateLip();

        const std::shared_ptr<MaskLayer> mask = content->lipMaskLayer();
        const Path<Vector2> path = mask->maskPath();
        EXPECT_TRUE(path.isClosed());
        // The closing segment gets no samples: five points with step 3 give 4 * 3 + 1 = 13, and
        // four points with step 4 give 3 * 4 + 1 = 13 too.
        ASSERT_EQ(path.size(), (c.outline.size() - 1) * c.step + 1);
        for (std::size_t i = 0; i < c.outline.size(); ++i) {
            SCOPED_TRACE(i);
            expectPoints({ path[std::uint32_t(i * c.step)] }, { c.outline[i] });
        }

        const std::shared_ptr<Sprite> sprite = mask->maskSprite();
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->innerMaskColor(), (Sprite::Color { 0, 0, 0, 0 }));
        EXPECT_EQ(sprite->texture(), photo->texture());
        EXPECT_EQ(sprite->pathFills().size(), 1u);
        // The photo is the same object in both rows, so a count of 1 in the second shows that the
        // fill is replaced and does not pile up.
        EXPECT_EQ(photo->pathFills().size(), 1u);
        EXPECT_TRUE(mask->mouthShadow());
        EXPECT_EQ(stack().count(), 1);
        // The stroke under edit holds all the resampled points and not just the outline's original
        // ones.
        expectPoints(outline(), std::vector<Vector2>(path.begin(), path.end()));
        EXPECT_EQ(lip->manipulator()->handles().size(), path.size());
        EXPECT_FALSE(lip->manipulator()->moveHandle());
    }
}

TEST_F(LipMaskToolTest, AHandleTapRemovesAPointDownToFour)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        std::size_t left;
    };
    // Four points are the least a mask keeps: the tap takes the first row from 5 to 4 and leaves
    // the second row as it was.
    const Case cases[] = {
        { "five points", { { 0, 0 }, { 40, -20 }, { 80, 0 }, { 60, 30 }, { 20, 30 } }, 4 },
        { "four points", { { 0, 0 }, { 40, -20 }, { 80, 0 }, { 40, 30 } }, 4 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editMask(c.points);
        tap(c.points[1]);
        // The stroke, the mask and the handles are checked separately, since each could fall out
        // of step with the others.
        EXPECT_EQ(outline().size(), c.left);
        EXPECT_EQ(content->lipMaskLayer()->maskPath().size(), c.left);
        EXPECT_EQ(lip->manipulator()->handles().size(), c.left);
    }
}

TEST_F(LipMaskToolTest, AClickOnTheClosingSegmentAppendsThePoint)
{
    const std::vector<Vector2> square { { 0, 0 }, { 80, 0 }, { 80, 40 }, { 0, 40 } };
    editMask(square);
    // The middle of the drawn closing segment, from the last point back to the first.
    const Path<Vector2> drawn = Path<Vector2>::SmoothCMR(closedPath(square), 2);
    // The point is taken from the smoothed path because the drawn curve need not pass through (0,
    // 20), the middle of the straight line.
    const Vector2 onClosing = drawn[drawn.size() - 1];
    tap(onClosing);
    std::vector<Vector2> expected = square;
    // The closing segment comes after the last point, so the new point belongs at index 4 and not
    // at the front.
    expected.push_back(onClosing);
    expectPoints(outline(), expected);
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().undoText(), L"Insert point");
}

TEST_F(LipMaskToolTest, LeavingTheToolMidInsertionClosesItsStep)
{
    const std::vector<Vector2> square { { 0, 0 }, { 80, 0 }, { 80, 40 }, { 0, 40 } };
    editMask(square);
    const Path<Vector2> drawn = Path<Vector2>::SmoothCMR(closedPath(square), 2);
    const Vector2 onClosing = drawn[drawn.size() - 1];
    press(onClosing);
    // The press alone has already inserted the point, so a step is under way when the tool is
    // left.
    ASSERT_EQ(outline().size(), 5u);
    tools->setActiveTool(ToolManager::SelectToolIndex);

    // The inserted point stays as a step of its own.
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().undoText(), L"Insert point");
    expectHistoryClosed();
    // The mask keeps the fifth point too, although no release ever arrived.
    EXPECT_EQ(content->lipMaskLayer()->maskPath().size(), 5u);
}

TEST_F(LipMaskToolTest, DragsOfOneHandleAreOneEntryAndTheMaskFollows)
{
    editMask({ { 0, 0 }, { 40, -20 }, { 80, 0 }, { 40, 30 } });
    drag({ { 0, 0 }, { -3, 1 }, { -5, 2 } });
    // Starts where the first drag ended and so takes hold of the same handle again. The two drags
    // merge into one entry, while the drag of another handle below adds a second.
    drag({ { -5, 2 }, { -8, 2 } });
    EXPECT_EQ(stack().count(), 1);
    drag({ { 80, 0 }, { 84, 0 } });
    EXPECT_EQ(stack().count(), 2);
    // The first point ends at (-8, 2) after both drags and the third at (84, 0); the others have
    // not moved.
    const std::vector<Vector2> edited { { -8, 2 }, { 40, -20 }, { 84, 0 }, { 40, 30 } };
    expectPoints(outline(), edited);
    const Path<Vector2> mask = content->lipMaskLayer()->maskPath();
    expectPoints({ mask.begin(), mask.end() }, edited);

    // Leaving and coming back edits the same mask; no second mask sprite appears.
    tools->clearActiveTool();
    EXPECT_FALSE(lip->lipStroke());
    activateLip();
    expectPoints(outline(), edited);
    int sprites = 0;
    for (const auto &child : content->lipMaskLayer()->children())
        sprites += child->type() == ElementType::Sprite;
    EXPECT_EQ(sprites, 1);
    // Coming back to an existing mask adds no step; only the building of a new one does.
    EXPECT_EQ(stack().count(), 2);
}

TEST_F(LipMaskToolTest, TheOrangeAcceptButtonAcceptsOnce)
{
    editMask({ { 0, 0 }, { 40, -20 }, { 80, 0 }, { 40, 30 } });
    const std::shared_ptr<ManipButton> button = lip->manipulator()->acceptButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(button->uncheckedButtonTexture(), QStringLiteral(":/Manip/manipButtonOrange.png"));
    QSignalSpy accepted(lip.get(), &LipMaskTool::lipMaskEditAccepted);
    // This tap goes through the manager, so the button also has to be found by picking, which
    // accept() would bypass.
    tap(button->position());
    EXPECT_EQ(accepted.count(), 1);
    expectPoints(outline(), { { 0, 0 }, { 40, -20 }, { 80, 0 }, { 40, 30 } });
    // Accepting only announces the edit: the outline stays and the history gains nothing.
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(LipMaskToolTest, ResetIsOneStepAndLaterEditsTouchNoMask)
{
    editMask({ { 0, 0 }, { 40, -20 }, { 80, 0 }, { 40, 30 } });
    lip->resetLipMask();
    // Looked up by key, because lipMaskLayer() would create an empty layer where there is none and
    // spoil the check.
    EXPECT_FALSE(content->childByKey(ContentLayer::lipMaskLayerKey));
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().undoText(), L"Reset Lip Mask");

    // The outline still under edit changes alone.
    drag({ { 80, 0 }, { 84, 0 } });
    EXPECT_FALSE(content->childByKey(ContentLayer::lipMaskLayerKey));

    // The first undo takes back the drag and the second the reset, which brings the mask layer
    // back with its sprite.
    stack().undo();
    stack().undo();
    ASSERT_TRUE(content->childByKey(ContentLayer::lipMaskLayerKey));
    EXPECT_TRUE(content->lipMaskLayer()->maskSprite());
}

TEST_F(LipMaskToolTest, ShadowValuesPassThrough)
{
    // Without a mask: nothing to read, and an empty mask layer is left behind.
    EXPECT_EQ(lip->lipShadowOpacity(), 0.0f);
    EXPECT_EQ(lip->lipShadowSize(), 0.0f);
    EXPECT_TRUE(content->childByKey(ContentLayer::lipMaskLayerKey));

    // Activation builds the mask and its shadow, and the values read next are those of a new
    // shadow.
    activateLip();
    EXPECT_FLOAT_EQ(lip->lipShadowOpacity(), 0.3f);
    EXPECT_FLOAT_EQ(lip->lipShadowSize(), 0.2f);
    // The two new values differ, so a mix-up of opacity and size would show.
    lip->setLipShadowOpacity(0.6f);
    lip->setLipShadowSize(0.35f);
    EXPECT_FLOAT_EQ(lip->lipShadowOpacity(), 0.6f);
    EXPECT_FLOAT_EQ(lip->lipShadowSize(), 0.35f);
}

TEST_F(LipMaskToolTest, WithoutAPhotoOrADesignLayerNoMaskIsMade)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
    };
    // The rows run in this order for a reason: the photo is put back after each one, but the
    // missing design layer is not, so that row has to be the last.
    const Case cases[] = {
        { "no primary photo", [this] { content->removeChild(photo); } },
        { "design layer index past the list",
            [this] {
                content->addDesignLayer();
                content->removeChild(content->designLayers().back());
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        activateLip();
        // The sprite is what is checked, because an empty mask layer may exist without any mask
        // having been made.
        EXPECT_FALSE(content->lipMaskLayer()->maskSprite());
        EXPECT_FALSE(lip->lipStroke());
        EXPECT_EQ(stack().count(), 0);
        content->setPrimaryPhoto(photo);
    }
}

TEST_F(LipMaskToolTest, ACancelledTouchTakesItsPointBackAndKeepsTheSavedMark)
{
    const std::vector<Vector2> square { { 0, 0 }, { 80, 0 }, { 80, 40 }, { 0, 40 } };
    editMask(square);
    // One unsaved edit before the touch.
    drag({ { 80, 0 }, { 82, 0 } });
    const int cleanIndex = stack().cleanIndex();
    // The saved mark and the current position must differ here; if they were equal, a mark wrongly
    // moved to the current position would go unnoticed.
    ASSERT_NE(cleanIndex, stack().index());
    const std::vector<Vector2> edited { { 0, 0 }, { 82, 0 }, { 80, 40 }, { 0, 40 } };
    // Built from the edited outline, since moving a corner can also change the curve of the
    // closing segment.
    const Path<Vector2> drawn = Path<Vector2>::SmoothCMR(closedPath(edited), 2);
    const Vector2 onClosing = drawn[drawn.size() - 1];
    // The drag changed the outline after the last frame, and the touch has to be picked against
    // the new one.
    frame();
    send(touch({ touchPoint(2, InputKind::Press, onClosing) }));
    ASSERT_EQ(outline().size(), 5u);
    send(touch({ touchPoint(2, InputKind::Cancel, onClosing) }));
    expectPoints(outline(), edited);
    EXPECT_EQ(stack().cleanIndex(), cleanIndex);
    // The cancelled point is gone for good: a redo does not bring it back.
    EXPECT_FALSE(stack().canRedo());
    // With nothing to redo, this call must leave the four edited points as they are.
    stack().redo();
    expectPoints(outline(), edited);
}
