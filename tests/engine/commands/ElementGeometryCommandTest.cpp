/*
 * Checks commands that move, rotate and scale an element by deltas, either on its own or as a
 * child of a given parent. Redo adds the translation and rotation and multiplies the scale; undo
 * applies the inverse, so the tests demand exact return to the starting placement. The target is
 * looked up in the scene when a command runs, which is why tests switch the active layer or remove
 * elements between building and running it. Commands whose target has left its place, or whose
 * transform has no finite inverse, must change nothing.
 */
#include "CommandTestScene.h"

#include "commands/DeleteElementCommand.h"
#include "commands/ElementGeometryCommand.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace LibVellox;

namespace {

class ElementGeometryCommandTest : public CommandSceneTest
{
protected:
    ElementGeometryCommandTest()
    {
        // Expected results in the tests below are absolute values worked out from this placement.
        // The numbers are exact binary fractions, so adding and then subtracting a delta loses
        // nothing.
        element->setPosition({ 3.0f, 4.0f });
        element->setAngle(0.25f);
        element->setScale({ 1.5f, 2.0f });
    }

    // Compares with plain equality and no tolerance, so even the smallest drift left by an undo
    // fails the test.
    void expectPlacement(const SceneElement &target, Vector2 position, float angle, Vector2 scale)
    {
        EXPECT_EQ(target.position().x, position.x);
        EXPECT_EQ(target.position().y, position.y);
        EXPECT_EQ(target.angle(), angle);
        EXPECT_EQ(target.scale().x, scale.x);
        EXPECT_EQ(target.scale().y, scale.y);
    }

    // The order of these two members matters: initializers run in declaration order, and element
    // needs group as its parent. Both rely on frontal, which the base class has set by then.
    std::shared_ptr<TestElement> group = addElement(frontal, "group");
    std::shared_ptr<TestElement> element = addElement(group, "element");
};

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST_F(ElementGeometryCommandTest, EachFormCarriesItsText)
{
    const Vector2 t(1.0f, 2.0f);
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> command;
        std::wstring text;
    };
    // The child commands carry the same text whichever values they are given, while the plain
    // commands name exactly the parts they change.
    const Case cases[] = {
        { "move, rotate and scale",
            std::make_shared<ElementGeometryCommand>(scene.get(), element, t, Vector2(2.0f, 2.0f), 0.5f),
            L"MoveRotateScaleElement" },
        { "move and rotate", std::make_shared<ElementGeometryCommand>(scene.get(), element, t, 0.5f),
            L"MoveRotateElement" },
        { "move", std::make_shared<ElementGeometryCommand>(scene.get(), element, t), L"MoveElement" },
        { "child: move, rotate and scale",
            std::make_shared<ChildElementGeometryCommand>(scene.get(), element, group, t, Vector2(2.0f, 2.0f), 0.5f),
            L"MoveRotateScaleElement" },
        { "child: move and rotate", std::make_shared<ChildElementGeometryCommand>(scene.get(), element, group, t, 0.5f),
            L"MoveRotateScaleElement" },
        { "child: move", std::make_shared<ChildElementGeometryCommand>(scene.get(), element, group, t),
            L"MoveRotateScaleElement" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command->text(), c.text);
    }
}

TEST_F(ElementGeometryCommandTest, RedoAppliesTheDeltasAndUndoTakesThemBackExactly)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> command;
        Vector2 position;
        float angle;
        Vector2 scale;
    };
    // Translation and rotation are added, scale is multiplied per axis. In the child case (3, 4) +
    // (1, 1) = (4, 5), 0.25 - 0.5 = -0.25, and (1.5, 2) times (4, 0.25) = (6, 0.5). The factors
    // are powers of two, so dividing them out again is exact.
    const Case cases[] = {
        { "move", std::make_shared<ElementGeometryCommand>(scene.get(), element, Vector2(10.0f, -5.0f)),
            { 13.0f, -1.0f }, 0.25f, { 1.5f, 2.0f } },
        { "move and rotate", std::make_shared<ElementGeometryCommand>(scene.get(), element, Vector2(-1.0f, 0.5f), 0.5f),
            { 2.0f, 4.5f }, 0.75f, { 1.5f, 2.0f } },
        { "scale by (2, 0.5)",
            std::make_shared<ElementGeometryCommand>(
                scene.get(), element, Vector2(0.0f, 0.0f), Vector2(2.0f, 0.5f), 0.0f),
            { 3.0f, 4.0f }, 0.25f, { 3.0f, 1.0f } },
        { "child: all three",
            std::make_shared<ChildElementGeometryCommand>(
                scene.get(), element, group, Vector2(1.0f, 1.0f), Vector2(4.0f, 0.25f), -0.5f),
            { 4.0f, 5.0f }, -0.25f, { 6.0f, 0.5f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(c.command);
        expectPlacement(*element, c.position, c.angle, c.scale);
        // The child command is also given the group, so this makes sure that only the element
        // moves.
        EXPECT_EQ(group->position(), Vector2(0.0f, 0.0f));
        stack().undo();
        expectPlacement(*element, { 3.0f, 4.0f }, 0.25f, { 1.5f, 2.0f });
        stack().redo();
        expectPlacement(*element, c.position, c.angle, c.scale);
        // Puts the element back at its starting placement, from which the next case's expected
        // values are counted.
        stack().undo();
    }
}

TEST_F(ElementGeometryCommandTest, ToolFlowOfLiveMoveUndoThenPush)
{
    // The tool moves the element during the gesture, then builds the command, takes the move back
    // through the command's undo and pushes it.
    element->moveBy({ 6.0f, 8.0f });
    // Building the command does not move the element. Undo must work before any redo, since it
    // subtracts the delta instead of restoring a saved placement: 9 - 6 = 3 and 12 - 8 = 4. The
    // push then applies the move once; without the undo the element would end at (15, 20).
    auto command = std::make_shared<ElementGeometryCommand>(scene.get(), element, Vector2(6.0f, 8.0f));
    command->undo();
    expectPlacement(*element, { 3.0f, 4.0f }, 0.25f, { 1.5f, 2.0f });
    stack().push(command);
    expectPlacement(*element, { 9.0f, 12.0f }, 0.25f, { 1.5f, 2.0f });
    stack().undo();
    expectPlacement(*element, { 3.0f, 4.0f }, 0.25f, { 1.5f, 2.0f });
}

TEST_F(ElementGeometryCommandTest, PhotoSwitchBetweenUndoAndRedoNeverAppliesAMoveTwice)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> command;
    };
    const Case cases[] = {
        { "element", std::make_shared<ElementGeometryCommand>(scene.get(), element, Vector2(10.0f, 0.0f)) },
        { "child", std::make_shared<ChildElementGeometryCommand>(scene.get(), element, group, Vector2(10.0f, 0.0f)) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(c.command);
        EXPECT_EQ(element->position(), Vector2(13.0f, 4.0f));

        // The element lives in the frontal layer, so after this switch the undo has to find it in
        // a layer that is not active. If it were missed, the later redo would add 10 again and
        // give x = 23 instead of 13.
        switchPhoto();
        stack().undo();
        EXPECT_EQ(element->position(), Vector2(3.0f, 4.0f)) << "found in the layer that is not active";
        switchPhoto();
        stack().redo();
        EXPECT_EQ(element->position(), Vector2(13.0f, 4.0f));
        switchPhoto();
        stack().undo();
        // The fourth switch makes the frontal photo active again, so the next case starts from the
        // same state.
        switchPhoto();
        EXPECT_EQ(element->position(), Vector2(3.0f, 4.0f));
    }
}

