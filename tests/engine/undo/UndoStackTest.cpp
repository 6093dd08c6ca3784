/*
 * Tests the undo stack's list of entries together with its index, saved position, cost total and
 * limits. A pushed command is run first and then merged into the top entry, added to an open macro
 * or appended as a new entry. The index names the last applied entry, with -1 for none, and the
 * total starts at 80 and grows by 96 for a plain command. Commands write to a journal and a spy
 * counts indexChanged; both are emptied on reading, so a check covers just the steps since the
 * last reading.
 */
#include "RecordingCommand.h"

#include "undo/UndoMacroCommand.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

using namespace LibVellox;
using Journal = RecordingCommand::Journal;

namespace {

class UndoStackTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordingCommand> command(const std::string &name, int mergeGroup = 0)
    {
        return RecordingCommand::make(name, journal, mergeGroup);
    }
    void pushAll(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            stack.push(command(name));
    }
    Journal takeJournal()
    {
        Journal taken;
        taken.swap(*journal);
        return taken;
    }
    int takeSignals()
    {
        // Reading also resets the spy, so calls whose result is ignored serve to discard the
        // signals of a test's preparation.
        const int count = int(indexChanged.count());
        indexChanged.clear();
        return count;
    }

    // The spy connects to the stack when it is constructed, so the stack must be declared before
    // it.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    UndoStack stack;
    QSignalSpy indexChanged { &stack, &UndoStack::indexChanged };
};

} // namespace

TEST_F(UndoStackTest, FreshStackIsCleanAndEmpty)
{
    EXPECT_TRUE(stack.isClean());
    EXPECT_FALSE(stack.canUndo());
    EXPECT_FALSE(stack.canRedo());
    // With nothing applied the index is -1, and the saved position starts there too, which is what
    // makes a new stack clean.
    EXPECT_EQ(stack.index(), -1);
    EXPECT_EQ(stack.cleanIndex(), -1);
    EXPECT_EQ(stack.costTotal(), 80);
    EXPECT_EQ(stack.currentCommand(), nullptr);
    EXPECT_TRUE(stack.text(0).empty());
    EXPECT_TRUE(stack.redoText().empty());
    // With no entries, undo and redo return without running anything or sending a signal.
    stack.undo();
    stack.redo();
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(UndoStackTest, EachPushAppliesOnceAndAnnouncesTheIndex)
{
    for (const char *name : { "e1", "e2", "e3" }) {
        SCOPED_TRACE(name);
        stack.push(command(name));
        EXPECT_EQ(takeJournal(), (Journal { std::string("redo:") + name }));
        EXPECT_EQ(takeSignals(), 1);
    }
    EXPECT_EQ(stack.index(), 2);
    // Three plain commands bring the total to 80 + 288 = 368. The undo text is that of the entry
    // at the index, the redo text that of the one above it.
    EXPECT_EQ(stack.costTotal(), 80 + 3 * 96);
    EXPECT_EQ(stack.undoText(), L"e3");
    EXPECT_TRUE(stack.redoText().empty());
    EXPECT_FALSE(stack.isClean());

    stack.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:e3" }));
    EXPECT_EQ(takeSignals(), 1);
    EXPECT_TRUE(stack.canRedo());
    EXPECT_EQ(stack.redoText(), L"e3");
    stack.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:e3" }));
    EXPECT_FALSE(stack.canRedo());
}

TEST_F(UndoStackTest, PushBelowTheTopDiscardsUndoneEntriesAndLosesACleanStateAmongThem)
{
    pushAll({ "e1", "e2", "e3" });
    stack.setClean();
    // Undoes e3 and e2 and leaves the saved position, 2, above the index.
    stack.setIndex(0);
    takeJournal();
    takeSignals();

    stack.push(command("e4"));
    // The push removed e2 and e3 before adding e4, leaving e1 and e4 and a total of 272. The
    // removal has no signal of its own; the single one comes from the push.
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.index(), 1);
    EXPECT_EQ(stack.text(1), L"e4");
    EXPECT_EQ(stack.costTotal(), 80 + 2 * 96);
    EXPECT_EQ(takeSignals(), 1);
    EXPECT_FALSE(stack.isClean());

    // The saved position is gone for good, even when the index passes 2 again.
    stack.push(command("e5"));
    EXPECT_EQ(stack.index(), 2);
    EXPECT_FALSE(stack.isClean());
    stack.setClean();
    EXPECT_TRUE(stack.isClean());
}

