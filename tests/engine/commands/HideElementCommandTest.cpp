/*
 * Checks that hiding an element through the undo stack also deactivates its descendants, and what
 * undo and redo then bring back. The tests build elements under a photo layer, push the command
 * with an element id, and read isActive() or a snapshot of the scene.
 */
#include "CommandTestScene.h"

#include "commands/HideElementCommand.h"

using namespace LibVellox;

namespace {

using HideElementCommandTest = CommandSceneTest;

} // namespace

TEST_F(HideElementCommandTest, HidesTheSubtreeAndUndoShowsItUnlessLocked)
{
    struct Case
    {
        const char *name;
        bool locked;
        bool childrenActiveAfterUndo;
    };
    const Case cases[] = { { "unlocked guide", false, true }, { "locked guide", true, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto guide = addElement(frontal, "smile curve guide");
        const auto handle = addElement(guide, "handle");
        const auto label = addElement(handle, "label");
        // The lock decides only how far undo reaches: the guide comes back in both cases, while
        // handle and label stay inactive under a locked guide.
        guide->locked = c.locked;

        stack().push(std::make_shared<HideElementCommand>(scene.get(), int(guide->id())));
        EXPECT_FALSE(guide->isActive());
        EXPECT_FALSE(handle->isActive());
        EXPECT_FALSE(label->isActive());

        stack().undo();
        EXPECT_TRUE(guide->isActive());
        EXPECT_EQ(handle->isActive(), c.childrenActiveAfterUndo);
        EXPECT_EQ(label->isActive(), c.childrenActiveAfterUndo);

        stack().redo();
        EXPECT_FALSE(guide->isActive());
        EXPECT_FALSE(label->isActive());
    }
}

TEST_F(HideElementCommandTest, FindsItsElementInAnyPhotoAndNothingForAnUnknownId)
{
    const auto guide = addElement(frontal, "guide");
    stack().push(std::make_shared<HideElementCommand>(scene.get(), int(guide->id())));
    // The guide now sits in the photo left behind, so undo must find its id there.
    switchPhoto();
    stack().undo();
    EXPECT_TRUE(guide->isActive());
    stack().redo();
    EXPECT_FALSE(guide->isActive());

    const std::string before = snapshot();
    HideElementCommand unknown(scene.get(), 987654);
    unknown.redo();
    unknown.undo();
    EXPECT_EQ(snapshot(), before);
}
