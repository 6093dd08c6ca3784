/*
 * Checks TransformManipCommand, which applies one matrix and one rotation to a list of scene
 * elements found by id. Strokes take the matrix into their points, while sprites and labels take
 * it into position, angle and scale. The command also passes the transform to the manipulator in
 * the layer and asks it to refit when a different manipulator made the command. Undo applies the
 * inverse to whatever state the targets are in, so a transform without an inverse is refused from
 * the start.
 */
#include "CommandTestScene.h"
#include "FakeManipulators.h"

#include "commands/TransformManipCommand.h"
#include "primitives/BasicTextVersioned.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace LibVellox;

namespace {

using TransformManipCommandTest = CommandSceneTest;

constexpr float quarterTurn = std::numbers::pi_v<float> / 2.0f;

// A transform manipulator as the command sees it: it records the frame transforms it is given.
class FrameRecorder : public FakeTransformManip
{
    Q_OBJECT

public:
    // Q_INVOKABLE lets this be called by name through Qt's meta-object system, without the caller
    // knowing this class. That needs Q_OBJECT, and because the class is defined in a source file,
    // the .moc include at the end as well.
    Q_INVOKABLE void applyCommandTransform(const Matrix3x3 &transform, float angleDelta)
    {
        frame *= transform;
        angle += angleDelta;
    }

    // Accumulates over calls, so a redo followed by an undo must multiply back to the starting
    // frame, and the angles must add up to zero.
    Matrix3x3 frame;
    float angle = 0.0f;
};

// The tolerance leaves room for rounding, as the sine and cosine of a quarter turn are not exact
// in float.
void expectNear(const Vector2 &actual, const Vector2 &expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
}

// Rotation by a quarter turn and scaling by 2 about (10, 10): (1, 0) goes to (0, -2).
Matrix3x3 turnAndScaleAbout10()
{
    // Each multiplication appends a step: move the centre to the origin, turn, scale, move back.
    // The point (15, 5) becomes (5, -5), then (-10, -10) after turning and scaling, and ends at
    // (0, 0).
    Matrix3x3 m = Matrix3x3::fromTranslation(Vector2(-10.0f, -10.0f));
    m *= Matrix3x3::fromRotation(quarterTurn);
    m *= Matrix3x3::fromScale(Vector2(2.0f, 2.0f));
    m *= Matrix3x3::fromTranslation(Vector2(10.0f, 10.0f));
    return m;
}

} // namespace

TEST_F(TransformManipCommandTest, TranslatesASpriteAndTakesItBack)
{
    const auto sprite = std::make_shared<Sprite>();
    sprite->setPosition(Vector2(10.0f, 0.0f));
    frontal->addChild(sprite);

    // The 0 is the id of the manipulator that made the command, and the last argument is the
    // rotation that goes with the matrix.
    auto command = std::make_shared<TransformManipCommand>(scene, std::vector<ElementId> { sprite->elementId() }, 0,
        Matrix3x3::fromTranslation(Vector2(5.0f, 5.0f)), 0.0f);
    EXPECT_EQ(command->text(), L"FreeTransform");
    stack().push(command);
    expectNear(sprite->position(), Vector2(15.0f, 5.0f));
    // A pure translation must leave angle and scale alone, although the command works them out
    // from the matrix for sprites.
    EXPECT_NEAR(sprite->angle(), 0.0f, 1e-6f);
    expectNear(sprite->scale(), Vector2(1.0f, 1.0f));

    stack().undo();
    expectNear(sprite->position(), Vector2(10.0f, 0.0f));
    EXPECT_NEAR(sprite->angle(), 0.0f, 1e-6f);
    expectNear(sprite->scale(), Vector2(1.0f, 1.0f));
}

TEST_F(TransformManipCommandTest, TurnsAndScalesStrokesAndALabelAboutOneFrameAndUndoesIt)
{
    const auto first = addStroke(frontal, { { 5, 5 }, { 15, 5 } });
    const auto second = addStroke(frontal, { { 10, 15 }, { 15, 15 } });
    const auto label = std::make_shared<BasicTextVersioned>("12", 20, 96);
    label->setPosition(Vector2(11.0f, 10.0f));
    frontal->addChild(label);

    // One command covers both strokes and the label, so they turn about the common centre and not
    // each about its own.
    stack().push(std::make_shared<TransformManipCommand>(scene,
        std::vector<ElementId> { first->elementId(), second->elementId(), label->elementId() }, 0,
        turnAndScaleAbout10(), quarterTurn));
    // About (10, 10): an offset (dx, dy) becomes (2 dy, -2 dx).
    expectNear(first->m_path[0], Vector2(0.0f, 20.0f));
    expectNear(first->m_path[1], Vector2(0.0f, 0.0f));
    expectNear(second->m_path[0], Vector2(20.0f, 10.0f));
    expectNear(second->m_path[1], Vector2(20.0f, 0.0f));
    expectNear(label->position(), Vector2(10.0f, 8.0f));
    EXPECT_NEAR(label->angle(), -quarterTurn, 1e-5f) << "the label turns the way its offset from the centre turns";
    expectNear(label->scale(), Vector2(2.0f, 2.0f));

    stack().undo();
    expectNear(first->m_path[0], Vector2(5.0f, 5.0f));
    expectNear(second->m_path[1], Vector2(15.0f, 15.0f));
    expectNear(label->position(), Vector2(11.0f, 10.0f));
    EXPECT_NEAR(label->angle(), 0.0f, 1e-5f);
    expectNear(label->scale(), Vector2(1.0f, 1.0f));
    // A second round trip has to end at the same start, so the inverse must not depend on being
    // applied just once.
    stack().redo();
    stack().undo();
    expectNear(first->m_path[0], Vector2(5.0f, 5.0f));
    expectNear(label->position(), Vector2(11.0f, 10.0f));
}