TEST_F(UndoStackTest, MergedPushChangesNothingElse)
{
    auto top = command("move", 7);
    stack.push(top);
    takeJournal();
    takeSignals();

    stack.push(command("move2", 7));
    // The command is applied before the merge is tried, so its effect is in place even though it
    // never becomes an entry. The entry at the top then stands for both edits, which is why count,
    // index and total stay as they were.
    EXPECT_EQ(takeJournal(), (Journal { "redo:move2", "merge:move<-move2" }));
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.index(), 0);
    EXPECT_EQ(stack.costTotal(), 80 + 96);
}

// Without dropping them, a later redo would replay the stale entries over the merged edit.
TEST_F(UndoStackTest, MergeIntoTheTopFirstDiscardsUndoneEntriesAboveIt)
{
    stack.push(command("move", 7));
    stack.push(command("stale"));
    // Saved at index 1, on the entry about to be discarded, so the merge must lose the clean state
    // as well.
    stack.setClean();
    stack.undo();
    takeJournal();
    takeSignals();

    stack.push(command("move2", 7));
    EXPECT_EQ(takeJournal(), (Journal { "redo:move2", "merge:move<-move2" }));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.index(), 0);
    EXPECT_EQ(stack.costTotal(), 80 + 96);
    EXPECT_FALSE(stack.canRedo());
    EXPECT_FALSE(stack.isClean());
    stack.redo();
    EXPECT_TRUE(takeJournal().empty());
    // Nothing has read the spy since before the push, so this covers the merge, the discarding of
    // "stale" and the empty redo: none of them sends a signal.
    EXPECT_EQ(takeSignals(), 0);
}

TEST_F(UndoStackTest, SetIndexClampsAndAnnouncesOnce)
{
    pushAll({ "e1", "e2", "e3" });
    stack.setIndex(-1);
    takeJournal();
    takeSignals();

    struct Case
    {
        const char *name;
        int target;
        Journal journal;
        int index;
        int signalCount;
    };
    // Targets are clamped to the range from -1 to count - 1, here 2. The cases share one stack and
    // depend on their order: the index goes from -1 to 2, stays, goes back to -1, stays and ends
    // at 0. A jump over several entries runs each of them but sends one signal at the end.
    const std::vector<Case> cases = {
        { "far past the end redoes all in order", 100, { "redo:e1", "redo:e2", "redo:e3" }, 2, 1 },
        { "same index does nothing", 2, {}, 2, 0 },
        { "far below undoes newest first", -5, { "undo:e3", "undo:e2", "undo:e1" }, -1, 1 },
        { "clamped target equal to the index", -3, {}, -1, 0 },
        { "one step", 0, { "redo:e1" }, 0, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack.setIndex(c.target);
        EXPECT_EQ(takeJournal(), c.journal);
        EXPECT_EQ(stack.index(), c.index);
        EXPECT_EQ(takeSignals(), c.signalCount);
    }
}

TEST_F(UndoStackTest, ClearIsSilentAndLeavesACleanStack)
{
    pushAll({ "e1", "e2" });
    takeSignals();
    stack.clear();
    // Clearing moves the index from 1 to -1 without a signal, so a listener does not hear of it
    // from indexChanged.
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_TRUE(stack.isClean());
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(stack.index(), -1);
    EXPECT_EQ(stack.costTotal(), 80);
}

TEST_F(UndoStackTest, MacroIsOneStep)
{
    stack.beginMacro(L"gesture");
    EXPECT_TRUE(takeJournal().empty()); // the macro itself is not applied
    // Opening the macro adds an entry and moves the index, which is the one signal. Its children
    // are applied as they are pushed but leave the index alone, and so does closing it.
    EXPECT_EQ(takeSignals(), 1);
    pushAll({ "c1", "c2", "c3" });
    EXPECT_EQ(takeSignals(), 0);
    stack.endMacro();
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_EQ(takeJournal(), (Journal { "redo:c1", "redo:c2", "redo:c3" }));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), L"gesture");
    // The macro was counted when it entered the list, empty.
    EXPECT_EQ(stack.costTotal(), 80 + 96);

    stack.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c3", "undo:c2", "undo:c1" }));
    EXPECT_EQ(stack.index(), -1);
    stack.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:c1", "redo:c2", "redo:c3" }));
    EXPECT_EQ(stack.index(), 0);
    // One signal for the undo and one for the redo, although each of them ran three children.
    EXPECT_EQ(takeSignals(), 2);

    // Leaving the list, it takes its grown cost with it: the running sum drifts below 80 but never
    // wraps round.
    stack.undo();
    pushAll({ "y" });
    EXPECT_EQ(stack.count(), 1);
    // The macro entered at 96 but leaves at 384, for itself and its three children: 176 - 384 + 96
    // = -112. The total must therefore be able to hold a negative number.
    EXPECT_EQ(stack.costTotal(), 80 + 96 - 4 * 96 + 96);
}

