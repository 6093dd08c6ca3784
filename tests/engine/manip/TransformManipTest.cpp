/*
 * Checks the manipulator that frames a set of targets and moves, scales or rotates them through
 * ten handles. The frame is itself a stroke with a closed path of five points, so it is read with
 * the same helper as the target. Handles 0 to 7 run round the frame, corners on even and edge
 * middles on odd indices, and the last two stand off from it. Most targets here have points at two
 * opposite corners of their bounds, so after a drag they must coincide with frame points 0 and 2.
 * That one comparison shows that frame and target moved together.
 */
#include "ManipulatorTestFixture.h"

#include "input/EngineEvent.h"
#include "layers/ContentLayer.h"
#include "manip/TransformManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Meshing.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace LibVellox;

namespace {

// Catches the NaN or infinity that scaling a frame of zero width or height would spread into the
// points.
bool allFinite(const std::vector<Vector2> &points)
{
    for (const Vector2 &p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    }
    return true;
}

} // namespace

// One stroke target in the active content layer, framed by a manipulator in its manipulator layer;
// zoom 1 and content scale 2.
class TransformManipTest : public ManipulatorTest
{
protected:
    // Adds a stroke as the single target and frames it. The mask of symmetric handles has one bit
    // per handle index and is set before initialize, as is the manipulator's place in the layer.
    void frame(std::initializer_list<Vector2> targetPoints, int symmetricHandles = 0)
    {
        target = std::make_shared<Stroke>(Meshing::Polyline);
        for (const Vector2 &point : targetPoints)
            target->m_path.addPoint(point);
        scene->activeContentLayer()->addChild(target);
        manip = std::make_shared<TransformManip>(std::vector<std::shared_ptr<SceneElement>> { target }, tools.get());
        manip->symmetricHandles = symmetricHandles;
        scene->activeContentLayer()->manipLayer()->addChild(manip);
        manip->initialize();
    }

    // Drags handle i by each step in turn.
    void drag(int i, std::initializer_list<Vector2> steps)
    {
        // The qualified name is needed because this overload hides the base class's drag.
        ManipulatorTest::drag(manip->handles()[std::size_t(i)], steps);
    }

    std::vector<Vector2> framePoints() const { return pointsOf(*manip); }

    std::shared_ptr<Stroke> target;
    std::shared_ptr<TransformManip> manip;
};

// The last two handles stand 80 units off the frame, 40 logical pixels at content scale 2: 5 - 80
// = -75 and 15 + 80 = 95, both at the centre x.
TEST_F(TransformManipTest, LaysOutFrameHandlesAndButtonAroundTheTargets)
{
    frame({ { 5, 5 }, { 15, 15 } });
    expectPoints(framePoints(), { { 5, 5 }, { 15, 5 }, { 15, 15 }, { 5, 15 }, { 5, 5 } });
    const auto &handles = manip->handles();
    ASSERT_EQ(handles.size(), 10u);
    expectPoints({ handles[0]->position(), handles[1]->position(), handles[4]->position(), handles[7]->position(),
                     handles[8]->position(), handles[9]->position() },
        { { 5, 5 }, { 10, 5 }, { 15, 15 }, { 5, 10 }, { 10, -75 }, { 10, 95 } });

    manip->setAcceptButtonShown(true);
    manip->Update(panel, context.get());
    // At the largest x, and 8 units short of the far handle's row at 95.
    expectPoints({ manip->acceptButton()->position() }, { { 15, 87 } });
    EXPECT_TRUE(manip->acceptButton()->isActive());
}