TEST_F(TransformManipCommandTest, FindsTargetsByIdAndSkipsTheMissing)
{
    const auto sprite = std::make_shared<Sprite>();
    frontal->addChild(sprite);
    const auto elsewhere = std::make_shared<Sprite>();
    retracted->addChild(elsewhere);
    // An id that belongs to nothing in the scene. It goes first in the list, so that stopping at a
    // missing target would leave the other two unmoved.
    const ElementId gone = sprite->elementId() + 1000;

    stack().push(std::make_shared<TransformManipCommand>(scene,
        std::vector<ElementId> { gone, sprite->elementId(), elsewhere->elementId() }, 0,
        Matrix3x3::fromTranslation(Vector2(1.0f, 2.0f)), 0.0f));
    expectNear(sprite->position(), Vector2(1.0f, 2.0f));
    // Targets are found in the whole scene
    expectNear(elsewhere->position(), Vector2(1.0f, 2.0f));

    frontal->removeChild(sprite);
    stack().undo();
    // A target out of the scene is not reached
    expectNear(sprite->position(), Vector2(1.0f, 2.0f));
    frontal->addChild(sprite);
    // The command multiplies the current position and does not restore a saved one: the sprite
    // came back at (1, 2), redo takes it to (2, 4) and undo returns it to (1, 2), not to the (0,
    // 0) it started from.
    stack().redo();
    stack().undo();
    // Found again once it is back
    expectNear(sprite->position(), Vector2(1.0f, 2.0f));
}

TEST_F(TransformManipCommandTest, RefusesTransformsWithoutAnInverse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char *name;
        Matrix3x3 transform;
        float rotation;
    };
    // The zero scale loses y, and the zero rows send all points to (3, 4). The 0.5 in the third
    // column breaks the affine form. The last row has a good matrix, so the rotation has to be
    // checked apart from it.
    const Case cases[] = {
        { "flattened to a line", Matrix3x3::fromScale(Vector2(1.0f, 0.0f)), 0.0f },
        { "collapsed to a point", Matrix3x3(0, 0, 0, 0, 0, 0, 3, 4, 1), 0.0f },
        { "not affine", Matrix3x3(1, 0, 0.5f, 0, 1, 0, 0, 0, 1), 0.0f },
        { "non-finite element", Matrix3x3(nan, 0, 0, 0, 1, 0, 0, 0, 1), 0.0f },
        { "non-finite rotation", Matrix3x3::fromTranslation(Vector2(1.0f, 1.0f)), nan },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stroke = addStroke(frontal, { { 1, 2 }, { 3, 4 } });
        const auto sprite = std::make_shared<Sprite>();
        sprite->setPosition(Vector2(7.0f, 8.0f));
        frontal->addChild(sprite);
        auto frame = std::make_shared<FrameRecorder>();
        frontal->manipLayer()->addChild(frame);
        // Taken anew for each row, because the strokes and sprites of earlier rows stay in the
        // scene.
        const std::string before = snapshot();

        stack().push(std::make_shared<TransformManipCommand>(
            scene, std::vector<ElementId> { stroke->elementId(), sprite->elementId() }, 0, c.transform, c.rotation));
        EXPECT_EQ(snapshot(), before);
        stack().undo();
        EXPECT_EQ(snapshot(), before);
        // A NaN rotation passed on to the manipulator would be caught here too, since NaN compares
        // unequal to zero.
        EXPECT_EQ(frame->angle, 0.0f);
        // Removed so that the next row finds its own recorder as the layer's manipulator.
        frontal->manipLayer()->removeChild(frame);
    }
}

TEST_F(TransformManipCommandTest, MovesTheFrameAndRefitsOnlyAnotherManipulator)
{
    const auto stroke = addStroke(frontal, { { 0, 0 }, { 4, 0 } });
    auto frame = std::make_shared<FrameRecorder>();
    frame->targets.push_back(stroke);
    frontal->manipLayer()->addChild(frame);
    const Matrix3x3 move = Matrix3x3::fromTranslation(Vector2(3.0f, -4.0f));

    struct Case
    {
        const char *name;
        int maker;
        int refitsAfterRedoAndUndo;
    };
    // The id plus one stands for a manipulator other than the one present. That one then has to be
    // refitted once on redo and once on undo, which makes 2; the maker itself is not refitted.
    const Case cases[] = {
        { "made by this manipulator", int(frame->elementId()), 0 },
        { "made by an earlier one", int(frame->elementId()) + 1, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is the one thing to reset, as undo has already brought the frame and the
        // angle back.
        frame->refits = 0;
        stack().push(std::make_shared<TransformManipCommand>(
            scene, std::vector<ElementId> { stroke->elementId() }, c.maker, move, 0.25f));
        expectNear(frame->frame.translation(), Vector2(3.0f, -4.0f));
        EXPECT_FLOAT_EQ(frame->angle, 0.25f);
        stack().undo();
        // Undo passes the inverse matrix and the negated angle: (3, -4) and (-3, 4) cancel, as do
        // 0.25 and -0.25.
        expectNear(frame->frame.translation(), Vector2(0.0f, 0.0f));
        EXPECT_FLOAT_EQ(frame->angle, 0.0f);
        EXPECT_EQ(frame->refits, c.refitsAfterRedoAndUndo);
    }
}

#include "TransformManipCommandTest.moc"