TEST_F(ElementGeometryCommandTest, TargetThatLeftTheSceneOrItsParentIsNotMoved)
{
    const auto sibling = addElement(group, "sibling");
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> command;
        std::function<void()> takeOut;
    };
    // All commands are built while their targets are still in place; each target is taken out only
    // when its case runs. The removals add up from case to case.
    const Case cases[] = {
        // In this order: the parent stays in the scene until the last case.
        { "child no longer under its parent",
            std::make_shared<ChildElementGeometryCommand>(scene.get(), element, group, Vector2(5.0f, 5.0f)),
            [&] { group->removeChild(element); } },
        { "deleted element", std::make_shared<ElementGeometryCommand>(scene.get(), sibling, Vector2(5.0f, 5.0f)),
            [&] { stack().push(std::make_shared<DeleteElementCommand>(sibling)); } },
        { "direct child of the layer taken out (the layer's id index still remembers it)",
            std::make_shared<ElementGeometryCommand>(scene.get(), group, Vector2(5.0f, 5.0f)),
            [&] { frontal->removeChild(group); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.takeOut();
        const std::string before = snapshot();
        // The snapshot walks only what still hangs under the layers, so it cannot show movement of
        // an element that was taken out. These positions are read directly from the objects to
        // cover that.
        const Vector2 groupPosition = group->position();
        const Vector2 elementPosition = element->position();
        const Vector2 siblingPosition = sibling->position();
        // The sequence ends on a redo on purpose: a wrongly applied redo and undo would cancel
        // out, while a further redo leaves a visible shift of (5, 5).
        c.command->redo();
        c.command->undo();
        c.command->redo();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(group->position(), groupPosition) << "the parent never moves in the child's place";
        EXPECT_EQ(element->position(), elementPosition);
        EXPECT_EQ(sibling->position(), siblingPosition);
    }
}

TEST_F(ElementGeometryCommandTest, TransformThatCannotBeUndoneIsRefused)
{
    struct Case
    {
        const char *name;
        Vector2 translation;
        Vector2 scaleFactor;
        float rotation;
    };
    // Undo needs the reciprocal of each scale factor, so zero is refused, and so is 1e-45, whose
    // reciprocal exceeds the largest float. The zero y case also carries a valid translation and x
    // factor, which shows that one bad component rejects the whole transform.
    const Case cases[] = {
        { "zero x scale", { 0, 0 }, { 0.0f, 1.0f }, 0.0f },
        { "zero y scale", { 1, 1 }, { 2.0f, 0.0f }, 0.0f },
        { "scale whose reciprocal overflows", { 0, 0 }, { 1e-45f, 1.0f }, 0.0f },
        { "infinite scale", { 0, 0 }, { infinity, 1.0f }, 0.0f },
        { "NaN scale", { 0, 0 }, { 1.0f, notANumber }, 0.0f },
        { "infinite translation", { infinity, 0 }, { 1.0f, 1.0f }, 0.0f },
        { "NaN translation", { 0, notANumber }, { 1.0f, 1.0f }, 0.0f },
        { "NaN rotation", { 0, 0 }, { 1.0f, 1.0f }, notANumber },
    };
    const std::string before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().push(
            std::make_shared<ElementGeometryCommand>(scene.get(), element, c.translation, c.scaleFactor, c.rotation));
        EXPECT_EQ(snapshot(), before);
        // Undo must recognise the refusal as well. Taking back the translation (1, 1) that was not
        // applied would move the element from (3, 4) to (2, 3).
        stack().undo();
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(std::isfinite(element->scale().x) && std::isfinite(element->scale().y));
        EXPECT_TRUE(std::isfinite(element->angle()));
    }
}
