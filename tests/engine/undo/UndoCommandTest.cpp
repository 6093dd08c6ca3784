/*
 * Tests single commands, composites and macros directly, without an undo stack around them.
 * Commands from the fixture write to one shared journal, and the tests compare its entries to see
 * what ran and in which order. A macro begins with a placeholder child and keeps a cursor on its
 * last applied child; pushing moves the cursor but runs nothing, so no "redo" entry appears until
 * redo() is called. While a macro is open, undo and redo move the cursor one child at a time; once
 * closed, they run the whole macro.
 */
#include "RecordingCommand.h"

#include "undo/UndoMacroCommand.h"

#include <gtest/gtest.h>

#include <functional>

using namespace LibVellox;
using Journal = RecordingCommand::Journal;

namespace {

class UndoCommandTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordingCommand> command(const std::string &name, int mergeGroup = 0)
    {
        return RecordingCommand::make(name, journal, mergeGroup);
    }
    // The journal entries written since the last call.
    Journal takeJournal()
    {
        Journal taken;
        // Swapping empties the vector in place, so commands that already hold the journal go on
        // writing to the same one.
        taken.swap(*journal);
        return taken;
    }

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

} // namespace

TEST_F(UndoCommandTest, CostIsNinetySixPerCommandAndSkipsEmptyChildren)
{
    // A command costs 96 plus the cost of its children. The macro with two children gives 96 + 2 *
    // 96 = 288, its placeholder adding nothing; the composite gives 96 for itself, 96 for a and 96
    // for b below it, with the null entry free.
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<UndoCommand>()> build;
        uint64_t cost;
    };
    const std::vector<Case> cases = {
        { "plain command", [] { return std::make_shared<UndoCommand>(); }, 96 },
        { "empty macro (placeholder is free)", [] { return std::make_shared<UndoMacroCommand>(L"m"); }, 96 },
        { "macro with two children",
            [this] {
                auto macro = std::make_shared<UndoMacroCommand>(L"m");
                macro->push(command("a"));
                macro->push(command("b"));
                return macro;
            },
            288 },
        { "composite with an empty entry and a grandchild",
            [this] {
                auto composite = std::make_shared<UndoCommand>(L"c");
                auto child = command("a");
                child->addChild(command("b"));
                composite->addChild(child);
                composite->addChild(nullptr);
                return composite;
            },
            288 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build()->cost(), c.cost);
    }
}

TEST_F(UndoCommandTest, CompositeRunsChildrenForwardAndBackward)
{
    UndoCommand composite(L"composite");
    composite.addChild(command("a"));
    // A null child is allowed and is passed over in both directions.
    composite.addChild(nullptr);
    composite.addChild(command("b"));
    composite.redo();
    composite.undo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:a", "redo:b", "undo:b", "undo:a" }));
    EXPECT_FALSE(composite.isOpen());
    EXPECT_EQ(composite.text(), L"composite");
}

TEST_F(UndoCommandTest, ClosedMacroUndoesInReverseAndRedoesInOrder)
{
    UndoMacroCommand macro(L"m");
    EXPECT_TRUE(macro.isOpen());
    macro.push(command("c1"));
    macro.push(command("c2"));
    macro.close();
    EXPECT_FALSE(macro.isOpen());
    macro.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c2", "undo:c1" }));
    macro.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:c1", "redo:c2" }));
}

TEST_F(UndoCommandTest, OpenMacroMovesOneChildAtATimeAndPushDropsUndoneChildren)
{
    UndoMacroCommand macro(L"m");
    EXPECT_FALSE(macro.canUndoInside());
    EXPECT_FALSE(macro.canRedoInside());
    macro.undo(); // on the placeholder: nothing
    EXPECT_TRUE(takeJournal().empty());

    macro.push(command("c1"));
    macro.push(command("c2"));
    EXPECT_TRUE(macro.canUndoInside());
    EXPECT_FALSE(macro.canRedoInside());
    macro.redo(); // on the last child: nothing
    EXPECT_TRUE(takeJournal().empty());

    macro.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c2" }));
    EXPECT_TRUE(macro.canRedoInside());

    // The cursor is on c1 after the undo, so this push drops c2, which could otherwise be redone
    // after c3.
    macro.push(command("c3"));
    EXPECT_EQ(macro.childCount(), 3u); // placeholder, c1, c3
    macro.undo();
    macro.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c3", "undo:c1" }));
    // Both undos have brought the cursor back to the placeholder, which cannot be undone.
    EXPECT_FALSE(macro.canUndoInside());
    macro.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:c1" }));
}

TEST_F(UndoCommandTest, MergeIsNotTriedForTheFirstChild)
{
    UndoMacroCommand macro(L"m");
    auto first = command("first", 1);
    macro.push(first);
    macro.push(command("second", 1));
    // The two children are the placeholder and "first"; "second" was absorbed and takes no place
    // of its own.
    EXPECT_EQ(macro.childCount(), 2u);
    EXPECT_EQ(first->mergedCount(), 1);
    EXPECT_EQ(takeJournal(), (Journal { "merge:first<-second" }));
}

TEST_F(UndoCommandTest, NestedOpenMacroTakesPushesAndClosesInnermostFirst)
{
    UndoMacroCommand outer(L"outer");
    outer.push(command("a"));
    auto inner = std::make_shared<UndoMacroCommand>(L"inner");
    outer.push(inner);
    outer.push(command("b"));
    // An open inner macro takes the pushes meant for the outer one: outer holds its placeholder, a
    // and inner, while b went into inner beside its placeholder.
    EXPECT_EQ(outer.childCount(), 3u);
    EXPECT_EQ(inner->childCount(), 2u);

    // Each close ends one level, the innermost open one, so two calls are needed here.
    outer.close();
    EXPECT_FALSE(inner->isOpen());
    EXPECT_TRUE(outer.isOpen());
    outer.close();
    EXPECT_FALSE(outer.isOpen());

    outer.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:b", "undo:a" }));
}

// A macro closed while some of its children are undone must not take them back a second time when
// the whole macro is undone, nor bring them back when it is redone.
TEST_F(UndoCommandTest, ClosingDropsChildrenThatWereUndoneInside)
{
    UndoMacroCommand macro(L"m");
    macro.push(command("c1"));
    macro.push(command("c2"));
    macro.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c2" }));

    macro.close();
    // The placeholder and c1 remain. The cost is 96 for the macro and 96 for c1, 192 in all.
    EXPECT_EQ(macro.childCount(), 2u);
    EXPECT_EQ(macro.cost(), 192u);
    macro.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c1" }));
    macro.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:c1" }));
}

TEST_F(UndoCommandTest, ClosingAnOuterMacroDropsAnUndoneInnerMacro)
{
    UndoMacroCommand outer(L"outer");
    outer.push(command("a"));
    auto inner = std::make_shared<UndoMacroCommand>(L"inner");
    outer.push(inner);
    outer.push(command("b"));
    outer.undo(); // b, inside the inner macro
    EXPECT_FALSE(inner->canUndoInside());
    // Throws away the "undo:b" entry, so that the last check sees just the outer macro's undo.
    takeJournal();

    outer.close(); // the cursor is on a, the undone inner macro goes
    EXPECT_FALSE(outer.isOpen());
    outer.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:a" }));
}
