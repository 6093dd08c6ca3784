/*
 * Runs many kinds of command through the same undo and redo cycle and compares snapshots of the
 * scene, so that a new kind gets the full check by adding one entry to makers(). The entries are
 * factories: a command is built just before its push, from the scene as it stands then. The first
 * test undoes each command before making the next, so they start from equal scenes; the second
 * leaves them applied on top of each other and then closes the scene under them.
 */
#include "CommandTestScene.h"

#include "commands/AddPathPointCommand.h"
#include "commands/ClearSmudgesCommand.h"
#include "commands/CloneElementCommand.h"
#include "commands/DeleteElementCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/EditStrokeCommand.h"
#include "commands/EditStrokeWidthCommand.h"
#include "commands/ElementGeometryCommand.h"
#include "commands/HideElementCommand.h"
#include "commands/MirrorStrokeCommand.h"
#include "commands/MoveVertexCommand.h"
#include "commands/NewChildElementCommand.h"
#include "commands/NewElementCommand.h"
#include "commands/PathMoveCommand.h"
#include "commands/TransformStrokeCommand.h"
#include "simulation/DistortionStroke.h"
#include "simulation/EditSpriteCommand.h"

#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

// One command of each kind, made on the fixture's scene by a factory.
class CommandRoundTripTest : public CommandSceneTest
{
protected:
    // Holds a function and not a finished command, because a command may read its target's state
    // when it is made.
    struct Maker
    {
        const char *name;
        std::function<std::shared_ptr<UndoCommand>()> make;
    };

    CommandRoundTripTest()
    {
        // Distinct positions and an angle other than zero, so that an undo resetting to defaults
        // instead of the old values would show.
        first->setPosition({ 1.0f, 2.0f });
        second->setPosition({ 3.0f, 4.0f });
        second->setAngle(0.125f);
        sprite->setPosition({ 7.0f, 7.0f });
        retracted->addChild(sprite);
        // Gives the command that clears smudges something to remove; without it the snapshot would
        // not change and the test would fail.
        sprite->addChild(std::make_shared<DistortionStroke>());
        // Path commands refresh the manipulators of the stroke's layer and make its manipulator layer
        // when it is missing: have it from the start.
        frontal->manipLayer();
        // The mirrored copy is the last child of its source's parent, as a clone is.
        mirrored = addStroke(frontal, { { 2, 0 }, { 3, 5 } });
    }

