#include "CommandTestScene.h"

#include "commands/DeleteElementCommand.h"
#include "commands/EditSpriteCommand.h"
#include "commands/ElementGeometryCommand.h"
#include "commands/HideElementCommand.h"
#include "commands/NewChildElementCommand.h"
#include "commands/NewElementCommand.h"

#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

// One command of each kind, made on the fixture's scene by a factory.
class CommandRoundTripTest : public CommandSceneTest
{
protected:
    struct Maker
    {
        const char *name;
        std::function<std::shared_ptr<UndoCommand>()> make;
    };

    CommandRoundTripTest()
    {
        first->setPosition({ 1.0f, 2.0f });
        second->setPosition({ 3.0f, 4.0f });
        second->setAngle(0.125f);
        sprite->setPosition({ 7.0f, 7.0f });
        retracted->addChild(sprite);
    }

    std::vector<Maker> makers()
    {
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
                    return std::make_shared<ChildElementGeometryCommand>(s, second, group, Vector2(-8.0f, 1.0f));
                } },
            { "hide element", [=, this] { return std::make_shared<HideElementCommand>(s, int(group->id())); } },
            { "edit sprite",
                [=, this] {
                    auto command = std::make_shared<EditSpriteCommand>(sprite.get());
                    command->newState().scaleBy({ 1.5f, 1.5f }).moveBy({ 2.0f, 0.0f }).setColor({ 9, 9, 9, 255 });
                    return command;
                } },
        };
    }

    std::shared_ptr<TestElement> group = addElement(frontal, "group");
    std::shared_ptr<TestElement> first = addElement(group, "first");
    std::shared_ptr<TestElement> second = addElement(group, "second");
    std::shared_ptr<TestElement> third = addElement(group, "third");
    std::shared_ptr<Sprite> sprite = std::make_shared<Sprite>();
};

} // namespace

TEST_F(CommandRoundTripTest, EveryCommandUndoesAndRedoesExactlyAlsoAcrossAPhotoSwitch)
{
    for (const auto &maker : makers()) {
        SCOPED_TRACE(maker.name);
        const std::string before = snapshot();
        stack().push(maker.make());
        const std::string after = snapshot();
        EXPECT_NE(after, before);

        stack().undo();
        EXPECT_EQ(snapshot(), before);
        stack().redo();
        EXPECT_EQ(snapshot(), after);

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

        stack().undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(CommandRoundTripTest, CommandsNeverKeepTheirSceneAlive)
{
    std::vector<std::shared_ptr<UndoCommand>> kept;
    for (const auto &maker : makers()) {
        kept.push_back(maker.make());
        stack().push(kept.back());
    }
    std::weak_ptr<Scene> watched = scene;
    scene.reset();
    EXPECT_TRUE(watched.expired()) << "the stack of a closed scene must not hold the scene";

    // Commands that outlive their scene run without effect and without fault.
    for (const auto &command : kept) {
        command->undo();
        command->redo();
    }
    EXPECT_EQ(second->position(), Vector2(-3.0f, 2.0f)) << "the moves stay as they were pushed";
}
