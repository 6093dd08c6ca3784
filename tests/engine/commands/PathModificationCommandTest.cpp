/*
 * Tests the commands that edit a stroke's points or position: how they change the path on redo,
 * restore it on undo, merge on the stack and refresh the on-canvas manipulators. The fixture puts
 * a five-point stroke into the frontal photo and keeps a copy of its points, against which undo is
 * compared. The vertex commands name the stroke by id and a point by index, so the tests also feed
 * ids and indices that fit no point; PathMoveCommand takes the stroke itself.
 */
#include "CommandTestScene.h"
#include "FakeManipulators.h"

#include "commands/AddPathPointCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/MoveVertexCommand.h"
#include "commands/PathMoveCommand.h"
#include "layers/Layer.h"

#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

class PathModificationCommandTest : public CommandSceneTest
{
protected:
    std::vector<Vector2> points(const Stroke &s) const { return { s.m_path.begin(), s.m_path.end() }; }

    // Five points at y = 0, spaced 10 apart, so that index i has x = 10 * i. Member initializers
    // run in declaration order, so this must stay above original, which reads it.
    std::shared_ptr<Stroke> stroke = addStroke(frontal, { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 30, 0 }, { 40, 0 } });
    const std::vector<Vector2> original = points(*stroke);
};

} // namespace

TEST_F(PathModificationCommandTest, CommandsCarryTheirTexts)
{
    const ElementId id = stroke->id();
    EXPECT_EQ(MoveVertexCommand(scene, id, 1, { 1, 1 }).text(), L"MoveVertex");
    EXPECT_EQ(DeleteVertexCommand(scene, id, 1).text(), L"DeleteVertex");
    EXPECT_EQ(AddPathPointCommand(scene, id, 1, { 1, 1 }).text(), L"AddPathPoint");
    EXPECT_EQ(PathMoveCommand(scene, stroke, { 1, 1 }).text(), L"");
    EXPECT_EQ(PathModificationCommand(scene, id, 0).text(), L"");
}

TEST_F(PathModificationCommandTest, MovesOfOnePointMergeIntoOneStep)
{
    // Counted from here, so only what the ten pushes add matters: ten moves must leave one entry,
    // not ten.
    const int entries = stack().count();
    for (int move = 0; move < 10; ++move)
        stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->id(), 3, Vector2(1.0f, 2.0f)));
    EXPECT_EQ(stack().count(), entries + 1);
    // Point 3 starts at (30, 0); ten offsets of (1, 2) add up to (10, 20), giving (40, 20). The
    // merged step must carry this sum, since the redo below has to reach the same place in one go.
    EXPECT_EQ(stroke->m_path[3], Vector2(40.0f, 20.0f));

    stack().undo();
    EXPECT_EQ(points(*stroke), original) << "one undo takes the point back to before the first move";
    stack().redo();
    EXPECT_EQ(stroke->m_path[3], Vector2(40.0f, 20.0f));
}

TEST_F(PathModificationCommandTest, MovesOfOtherPointsOrStrokesStaySeparate)
{
    const auto other = addStroke(frontal, { { 0, 5 }, { 10, 5 }, { 20, 5 }, { 30, 5 } });
    struct Case
    {
        const char *name;
        ElementId secondStroke;
        std::uint32_t secondIndex;
    };
    // Each case differs from the first move in just one part, index or stroke, so either
    // difference alone must prevent the merge.
    const Case cases[] = {
        { "another point", stroke->id(), 4 },
        { "the same point of another stroke", other->id(), 3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int base = stack().index();
        stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->id(), 3, Vector2(1.0f, 0.0f)));
        stack().push(std::make_shared<MoveVertexCommand>(scene, c.secondStroke, c.secondIndex, Vector2(1.0f, 0.0f)));
        EXPECT_EQ(stack().index(), base + 2);
        // Steps back over both commands at once, which also returns the stroke to its starting
        // points for the next case.
        stack().setIndex(base);
        EXPECT_EQ(points(*stroke), original);
    }
}