    std::vector<Maker> makers()
    {
        // The lambdas copy this plain pointer, so makers hold no share in the scene and may only
        // be called while it lives.
        Scene *s = scene.get();
        return {
            { "new element",
                [=, this] {
                    return std::make_shared<NewElementCommand>(
                        s, frontalTag, int(group->id()), TestElement::make("new"));
                } },
            { "new child element",
                [=, this] { return std::make_shared<NewChildElementCommand>(first, TestElement::make("child")); } },
            { "delete element", [=, this] { return std::make_shared<DeleteElementCommand>(first); } },
            { "move, rotate and scale element",
                [=, this] {
                    return std::make_shared<ElementGeometryCommand>(
                        s, second, Vector2(2.0f, -3.0f), Vector2(2.0f, 0.5f), 0.5f);
                } },
            { "move child element",
                [=, this] {
                    // Moves the same element as the entry above, so in the test that keeps the
                    // commands applied the two offsets add up.
                    return std::make_shared<ChildElementGeometryCommand>(s, second, group, Vector2(-8.0f, 1.0f));
                } },
            { "hide element", [=, this] { return std::make_shared<HideElementCommand>(s, int(group->id())); } },
            { "edit sprite",
                [=, this] {
                    // The new state is filled in before the push, which then applies scale, move
                    // and colour as one step.
                    auto command = std::make_shared<EditSpriteCommand>(sprite.get());
                    command->newState().scaleBy({ 1.5f, 1.5f }).moveBy({ 2.0f, 0.0f }).setColor({ 9, 9, 9, 255 });
                    return command;
                } },
            { "path move",
                [=, this] { return std::make_shared<PathMoveCommand>(scene, stroke, Vector2(3.0f, 4.0f)); } },
            { "move vertex",
                [=, this] {
                    return std::make_shared<MoveVertexCommand>(scene, stroke->id(), 1, Vector2(1.0f, 2.0f));
                } },
            { "delete vertex", [=, this] { return std::make_shared<DeleteVertexCommand>(scene, stroke->id(), 1); } },
            { "add path point",
                [=, this] {
                    return std::make_shared<AddPathPointCommand>(scene, stroke->id(), 9, Vector2(50.0f, 50.0f));
                } },
            { "edit stroke",
                [=, this] {
                    // Starts from the stroke's current properties, so the three set below are the
                    // ones that differ.
                    StrokeProperties properties(stroke);
                    properties.isClosed = true;
                    properties.brushColor = packColor(1, 2, 3, 255);
                    properties.templateBasePath = ":/SimulationMaterials/LMX-Anteriores";
                    return std::make_shared<EditStrokeCommand>(stroke, properties);
                } },
            { "edit stroke width",
                [=, this] {
                    auto command = std::make_shared<EditStrokeWidthCommand>(5.0f);
                    command->addStrokes({ stroke, sprite });
                    return command;
                } },
            { "mirror stroke",
                [=, this] {
                    return std::make_shared<MirrorStrokeCommand>(
                        scene, mirrored, int(stroke->id()), Vector2(-5.0f, 100.0f), Vector2(-5.0f, -100.0f));
                } },
            { "transform stroke",
                [=, this] {
                    return std::make_shared<TransformStrokeCommand>(scene, stroke->id(),
                        Matrix3x3::fromScale({ 2.0f, 4.0f }) * Matrix3x3::fromTranslation({ 1.0f, 1.0f }));
                } },
            { "clear smudges", [=, this] { return std::make_shared<ClearSmudgesCommand>(s, int(sprite->id())); } },
            { "duplicate stroke",
                [=, this] {
                    // Equal axis points make this a duplicate, so the offset of (1, 1) is what
                    // moves it.
                    return std::make_shared<CloneElementCommand>(
                        scene, stroke, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f));
                } },
            { "mirror stroke copy",
                [=, this] {
                    // The axis is the line x = -5, which takes x to -10 - x: the stroke's points
                    // at 0 and 10 go to -10 and -20.
                    return std::make_shared<CloneElementCommand>(
                        scene, stroke, Vector2(0.0f, 0.0f), Vector2(-5.0f, 100.0f), Vector2(-5.0f, -100.0f));
                } },
        };
    }

    // Members are built in this order, so group has to stand before the three elements added to
    // it.
    std::shared_ptr<TestElement> group = addElement(frontal, "group");
    std::shared_ptr<TestElement> first = addElement(group, "first");
    std::shared_ptr<TestElement> second = addElement(group, "second");
    std::shared_ptr<TestElement> third = addElement(group, "third");
    std::shared_ptr<Sprite> sprite = std::make_shared<Sprite>();
    std::shared_ptr<Stroke> stroke = addStroke(frontal, { { 0, 0 }, { 10, 0 }, { 10, 10 } });
    // Stays empty until the constructor body, because it has to be added to frontal after the
    // stroke it copies.
    std::shared_ptr<Stroke> mirrored;
};

} // namespace

TEST_F(CommandRoundTripTest, EveryCommandUndoesAndRedoesExactlyAlsoAcrossAPhotoSwitch)
{
    for (const auto &maker : makers()) {
        SCOPED_TRACE(maker.name);
        const std::string before = snapshot();
        stack().push(maker.make());
        const std::string after = snapshot();
        // A command that did nothing would pass the comparisons below, so it has to show an effect
        // first.
        EXPECT_NE(after, before);

        stack().undo();
        EXPECT_EQ(snapshot(), before);
        stack().redo();
        EXPECT_EQ(snapshot(), after);

        // The steps now run with the other photo shown: first the undo alone, with redo back on
        // the original, then undo and redo together. The snapshots must match in either state, and
        // the four switches end on the photo shown at the start.
        switchPhoto();
        stack().undo();
        EXPECT_EQ(snapshot(), before);
        switchPhoto();
        stack().redo();
        EXPECT_EQ(snapshot(), after);
        switchPhoto();
        stack().undo();
        stack().redo();
        switchPhoto();
        EXPECT_EQ(snapshot(), after);

        // Leaves the scene as it was found, since the next factory builds its command from it.
        stack().undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(CommandRoundTripTest, CommandsNeverKeepTheirSceneAlive)
{
    std::vector<std::shared_ptr<UndoCommand>> kept;
    for (const auto &maker : makers()) {
        // Keeping a second pointer lets the commands outlive the undo stack.
        kept.push_back(maker.make());
        stack().push(kept.back());
    }
    // Several factories hand the command the shared pointer itself; a command that stored it as
    // such would keep the scene from expiring here.
    std::weak_ptr<Scene> watched = scene;
    scene.reset();
    EXPECT_TRUE(watched.expired()) << "the stack of a closed scene must not hold the scene";

    // Commands that outlive their scene run without effect and without fault.
    for (const auto &command : kept) {
        command->undo();
        command->redo();
    }
    // The two moves of second add up: 3 + 2 - 8 = -3 and 4 - 3 + 1 = 2. An undo or redo that still
    // took effect without the scene could shift this.
    EXPECT_EQ(second->position(), Vector2(-3.0f, 2.0f)) << "the moves stay as they were pushed";
}