TEST_F(UndoStackTest, AnonymousMacroStartsWithItsCommand)
{
    // The given command is applied at once and becomes the macro's first child, so one undo step
    // covers it and what follows.
    stack.beginAnonymousMacro(command("first"));
    stack.push(command("second"));
    stack.endMacro();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), L"anonymous");
    EXPECT_EQ(takeJournal(), (Journal { "redo:first", "redo:second" }));
}

TEST_F(UndoStackTest, NestedMacrosCloseOneLevelPerEndMacro)
{
    stack.beginMacro(L"outer");
    stack.beginMacro(L"inner");
    EXPECT_EQ(stack.count(), 1);
    auto outer = std::dynamic_pointer_cast<UndoMacroCommand>(stack.command(0));
    ASSERT_TRUE(outer);
    // The placeholder and the inner macro. A macro begun inside an open one goes into that one and
    // adds no entry to the stack.
    EXPECT_EQ(outer->childCount(), 2u);

    stack.endMacro();
    EXPECT_TRUE(outer->isOpen());
    stack.push(command("after inner"));
    EXPECT_EQ(outer->childCount(), 3u);
    stack.endMacro();
    EXPECT_FALSE(outer->isOpen());
    // With every macro closed, a further call leaves the list as it is.
    stack.endMacro(); // nothing left open
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(UndoStackTest, UndoInsideAnOpenMacroStepsChildrenThenLeavesTheMacroSilently)
{
    pushAll({ "before" });
    stack.beginMacro(L"gesture");
    pushAll({ "c1", "c2" });
    takeJournal();
    takeSignals();

    stack.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c2" }));
    // The entries are "before" at 0 and the macro at 1. Taking back c2 leaves c1 applied, so the
    // index stays on the macro.
    EXPECT_EQ(stack.index(), 1);
    EXPECT_TRUE(stack.canRedo());
    stack.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:c1" }));
    // With c1 taken back the macro has nothing applied, so the index steps down to "before". No
    // signal goes out for this move, unlike an undo of a whole entry.
    EXPECT_EQ(stack.index(), 0);
    EXPECT_EQ(takeSignals(), 0);

    stack.undo();
    EXPECT_EQ(takeJournal(), (Journal { "undo:before" }));
    EXPECT_EQ(takeSignals(), 1);
}

TEST_F(UndoStackTest, RedoInsideAnOpenMacroKeepsTheIndex)
{
    stack.beginMacro(L"gesture");
    pushAll({ "c1", "c2" });
    stack.undo();
    takeJournal();
    takeSignals();
    EXPECT_TRUE(stack.canRedo());
    stack.redo();
    EXPECT_EQ(takeJournal(), (Journal { "redo:c2" }));
    // The redo moved the macro's own cursor from c1 to c2; the macro was the current entry all
    // along, so there is no index change to announce.
    EXPECT_EQ(stack.index(), 0);
    EXPECT_EQ(takeSignals(), 0);
    EXPECT_FALSE(stack.canRedo());
}

TEST_F(UndoStackTest, EmptyMacroStaysAsAStepOfItsOwn)
{
    stack.beginMacro(L"nothing");
    stack.endMacro();
    EXPECT_EQ(stack.count(), 1);
    takeSignals();
    stack.undo();
    EXPECT_EQ(stack.index(), -1);
    // Undoing the empty macro runs nothing but still moves the index from 0 to -1, and that is
    // announced.
    EXPECT_EQ(takeSignals(), 1);
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(UndoStackTest, CountLimitDropsTheOldestEntry)
{
    stack.setCountLimit(3);
    pushAll({ "e1", "e2", "e3" });
    stack.setClean();
    takeSignals();
    takeJournal();

    stack.push(command("e4"));
    EXPECT_EQ(stack.count(), 3);
    EXPECT_EQ(stack.text(0), L"e2");
    EXPECT_EQ(stack.text(2), L"e4");
    EXPECT_EQ(stack.index(), 2);
    // Entries moved down by one when e1 was dropped, so the saved position follows its entry e3
    // from 2 to 1.
    EXPECT_EQ(stack.cleanIndex(), 1);
    EXPECT_EQ(stack.costTotal(), 80 + 3 * 96);
    // One signal for dropping e1 and one for the push, even though the index is 2 before and
    // after.
    EXPECT_EQ(takeSignals(), 2);
    EXPECT_EQ(takeJournal(), (Journal { "redo:e4" })); // the dropped entry is not undone
}

TEST_F(UndoStackTest, MemoryLimitCases)
{
    struct Case
    {
        const char *name;
        uint64_t limit;
        std::vector<const char *> pushes;
        int count;
        int index;
        int signalCount;
    };
    // At 272, e3 would bring the total to 368, so e1 goes: three pushes and one drop make four
    // signals. At 176, e2 and e3 each push out the entry before them, which makes five. A limit of
    // 100 is below 80 + 96, but the first entry is still added as there is nothing to drop. Zero
    // turns the limit off.
    const std::vector<Case> cases = {
        { "limit below the first push still appends", 100, { "e1" }, 1, 0, 1 },
        { "room for exactly two entries", 80 + 2 * 96, { "e1", "e2", "e3" }, 2, 1, 4 },
        { "a limit that keeps one entry", 80 + 96, { "e1", "e2", "e3" }, 1, 0, 5 },
        { "no limit", 0, { "e1", "e2", "e3" }, 3, 2, 3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        stack.setMemoryLimit(c.limit);
        takeSignals();
        for (const char *name : c.pushes)
            stack.push(command(name));
        EXPECT_EQ(stack.count(), c.count);
        EXPECT_EQ(stack.index(), c.index);
        EXPECT_EQ(stack.costTotal(), 80 + 96 * int64_t(c.count));
        EXPECT_EQ(takeSignals(), c.signalCount);
        // The newest entry is the one that must survive, so its text carries the number of pushes.
        EXPECT_EQ(stack.text(c.count - 1), std::wstring(L"e") + std::to_wstring(c.pushes.size()));
    }
}

TEST_F(UndoStackTest, LoweringTheMemoryLimitTrimsTheHistoryOnce)
{
    pushAll({ "e1", "e2", "e3" });
    takeSignals();
    stack.setMemoryLimit(80 + 96);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), L"e3");
    EXPECT_EQ(stack.index(), 0);
    // Setting the limit drops e1 and e2, from 368 down to 176, with one signal for both, whereas a
    // push announces each drop.
    EXPECT_EQ(takeSignals(), 1);
    EXPECT_EQ(stack.memoryLimit(), uint64_t(80 + 96));
}

// A limit set while entries are undone must only drop applied history: an undone oldest entry cannot be
// dropped without leaving the index below -1, from where the next redo would read before the list.
TEST_F(UndoStackTest, LimitsSetOverUndoneEntriesKeepTheIndexInRange)
{
    struct Case
    {
        const char *name;
        int indexBefore;
        void (*apply)(UndoStack &);
        int count;
        int index;
        Journal redoAll;
    };
    // Trimming stops once nothing is applied, even if the limit is still exceeded. With index 0
    // and a limit of 176, dropping e1 leaves 272, yet e2 and e3 are undone and stay. Setting a
    // count limit of 3 over three entries already drops an applied one, leaving two.
    const std::vector<Case> cases = {
        { "count limit over a fully undone history", -1, [](UndoStack &s) { s.setCountLimit(3); }, 3, -1,
            { "redo:e1", "redo:e2", "redo:e3" } },
        { "memory limit over a fully undone history", -1, [](UndoStack &s) { s.setMemoryLimit(80 + 96); }, 3, -1,
            { "redo:e1", "redo:e2", "redo:e3" } },
        { "memory limit drops the applied entry only", 0, [](UndoStack &s) { s.setMemoryLimit(80 + 96); }, 2, -1,
            { "redo:e2", "redo:e3" } },
        { "count limit drops the applied oldest entry", 0, [](UndoStack &s) { s.setCountLimit(3); }, 2, -1,
            { "redo:e2", "redo:e3" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        // Both limits are lifted first, otherwise those of the case before would trim the three
        // pushes.
        stack.setCountLimit(0);
        stack.setMemoryLimit(0);
        pushAll({ "e1", "e2", "e3" });
        stack.setIndex(c.indexBefore);
        takeJournal();

        c.apply(stack);
        EXPECT_EQ(stack.count(), c.count);
        EXPECT_EQ(stack.index(), c.index);
        EXPECT_FALSE(stack.canUndo());
        // Goes far past the end to replay what is left, which shows that the index still pointed
        // to the right place.
        stack.setIndex(100);
        EXPECT_EQ(takeJournal(), c.redoAll);
        EXPECT_EQ(stack.index(), c.count - 1);
    }
}

TEST_F(UndoStackTest, ACancelledMacroLeavesNothingToRedo)
{
    struct Case
    {
        const char *name;
        // Opens the macro that is cancelled, after "before" was pushed and saved.
        std::function<void()> open;
        Journal takenBack;
        int index;
        // The text of the entry at the index afterwards.
        std::wstring text;
    };
    // Cancelling takes back the innermost open macro, newest child first. A macro of its own
    // leaves the list and the index returns to "before" at 0; an inner one leaves its parent open
    // at index 1 with what it already held, such as "stroke" or "kept".
    const Case cases[] = {
        { "a macro of its own",
            [this] {
                stack.beginMacro(L"gesture");
                pushAll({ "c1", "c2" });
            },
            { "undo:c2", "undo:c1" }, 0, L"before" },
        { "an empty macro", [this] { stack.beginMacro(L"gesture"); }, {}, 0, L"before" },
        { "a macro inside an open one",
            [this] {
                stack.beginAnonymousMacro(command("stroke"));
                stack.beginMacro(L"point");
                pushAll({ "p1", "p2" });
            },
            { "undo:p2", "undo:p1" }, 1, L"anonymous" },
        { "a macro two levels down",
            [this] {
                stack.beginMacro(L"outer");
                stack.beginMacro(L"middle");
                pushAll({ "kept" });
                stack.beginMacro(L"inner");
                pushAll({ "p1" });
            },
            { "undo:p1" }, 1, L"outer" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        pushAll({ "before" });
        stack.setClean();
        c.open();
        takeJournal();

        stack.cancelMacro();
        EXPECT_EQ(takeJournal(), c.takenBack);
        EXPECT_EQ(stack.index(), c.index);
        EXPECT_EQ(stack.undoText(), c.text);
        EXPECT_FALSE(stack.canRedo());
        stack.redo();
        EXPECT_TRUE(takeJournal().empty()) << "a redo brings nothing back";

        // What stays open keeps taking commands; what was cancelled never comes back with it.
        while (stack.currentCommand() && stack.currentCommand()->isOpen())
            stack.endMacro();
        // The save was made at index 0, so the stack is clean again just where the cancelled macro
        // left no entry behind.
        EXPECT_EQ(stack.isClean(), c.index == 0);
        if (c.index == 0)
            continue;
        stack.undo();
        stack.redo();
        const Journal replayed = takeJournal();
        EXPECT_EQ(std::count(replayed.begin(), replayed.end(), "redo:p1"), 0);
        EXPECT_EQ(std::count(replayed.begin(), replayed.end(), "redo:c1"), 0);
    }

    // Without an open macro nothing happens.
    stack.clear();
    pushAll({ "a" });
    stack.undo();
    takeJournal();
    stack.cancelMacro();
    EXPECT_TRUE(takeJournal().empty());
    // The undone entry must survive: cancelling without an open macro may not drop what can still
    // be redone.
    EXPECT_TRUE(stack.canRedo());
}

// A save made while a step is still open (an outline being drawn) holds the step as it was then: whatever
// changes the step afterwards leaves the history unclean and gives it a new revision, so that the next
// save writes it. A step saved once closed stays clean.
TEST_F(UndoStackTest, AnOpenStepSavedAndChangedAfterIsNoLongerClean)
{
    struct Case
    {
        const char *name;
        // A point's step is still open inside the outline's when the history is saved.
        bool pointOpen;
        std::function<void()> change;
        bool clean;
    };
    // In each of these cases the outline stays the entry at index 1, so comparing the index with
    // the saved position would not notice the change. Pushing, closing, undoing, redoing and
    // cancelling inside the step each have to end the clean state themselves.
    const Case cases[] = {
        { "a command pushed into it", false, [this] { pushAll({ "c3" }); }, false },
        { "closed", false, [this] { stack.endMacro(); }, false },
        { "a command taken back inside it", false, [this] { stack.undo(); }, false },
        { "a command redone inside it", false,
            [this] {
                stack.undo();
                // Saves again with c2 taken back, so that the redo alone must make the stack
                // unclean. The revision is compared with the one from the first save: having the
                // same commands applied again does not bring the old number back.
                stack.setClean();
                stack.redo();
            },
            false },
        { "an inner step given up", true, [this] { stack.cancelMacro(); }, false },
        { "nothing", false, [] {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack.clear();
        pushAll({ "before" });
        stack.beginMacro(L"outline");
        pushAll({ "c1", "c2" });
        if (c.pointOpen) {
            stack.beginMacro(L"point");
            pushAll({ "p" });
        }
        stack.setClean();
        // Read after the save, so a difference below comes from the change and not from saving.
        const std::uint64_t saved = stack.revision();
        c.change();
        EXPECT_EQ(stack.isClean(), c.clean);
        EXPECT_EQ(stack.revision() == saved, c.clean);
    }

    // Saved once closed, the step stays clean until the next one.
    stack.clear();
    stack.beginMacro(L"outline");
    pushAll({ "c1" });
    stack.endMacro();
    stack.setClean();
    // The macro is already closed, so this call changes nothing and must not cost the clean state.
    stack.endMacro();
    EXPECT_TRUE(stack.isClean());
    pushAll({ "after" });
    EXPECT_FALSE(stack.isClean());
}