TEST_F(PathModificationCommandTest, DeleteAndInsertUndoExactly)
{
    struct Case
    {
        const char *name;
        // A factory, so that each command is built just before its push, when the previous case
        // has been undone and the path is back at its five points.
        std::function<std::shared_ptr<UndoCommand>()> make;
        std::vector<Vector2> afterRedo;
    };
    // With five points, index 5 is the position after the last one. The last case appends only 0.1
    // away from (40, 0) and adds nothing; its undo must then not remove the real last point.
    const Case cases[] = {
        { "delete point 2", [&] { return std::make_shared<DeleteVertexCommand>(scene, stroke->id(), 2); },
            { { 0, 0 }, { 10, 0 }, { 30, 0 }, { 40, 0 } } },
        { "insert before point 2",
            [&] { return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 2, Vector2(15, 5)); },
            { { 0, 0 }, { 10, 0 }, { 15, 5 }, { 20, 0 }, { 30, 0 }, { 40, 0 } } },
        { "index equal to the count appends",
            [&] { return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 5, Vector2(50, 0)); },
            { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 30, 0 }, { 40, 0 }, { 50, 0 } } },
        { "index far past the end appends",
            [&] { return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 99, Vector2(50, 0)); },
            { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 30, 0 }, { 40, 0 }, { 50, 0 } } },
        { "appended point too close to the last one is dropped",
            [&] { return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 5, Vector2(40.1f, 0)); },
            { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 30, 0 }, { 40, 0 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(c.make());
        EXPECT_EQ(points(*stroke), c.afterRedo);
        stack().undo();
        EXPECT_EQ(points(*stroke), original);
        stack().redo();
        EXPECT_EQ(points(*stroke), c.afterRedo);
        stack().undo();
        EXPECT_EQ(points(*stroke), original);
    }
}

TEST_F(PathModificationCommandTest, AddedPointIsGivenInSceneCoordinates)
{
    stroke->setPosition({ 100.0f, 50.0f });
    // The stroke's offset is taken off the given point: (105, 60) less (100, 50) is (5, 10) in the
    // path's own coordinates.
    stack().push(std::make_shared<AddPathPointCommand>(scene, stroke->id(), 1, Vector2(105.0f, 60.0f)));
    EXPECT_EQ(stroke->m_path[1], Vector2(5.0f, 10.0f));
    EXPECT_EQ(stroke->m_path.size(), 6u);
}

TEST_F(PathModificationCommandTest, StaleOrOutOfRangeIndicesChangeNothing)
{
    const std::string before = snapshot();
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> command;
    };
    // The large indices are telling through their low 16 bits: 65537 would become 1 and 65536
    // would become 0, both real points of this stroke, so narrowing would show up as a changed
    // snapshot.
    const Case cases[] = {
        { "move of the point past the end",
            std::make_shared<MoveVertexCommand>(scene, stroke->id(), 5, Vector2(1, 1)) },
        { "move of a point 16 bits cannot hold",
            std::make_shared<MoveVertexCommand>(scene, stroke->id(), 65537, Vector2(1, 1)) },
        { "delete of the point past the end", std::make_shared<DeleteVertexCommand>(scene, stroke->id(), 5) },
        { "delete of a point 16 bits cannot hold", std::make_shared<DeleteVertexCommand>(scene, stroke->id(), 65536) },
        { "stroke id that names a group", std::make_shared<MoveVertexCommand>(scene, frontal->id(), 0, Vector2(1, 1)) },
        { "plain path command", std::make_shared<PathModificationCommand>(scene, stroke->id(), 2) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(c.command);
        stack().undo();
        stack().redo();
        EXPECT_EQ(snapshot(), before);
        stack().undo();
    }

    // A point index that a later path edit made stale: the move finds no point there and does nothing.
    auto move = std::make_shared<MoveVertexCommand>(scene, stroke->id(), 4, Vector2(1, 1));
    // Shortens the path behind the command's back: index 4 was valid when the command was built,
    // but only 0 to 3 remain when it runs.
    stroke->erasePoint(4);
    const std::vector<Vector2> shortened = points(*stroke);
    move->redo();
    move->undo();
    EXPECT_EQ(points(*stroke), shortened);
}

TEST_F(PathModificationCommandTest, IndicesAreFullWidth)
{
    const auto longStroke = std::make_shared<Stroke>(Meshing::Polyline);
    // 70000 points go past the 16-bit limit of 65535, and each x equals its index, so a point read
    // back tells which place it came from.
    for (int i = 0; i < 70000; ++i)
        longStroke->m_path.addPoint(Vector2(float(i), 0.0f));
    frontal->addChild(longStroke);

    stack().push(std::make_shared<MoveVertexCommand>(scene, longStroke->id(), 65537, Vector2(0, 3)));
    EXPECT_EQ(longStroke->m_path[65537], Vector2(65537, 3));
    EXPECT_EQ(longStroke->m_path[1], Vector2(1, 0)) << "no narrowing to 16 bits";

    stack().push(std::make_shared<DeleteVertexCommand>(scene, longStroke->id(), 40000));
    // With 40000 gone, its old neighbour 40001 moves into the slot; undo has to open the slot
    // again.
    EXPECT_EQ(longStroke->m_path[40000], Vector2(40001, 0));
    stack().undo();
    EXPECT_EQ(longStroke->m_path[40000], Vector2(40000, 0));
    EXPECT_EQ(longStroke->m_path.size(), 70000u);
}

