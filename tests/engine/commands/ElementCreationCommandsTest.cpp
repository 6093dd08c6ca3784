/*
 * Checks the commands that put elements into the scene tree and take them out again. Tests run a
 * command through the undo stack, or call its redo and undo directly, then compare both sides of
 * the link: the parent's list of children and the element's own parent pointer. Several also ask
 * the scene to find the element by id, since the lookup has to follow the tree. The cases include
 * missing layers and parents, elements that are already placed, and parents destroyed while a
 * command still refers to them.
 */
#include "CommandTestScene.h"

#include "commands/DeleteElementCommand.h"
#include "commands/NewChildElementCommand.h"
#include "commands/NewElementCommand.h"
#include "layers/DesignLayer.h"

#include <algorithm>

using namespace LibVellox;

namespace {

using NewElementCommandTest = CommandSceneTest;
using DeleteElementCommandTest = CommandSceneTest;
using NewChildElementCommandTest = CommandSceneTest;

// Gives the position among the direct children, or -1 when the child is not there. Deeper
// descendants are not searched.
int indexIn(const SceneElement &parent, const std::shared_ptr<SceneElement> &child)
{
    const auto &children = parent.children();
    const auto it = std::find(children.begin(), children.end(), child);
    return it == children.end() ? -1 : int(it - children.begin());
}

// Counting, rather than just finding, exposes a child listed twice under the same parent.
long occurrences(const SceneElement &parent, const std::shared_ptr<SceneElement> &child)
{
    return std::count(parent.children().begin(), parent.children().end(), child);
}

} // namespace

TEST_F(NewElementCommandTest, PlacesTheElementUnderTheParentFoundInTheTaggedLayer)
{
    const auto frontalGroup = addElement(frontal, "frontal group");
    const auto retractedGroup = addElement(retracted, "retracted group");
    struct Case
    {
        const char *name;
        int layerTag;
        int parentId;
        std::shared_ptr<SceneElement> expectedParent;
    };
    // The parent is looked up inside the tagged layer only. Id 0, an unknown id, and the id of a
    // group living in the other layer all fall back to the tagged layer itself; the last case
    // therefore expects retracted, not frontalGroup.
    const Case cases[] = {
        { "group of the tagged layer", frontalTag, int(frontalGroup->id()), frontalGroup },
        { "group of the other, inactive layer", retractedTag, int(retractedGroup->id()), retractedGroup },
        { "id that names no element", frontalTag, 999999, frontal },
        { "no parent", frontalTag, 0, frontal },
        { "group that lives in another layer", retractedTag, int(frontalGroup->id()), retracted },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = TestElement::make("new");
        stack().push(std::make_shared<NewElementCommand>(scene.get(), c.layerTag, c.parentId, element));
        EXPECT_EQ(element->parentElement(), c.expectedParent);
        EXPECT_EQ(occurrences(*c.expectedParent, element), 1);
        EXPECT_EQ(scene->elementById(element->id()), element);

        // Undo must clear the parent pointer, the child list and the id lookup together. The redo
        // that follows must restore the same parent and list the element exactly once.
        stack().undo();
        EXPECT_EQ(element->parentElement(), nullptr);
        EXPECT_EQ(indexIn(*c.expectedParent, element), -1);
        EXPECT_EQ(scene->elementById(element->id()), nullptr);

        stack().redo();
        EXPECT_EQ(element->parentElement(), c.expectedParent);
        EXPECT_EQ(occurrences(*c.expectedParent, element), 1);
    }
}

TEST_F(NewElementCommandTest, UnknownLayerTagPlacesNothingButUndoStillDeselects)
{
    // The fixture has only tags 1 and 2, so 77 matches no layer and the element stays without a
    // parent. It is selected by hand before the push to show that undo deselects it even though
    // nothing was placed.
    const auto element = TestElement::make("new");
    scene->setSelection({ element });
    stack().push(std::make_shared<NewElementCommand>(scene.get(), 77, 0, element));
    EXPECT_EQ(element->parentElement(), nullptr);
    EXPECT_EQ(scene->selection().size(), 1u);

    stack().undo();
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_EQ(element->selectedCalls.back(), false);
}

TEST_F(NewElementCommandTest, ElementAlreadyAddedByTheToolIsListedOnce)
{
    const auto group = addElement(frontal, "group");
    const auto other = addElement(frontal, "other group");
    struct Case
    {
        const char *name;
        std::shared_ptr<SceneElement> liveParent;
    };
    const Case cases[] = { { "already under its parent", group }, { "placed live under another group", other } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = TestElement::make("stroke");
        // The element is already in the tree before the command runs. Pushing must leave it once
        // under group, whether it was there already or has to move over from the other group. Undo
        // then takes it out altogether and does not return it to the live parent.
        c.liveParent->addChild(element);
        stack().push(std::make_shared<NewElementCommand>(scene.get(), frontalTag, int(group->id()), element));
        EXPECT_EQ(occurrences(*group, element), 1);
        EXPECT_EQ(indexIn(*other, element), -1) << "an element is listed under one parent only";
        EXPECT_EQ(element->parentElement(), group);
        stack().undo();
        EXPECT_EQ(indexIn(*group, element), -1);
        EXPECT_EQ(indexIn(*other, element), -1);
    }
}

TEST_F(NewElementCommandTest, UndoDeselectsTheElement)
{
    const auto element = TestElement::make("new");
    const auto kept = addElement(frontal, "kept");
    stack().push(std::make_shared<NewElementCommand>(scene.get(), frontalTag, 0, element));
    // Two elements are selected so that the test can tell removing one from the selection apart
    // from clearing it.
    scene->setSelection({ kept, element });
    stack().undo();
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), kept);
}