// A corner drag counts only the part of the movement that lies along the frame's diagonal. For a
// square, (2, 0) projects to (1, 1) and takes the corner from (15, 15) to (16, 16), while (1, -1)
// is at right angles to the diagonal and changes nothing.
TEST_F(TransformManipTest, CornerDragScalesAlongTheDiagonal)
{
    struct Case
    {
        const char *name;
        // Bit 4 makes corner 4 scale about the centre, so the opposite corner moves the other way,
        // from (5, 5) to (4, 4).
        int mask;
        Vector2 step;
        std::vector<Vector2> frame;
    };
    const Case cases[] = {
        { "opposite corner held", 0, { 2, 0 }, { { 5, 5 }, { 16, 5 }, { 16, 16 }, { 5, 16 }, { 5, 5 } } },
        { "about the centre", 1 << 4, { 2, 0 }, { { 4, 4 }, { 16, 4 }, { 16, 16 }, { 4, 16 }, { 4, 4 } } },
        { "across the diagonal", 0, { 1, -1 }, { { 5, 5 }, { 15, 5 }, { 15, 15 }, { 5, 15 }, { 5, 5 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        frame({ { 5, 5 }, { 15, 15 } }, c.mask);
        drag(4, { c.step });
        expectPoints(framePoints(), c.frame);
        // The target's diagonal is the frame's.
        expectPoints(pointsOf(*target), { c.frame[0], c.frame[2] });
        scene->activeContentLayer()->manipLayer()->removeChild(manip);
        scene->activeContentLayer()->removeChild(target);
    }
}

// Moves and then rotates, and walks the stack back and forth to show that one undo or redo carries
// the frame and the target together.
TEST_F(TransformManipTest, EveryDragIsOneUndoStepForFrameAndTargets)
{
    frame({ { 5, 5 }, { 15, 15 } });
    const std::vector<Vector2> frameBefore = framePoints();

    drag(TransformManip::moveHandle, { { 1, -1 }, { 2, -3 } });
    expectPoints(framePoints(), { { 8, 1 }, { 18, 1 }, { 18, 11 }, { 8, 11 }, { 8, 1 } });
    expectPoints(pointsOf(*target), { { 8, 1 }, { 18, 11 } });
    const std::vector<Vector2> frameMoved = framePoints();

    // A quarter turn: the rotate handle taken from above the centre to its right.
    const Vector2 centre(13, 6);
    const Vector2 rotateAt = manip->handles()[TransformManip::rotateHandle]->position();
    // The step is the destination minus the handle's present position, so the pointer lands 85 to
    // the right of the centre: half the frame's height, 5, plus the 80 of the handle's offset.
    drag(TransformManip::rotateHandle, { centre + Vector2(85, 0) - rotateAt });
    EXPECT_EQ(stack().count(), 2);
    // A quarter turn carries a square's corner onto a neighbouring corner, which shares one
    // coordinate with it, so only a match in both would mean that the frame had not turned.
    EXPECT_FALSE(std::fabs(framePoints()[0].x - 8.0f) < 1e-3f && std::fabs(framePoints()[0].y - 1.0f) < 1e-3f);
    expectPoints(pointsOf(*target), { framePoints()[0], framePoints()[2] });

    stack().undo();
    expectPoints(framePoints(), frameMoved);
    expectPoints(pointsOf(*target), { { 8, 1 }, { 18, 11 } });
    stack().undo();
    expectPoints(framePoints(), frameBefore);
    expectPoints(pointsOf(*target), { { 5, 5 }, { 15, 15 } });
    stack().redo();
    expectPoints(framePoints(), frameMoved);
    expectPoints(pointsOf(*target), { { 8, 1 }, { 18, 11 } });
}

// After a refresh the target's present points are the new starting point. The second drag must add
// just (1, 1), taking (8, 1) to (9, 2); counting the first drag again would add its (3, -4) twice.
// One undo then goes back to the refreshed state and no further.
TEST_F(TransformManipTest, RefreshFromTargetsStartsCountingAnew)
{
    frame({ { 5, 5 }, { 15, 15 } });
    drag(TransformManip::moveHandle, { { 3, -4 } });
    manip->refreshFromTargets();
    EXPECT_EQ(manip->frameAngle(), 0.0f);
    drag(TransformManip::moveHandle, { { 1, 1 } });
    expectPoints(pointsOf(*target), { { 9, 2 }, { 19, 12 } });
    stack().undo();
    expectPoints(pointsOf(*target), { { 8, 1 }, { 18, 11 } });
}

// A frame without height has no scale factor to work out, so a drag that starts or ends with one
// must push no step and leave finite points. This holds for the move handle too.
TEST_F(TransformManipTest, FlatFramesWriteNothing)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> targetPoints;
        int handle;
        Vector2 step;
    };
    const Case cases[] = {
        { "flat target, corner drag", { { 5, 10 }, { 15, 10 } }, 4, { 2, 3 } },
        { "flat target, move", { { 5, 10 }, { 15, 10 } }, TransformManip::moveHandle, { 3, -4 } },
        { "edge dragged onto its opposite", { { 5, 5 }, { 15, 15 } }, 5, { 0, -10 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        target = std::make_shared<Stroke>(Meshing::Polyline);
        // The case's points are a vector, which does not convert to the initializer list that
        // frame takes, so they are added afterwards and read by refreshFromTargets.
        frame({});
        for (const Vector2 &point : c.targetPoints)
            target->m_path.addPoint(point);
        manip->refreshFromTargets();
        const int commands = stack().count();

        drag(c.handle, { c.step });
        EXPECT_TRUE(allFinite(pointsOf(*target)));
        EXPECT_TRUE(allFinite(framePoints()));
        // No step at all is pushed, not even an empty one.
        EXPECT_EQ(stack().count(), commands);
        scene->activeContentLayer()->manipLayer()->removeChild(manip);
        scene->activeContentLayer()->removeChild(target);
    }
}

TEST_F(TransformManipTest, EdgeHandlesHideAndTheAcceptButtonAcceptsOnce)
{
    frame({ { 5, 5 }, { 15, 15 } });
    manip->setEdgeHandlesVisible(false);
    manip->setAcceptButtonShown(true);
    manip->Update(panel, context.get());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Hiding the edge handles switches off 1, 3, 5 and 7; the corners and the last two stay
        // active.
        EXPECT_EQ(manip->handles()[std::size_t(i)]->isActive(), i % 2 == 0 || i >= TransformManip::rotateHandle);
    }

    QSignalSpy accepted(manip.get(), &TransformManip::accepted);
    const std::shared_ptr<ManipButton> button = manip->acceptButton();
    button->handleMouseInputEvent(mouse(InputKind::Press, button->position()), tools.get());
    button->handleMouseInputEvent(mouse(InputKind::Release, button->position()), tools.get());
    EXPECT_EQ(accepted.count(), 1);
    // Accepting is a signal to the owner and leaves nothing to undo.
    EXPECT_EQ(stack().count(), 0);
}
