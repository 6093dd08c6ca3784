/*
 * Checks two commands that move the points of a stroke: one reflects them across an axis, the
 * other multiplies them by a matrix. Both are pushed on the scene's undo stack, and the points are
 * compared after redo and undo. The mirror command can also be given the id of a source stroke,
 * whose layer the mirrored stroke then joins. The transform command finds its stroke by id and
 * leaves it alone when the matrix cannot be inverted, since undo depends on the inverse.
 */
#include "CommandTestScene.h"
#include "FakeManipulators.h"

#include "commands/DeleteElementCommand.h"
#include "commands/MirrorStrokeCommand.h"
#include "commands/TransformStrokeCommand.h"
#include "layers/DesignLayer.h"

#include <cmath>
#include <limits>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace stroke_transform_commands_test {

using namespace LibVellox;

namespace {

using MirrorStrokeCommandTest = CommandSceneTest;
using TransformStrokeCommandTest = CommandSceneTest;

// Copies the path into a vector, so that whole paths can be compared at once and a failure prints
// them.
std::vector<Vector2> pointsOf(const Stroke &stroke)
{
    return { stroke.m_path.begin(), stroke.m_path.end() };
}

} // namespace

TEST_F(MirrorStrokeCommandTest, ReflectsAcrossTheAxisAndBackExactly)
{
    struct Case
    {
        const char *name;
        Vector2 axisStart;
        Vector2 axisEnd;
        Vector2 strokePosition;
        Vector2 point; // in the stroke's coordinates
        Vector2 mirrored;
    };
    // For a vertical axis at x = a, a point goes to 2a - x: 801 about 400 gives -1. The axis is
    // not in the stroke's own coordinates, so the stroke's position counts: at (20, 5) the point
    // (110, 35) lies at (130, 40), is reflected to (70, 40), and is stored as (50, 35). Two equal
    // axis points give no direction, and the command then takes a vertical axis: 60 about 50 gives
    // 40.
    const Case cases[] = {
        { "diagonal", { 0, 0 }, { 10, 10 }, { 0, 0 }, { 3, 0 }, { 0, 3 } },
        { "the same diagonal given right to left", { 10, 10 }, { 0, 0 }, { 0, 0 }, { 3, 0 }, { 0, 3 } },
        { "vertical x = 100", { 100, 100 }, { 100, -100 }, { 0, 0 }, { 130, 40 }, { 70, 40 } },
        { "vertical, a point far out", { 400, 100 }, { 400, -100 }, { 0, 0 }, { 801, 3 }, { -1, 3 } },
        { "vertical, stroke moved by (20, 5)", { 100, 100 }, { 100, -100 }, { 20, 5 }, { 110, 35 }, { 50, 35 } },
        { "horizontal", { 0, 5 }, { 10, 5 }, { 0, 0 }, { 3, 8 }, { 3, 2 } },
        { "both axis points equal: vertical through them", { 50, 0 }, { 50, 0 }, { 0, 0 }, { 60, 7 }, { 40, 7 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = addStroke(frontal, { c.point });
        target->setPosition(c.strokePosition);
        auto command = std::make_shared<MirrorStrokeCommand>(scene, target, 0, c.axisStart, c.axisEnd);
        EXPECT_EQ(command->text(), L"MirrorStroke");

        stack().push(command);
        // The forward result may carry rounding from the reflection, hence the tolerance; the undo
        // below has to match exactly, so that repeated undo and redo cannot make a stroke drift.
        EXPECT_NEAR(target->m_path[0].x, c.mirrored.x, 1e-5f);
        EXPECT_NEAR(target->m_path[0].y, c.mirrored.y, 1e-5f);
        stack().undo();
        EXPECT_EQ(target->m_path[0].x, c.point.x) << "a reflection applied twice is the identity";
        EXPECT_EQ(target->m_path[0].y, c.point.y);
    }
}

TEST_F(MirrorStrokeCommandTest, MirroredCopyJoinsTheSourcesLayerInToothOrderWithItsHandlesOnItsPoints)
{
    const auto designLayer = frontal->designLayers().front();
    const auto central = addStroke(designLayer, { { 0, 0 }, { 4, 0 }, { 4, 8 } });
    central->setToothTag("11");
    const auto source = addStroke(designLayer, { { 10, 0 }, { 14, 0 }, { 14, 8 } });
    source->setToothTag("21");

    // Starts on frontal, outside the design layer, with the same points as the source; the move
    // between layers is left to the command.
    const auto copy = addStroke(frontal, { { 10, 0 }, { 14, 0 }, { 14, 8 } });
    // One handle per point, in the order of the points, because the command pairs them by that
    // order.
    std::vector<std::shared_ptr<FakeHandle>> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(std::make_shared<FakeHandle>());
        copy->addChild(handles.back());
    }

    // The axis is the line x = 0, so x changes sign and y stays.
    stack().push(std::make_shared<MirrorStrokeCommand>(
        scene, copy, int(source->id()), Vector2(0.0f, 100.0f), Vector2(0.0f, -100.0f)));
    const std::vector<Vector2> mirrored = { { -10, 0 }, { -14, 0 }, { -14, 8 } };
    EXPECT_EQ(pointsOf(*copy), mirrored);
    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(handles[i]->position(), mirrored[i]) << "handle " << i;
    EXPECT_EQ(copy->parentElement(), designLayer);
    const SceneElement::ChildList stacked = { copy, source, central };
    EXPECT_EQ(designLayer->children(), stacked) << "untagged first, then 21 under 11";

    // The copy began with the source's points, so the untouched source serves as the expected
    // value.
    stack().undo();
    EXPECT_EQ(pointsOf(*copy), pointsOf(*source));
    EXPECT_EQ(handles[2]->position(), Vector2(14.0f, 8.0f));
}

TEST_F(MirrorStrokeCommandTest, MissingSourceStillReflectsButKeepsTheParent)
{
    const auto target = addStroke(frontal, { { 3, 4 } });
    // No element has this id. The reflection does not need the source, which matters only for
    // choosing the new parent.
    stack().push(std::make_shared<MirrorStrokeCommand>(scene, target, 987654, Vector2(0, 1), Vector2(0, -1)));
    EXPECT_EQ(target->m_path[0], Vector2(-3.0f, 4.0f));
    EXPECT_EQ(target->parentElement(), frontal);
}

TEST_F(TransformStrokeCommandTest, ScalesAboutTheBoxAndUndoesWithTheInverse)
{
    const auto stroke = addStroke(frontal, { { 10, 10 }, { 20, 10 }, { 20, 30 } });
    // Copied before the push, because the command changes the stroke's path in place.
    const std::vector<Vector2> original = pointsOf(*stroke);
    // The box's corners (10, 10), (20, 10) and (10, 30) onto a box twice as large from the same origin.
    const Matrix3x3 doubled
        = Matrix3x3::fromTriangles({ 10, 10 }, { 20, 10 }, { 10, 30 }, { 10, 10 }, { 30, 10 }, { 10, 50 });

    stack().push(std::make_shared<TransformStrokeCommand>(scene, stroke->id(), doubled));
    // Offsets from (10, 10) double: (20, 30) is (10, 20) away, which becomes (20, 40) and lands on
    // (30, 50).
    const std::vector<Vector2> expected = { { 10, 10 }, { 30, 10 }, { 30, 50 } };
    EXPECT_EQ(pointsOf(*stroke), expected);
    stack().undo();
    EXPECT_EQ(pointsOf(*stroke), original);

    // Once the stroke is deleted, neither redo nor undo touches it.
    stack().redo();
    stack().push(std::make_shared<DeleteElementCommand>(stroke));
    const auto command = stack().command(stack().index() - 1);
    command->undo();
    EXPECT_EQ(pointsOf(*stroke), expected);
}

TEST_F(TransformStrokeCommandTest, TransformWithoutAnInverseIsRefused)
{
    const auto stroke = addStroke(frontal, { { 10, 10 }, { 20, 10 }, { 20, 30 } });
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        Matrix3x3 transform;
    };
    // The first row sends two corners to the same point, which flattens the width. The second
    // starts from a triangle without area, so no matrix can map it onto the target. The third has
    // no finite inverse. In the last, the 0.5 sits in the third column, which has to be 0, 0, 1
    // for an affine matrix whose translation is in the bottom row.
    const Case cases[] = {
        { "width typed as 0",
            Matrix3x3::fromTriangles({ 10, 10 }, { 20, 10 }, { 10, 30 }, { 10, 10 }, { 10, 10 }, { 10, 30 }) },
        { "degenerate source box",
            Matrix3x3::fromTriangles({ 10, 10 }, { 10, 10 }, { 10, 30 }, { 10, 10 }, { 20, 10 }, { 10, 30 }) },
        { "infinite translation", Matrix3x3::fromTranslation({ infinity, 0.0f }) },
        { "not affine", Matrix3x3(1, 0, 0.5f, 0, 1, 0, 0, 0, 1) },
    };
    // One snapshot serves all rows, since a refused transform leaves nothing behind for the next.
    const std::string before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(std::make_shared<TransformStrokeCommand>(scene, stroke->id(), c.transform));
        EXPECT_EQ(snapshot(), before);
        // The refused command is on the stack all the same, so its undo must do nothing either.
        stack().undo();
        EXPECT_EQ(snapshot(), before);
        for (const Vector2 &p : stroke->m_path)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

} // namespace stroke_transform_commands_test