TEST_F(DeleteElementCommandTest, UndoPutsTheElementBackAtItsFormerPlace)
{
    const auto group = addElement(frontal, "group");
    const auto first = addElement(group, "first");
    const auto second = addElement(group, "second");
    const auto third = addElement(group, "third");
    const std::shared_ptr<SceneElement> siblings[] = { first, second, third };
    // Every pass ends with an undo that restores all three siblings in order, so the next index is
    // still valid. Taking the first, middle and last in turn shows that undo inserts at the
    // remembered position: second must come back at 1, not at the end.
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const auto element = siblings[index];
        stack().push(std::make_shared<DeleteElementCommand>(element));
        EXPECT_EQ(indexIn(*group, element), -1);
        EXPECT_EQ(element->parentElement(), nullptr);
        EXPECT_EQ(scene->elementById(element->id()), nullptr);

        stack().undo();
        EXPECT_EQ(indexIn(*group, element), index) << "back among its siblings where it was, not last";
        EXPECT_EQ(element->parentElement(), group);
        EXPECT_EQ(group->childCount(), 3u);

        stack().redo();
        EXPECT_EQ(indexIn(*group, element), -1);
        stack().undo();
        EXPECT_EQ(indexIn(*group, element), index);
    }
}

TEST_F(DeleteElementCommandTest, DirectChildOfAContentLayerIsFoundAgainAfterUndo)
{
    const auto element = addElement(frontal, "stroke");
    const std::string before = snapshot();
    stack().push(std::make_shared<DeleteElementCommand>(element));
    EXPECT_EQ(scene->elementById(element->id()), nullptr);
    stack().undo();
    EXPECT_EQ(scene->elementById(element->id()), element);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DeleteElementCommandTest, ChangesNothingWithoutItsParent)
{
    struct Case
    {
        const char *name;
        bool destroyParent;
        bool takeOutFirst;
    };
    const Case cases[] = {
        { "parent destroyed", true, false },
        { "element already taken out before redo", false, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The group is not attached to the scene, so the local pointer is its only lasting owner.
        // The expired check after the reset proves that neither the element nor the command keeps
        // the parent alive.
        auto group = TestElement::make("group");
        const auto element = addElement(group, "element");
        auto command = std::make_shared<DeleteElementCommand>(element);
        // The command is built while the element still has its parent, and only then is the
        // element removed. Redo finds nothing to take out, so undo must not insert the element
        // into a group it had already left.
        if (c.takeOutFirst)
            group->removeChild(element);
        std::weak_ptr<SceneElement> watched = group;
        if (c.destroyParent)
            group.reset();
        EXPECT_EQ(watched.expired(), c.destroyParent);

        command->redo();
        command->undo();
        EXPECT_EQ(element->parentElement(), nullptr) << "undo puts back only what redo took out";
        if (group) {
            EXPECT_EQ(group->childCount(), 0u);
        }
    }

    // An element that had no parent when the command was built is valid input too: both directions
    // simply do nothing.
    const auto orphan = TestElement::make("orphan");
    DeleteElementCommand withoutParent(orphan);
    withoutParent.redo();
    withoutParent.undo();
    EXPECT_EQ(orphan->parentElement(), nullptr);
}

TEST_F(NewChildElementCommandTest, RedoAdoptsTheChildActiveAndInheritingUndoTakesItOut)
{
    struct Case
    {
        const char *name;
        bool childLocked;
        bool grandchildActiveAfterRedo;
    };
    // The child itself becomes active in both cases. Its lock decides whether activation reaches
    // the grandchild: true for the unlocked child, false for the locked one.
    const Case cases[] = { { "unlocked child", false, true }, { "locked child", true, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = addElement(frontal, "parent");
        const auto child = TestElement::make("smudge");
        const auto grandchild = addElement(child, "grandchild");
        child->locked = c.childLocked;
        // Both flags start opposite to what redo must set, so the checks after redo cannot pass on
        // values that were already there.
        child->setInheritParentTransform(false);
        child->setActive(false, true);

        stack().push(std::make_shared<NewChildElementCommand>(parent, child));
        stack().undo();
        EXPECT_EQ(indexIn(*parent, child), -1);
        EXPECT_EQ(child->parentElement(), nullptr);

        stack().redo();
        EXPECT_EQ(occurrences(*parent, child), 1);
        EXPECT_EQ(child->parentElement(), parent);
        EXPECT_TRUE(child->inheritParentTransform());
        EXPECT_TRUE(child->isActive());
        EXPECT_EQ(grandchild->isActive(), c.grandchildActiveAfterRedo);
    }
}

TEST_F(NewChildElementCommandTest, ChildUnderAnotherParentMovesAndAGoneParentChangesNothing)
{
    const auto parent = addElement(frontal, "parent");
    const auto elsewhere = addElement(frontal, "elsewhere");
    const auto child = addElement(elsewhere, "child");
    // Adoption has to remove the child from its former parent as well, or it would be listed in
    // two places.
    stack().push(std::make_shared<NewChildElementCommand>(parent, child));
    EXPECT_EQ(indexIn(*elsewhere, child), -1);
    EXPECT_EQ(occurrences(*parent, child), 1);

    auto transient = TestElement::make("transient parent");
    const auto orphan = TestElement::make("orphan");
    // The command refers to the parent without owning it. Once the pointer is reset the parent is
    // gone, so redo has nowhere to put the orphan and undo has nothing to take out.
    NewChildElementCommand command(transient, orphan);
    transient.reset();
    command.redo();
    EXPECT_EQ(orphan->parentElement(), nullptr);
    command.undo();
    EXPECT_EQ(orphan->parentElement(), nullptr);
}