TEST_F(PathModificationCommandTest, PathMoveShiftsTheStrokeAndItsWorldMatrix)
{
    stack().push(std::make_shared<PathMoveCommand>(scene, stroke, Vector2(7.0f, -3.0f)));
    EXPECT_EQ(stroke->position(), Vector2(7.0f, -3.0f));
    EXPECT_EQ(stroke->mapToScene(Vector2(10.0f, 0.0f)), Vector2(17.0f, -3.0f)) << "the world matrix followed";
    // The move changes the stroke's position only; the points stay in local coordinates.
    EXPECT_EQ(points(*stroke), original);
    stack().undo();
    EXPECT_EQ(stroke->position(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(stroke->mapToScene(Vector2(10.0f, 0.0f)), Vector2(10.0f, 0.0f));
}

TEST_F(PathModificationCommandTest, EveryRedoAndUndoRefreshesTheStrokesManipulators)
{
    const auto other = addStroke(frontal, { { 0, 5 }, { 10, 5 } });
    const auto transformManip = std::make_shared<FakeTransformManip>();
    transformManip->targets = { stroke };
    const auto pointManip = std::make_shared<FakeStrokeEditManip>(stroke->id());
    const auto laterPointManip = std::make_shared<FakeStrokeEditManip>(stroke->id());
    const auto manipLayer = frontal->manipLayer();
    manipLayer->addChild(transformManip);
    manipLayer->addChild(pointManip);
    manipLayer->addChild(laterPointManip);

    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<UndoCommand>()> make;
    };
    const Case cases[] = {
        { "path move", [&] { return std::make_shared<PathMoveCommand>(scene, stroke, Vector2(1, 1)); } },
        { "move vertex", [&] { return std::make_shared<MoveVertexCommand>(scene, stroke->id(), 1, Vector2(1, 1)); } },
        { "delete vertex", [&] { return std::make_shared<DeleteVertexCommand>(scene, stroke->id(), 1); } },
        { "add path point",
            [&] { return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 1, Vector2(5, 5)); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int syncs = pointManip->syncs;
        const int refits = transformManip->refits;
        stack().push(c.make());
        stack().undo();
        // One refresh for the redo that push runs and one for the undo.
        EXPECT_EQ(pointManip->syncs, syncs + 2);
        EXPECT_EQ(transformManip->refits, refits + 2);
    }
    EXPECT_EQ(laterPointManip->syncs, 0) << "only the first point-editing manipulator is looked at";

    // Edits of another stroke leave both manipulators alone.
    const int syncs = pointManip->syncs;
    const int refits = transformManip->refits;
    stack().push(std::make_shared<MoveVertexCommand>(scene, other->id(), 1, Vector2(1, 1)));
    EXPECT_EQ(pointManip->syncs, syncs);
    EXPECT_EQ(transformManip->refits, refits);

    // A transform manipulator that is not the manipulator layer's first child is not refitted.
    manipLayer->removeChild(transformManip);
    // Adding it again puts it behind both point manipulators while its targets stay the same, so
    // its place in the layer is the only thing that changed.
    manipLayer->addChild(transformManip);
    stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->id(), 2, Vector2(1, 1)));
    EXPECT_EQ(transformManip->refits, refits);
    EXPECT_EQ(pointManip->syncs, syncs + 1);
}

TEST_F(PathModificationCommandTest, RefreshMakesTheManipulatorLayerWhenMissing)
{
    // The lookup by key must come back empty first, otherwise the layer found after the push would
    // prove nothing.
    ASSERT_EQ(frontal->childByKey(ContentLayer::manipLayerKey), nullptr);
    stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->id(), 1, Vector2(1, 1)));
    const auto manipLayer = frontal->childByKey(ContentLayer::manipLayerKey);
    ASSERT_NE(manipLayer, nullptr);
    EXPECT_EQ(manipLayer->type(), ElementType::Layer);
}
