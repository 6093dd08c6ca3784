/*
 * Tests a command that takes the DistortionStroke children off a photo and puts them back on undo.
 * It is given the photo's id, not the photo, and so depends on finding it in the scene, whichever
 * photo is shown. The fixture holds the photo and its children itself, so their state can still be
 * checked after the scene has gone.
 */
#include "CommandTestScene.h"

#include "commands/ClearSmudgesCommand.h"
#include "simulation/DistortionStroke.h"

#include <algorithm>
#include <memory>

using namespace LibVellox;

namespace {

// The frontal photo with, in order, a smudge, another child and a second smudge.
class ClearSmudgesCommandTest : public CommandSceneTest
{
protected:
    ClearSmudgesCommandTest()
    {
        frontal->addChild(photo);
        photo->addChild(firstSmudge);
        photo->addChild(other);
        photo->addChild(secondSmudge);
    }

    std::shared_ptr<ClearSmudgesCommand> command(int id)
    {
        return std::make_shared<ClearSmudgesCommand>(scene.get(), id);
    }

    std::shared_ptr<Sprite> photo = std::make_shared<Sprite>();
    std::shared_ptr<DistortionStroke> firstSmudge = std::make_shared<DistortionStroke>();
    std::shared_ptr<TestElement> other = TestElement::make("other");
    std::shared_ptr<DistortionStroke> secondSmudge = std::make_shared<DistortionStroke>();
};

} // namespace

TEST_F(ClearSmudgesCommandTest, SmudgesGoAndComeBackAfterThePhotosOtherChildrenEachOnce)
{
    // The command can take an id that belongs to no photo, so the fixture passes the real one
    // here.
    const auto clear = command(int(photo->id()));
    EXPECT_EQ(clear->text(), L"Remove Smudges");

    stack().push(clear);
    EXPECT_EQ(photo->children(), SceneElement::ChildList({ other }));
    EXPECT_EQ(firstSmudge->parentElement(), nullptr);

    // Undo appends: the order { firstSmudge, other, secondSmudge } from before the command does
    // not come back, but the smudges keep their order among themselves.
    const SceneElement::ChildList restored = { other, firstSmudge, secondSmudge };
    stack().undo();
    EXPECT_EQ(photo->children(), restored);
    EXPECT_EQ(firstSmudge->parentElement(), photo);

    // A second round shows whether redo collects the smudges anew on top of those it already
    // holds, which would bring them back twice.
    stack().redo();
    EXPECT_EQ(photo->children(), SceneElement::ChildList({ other }));
    stack().undo();
    EXPECT_EQ(photo->children(), restored) << "each smudge comes back once";
}

TEST_F(ClearSmudgesCommandTest, ThePhotoIsFoundWhicheverPhotoIsShown)
{
    stack().push(command(int(photo->id())));
    switchPhoto();
    stack().undo();
    const SceneElement::ChildList restored = { other, firstSmudge, secondSmudge };
    EXPECT_EQ(photo->children(), restored) << "the photo lies in the content layer not shown";
    stack().redo();
    EXPECT_EQ(photo->children(), SceneElement::ChildList({ other }));
}

TEST_F(ClearSmudgesCommandTest, AnUnknownPhotoOrAClosedSceneChangesNothing)
{
    const SceneElement::ChildList before = photo->children();
    stack().push(command(987654));
    EXPECT_EQ(photo->children(), before);
    stack().undo();
    EXPECT_EQ(photo->children(), before);

    // Once the scene has gone the command finds no photo: the smudges stay where they are.
    const auto clear = command(int(photo->id()));
    // The local pointer keeps the command alive, so it can be run directly once the scene is gone.
    stack().push(clear);
    scene.reset();
    clear->undo();
    clear->redo();
    EXPECT_EQ(photo->children(), SceneElement::ChildList({ other }));
}
