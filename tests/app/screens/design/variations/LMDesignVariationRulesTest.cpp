// The variation bar's rules without a window: how many variations a case takes, the name a rename gives,
// which design a delete shows instead, and which of the controller's steps each request of the bar runs.
#include "case/LMCaseFile.h"
#include "models/LMSnapshotListModel.h"
#include "screens/design/LMDesignController.h"
#include "screens/design/variations/LMDesignVariations.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringList>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Variations = LMDesignVariations;

// Tables of plain values check the static rules of LMDesignVariations first; the later tests check
// the same rules as LMDesignController applies them. RecordingDesign joins the two: its overrides
// write each controller step as a line in steps, and a request passes when those lines equal the
// expected ones in order. givenVariations has to run before a request, because it supplies both
// the rows and the id of the shown scene. The last test needs no steps and reads the room and the
// shown row directly.
TEST(LMDesignVariationRules, ACaseTakesVariationsUpToTheMost)
{
    struct Case
    {
        int count;
        bool room;
    };
    // The count is the one before adding: 2 still has room for a third, 3 has none. The 4 makes
    // sure that a count already beyond the limit is refused too.
    for (const Case &test : { Case { 0, true }, Case { 2, true }, Case { 3, false }, Case { 4, false } }) {
        SCOPED_TRACE(test.count);
        EXPECT_EQ(Variations::hasRoomForVariation(test.count), test.room);
    }
    // The tables below treat three variations as full, so they hold only while this constant is 3.
    EXPECT_EQ(Variations::maximumVariations, 3);
}

TEST(LMDesignVariationRules, ARenameKeepsTheTypedNameWithoutTheBlanksAround)
{
    struct Case
    {
        const char *typed;
        const char *name;
    };
    // Only the ends are trimmed, so the two blanks inside "Wide  Smile" stay. A name of nothing
    // but blanks comes out empty, which the rename request further down turns into no step.
    for (const Case &test : { Case { "Wide Smile", "Wide Smile" }, Case { "  Wide  Smile \t", "Wide  Smile" },
             Case { "\n", "" }, Case { "", "" } }) {
        SCOPED_TRACE(test.typed);
        EXPECT_EQ(Variations::variationName(QString::fromUtf8(test.typed)), QString::fromUtf8(test.name));
    }
}

TEST(LMDesignVariationRules, ADeleteShowsTheVariationBeforeOrTheNewFirst)
{
    struct Case
    {
        const char *name;
        int row;
        int count;
        bool deletes;
        // Row to show while the deleted one is still listed, so it counts in the old list; -1 for
        // none.
        int showBefore;
        // Row to show once the deletion is done, so it counts in the shortened list; -1 for none.
        int showAfter;
    };
    // Deleting row 2 of 3 shows row 1, whose index the deletion does not shift. Row 0 has no row
    // before it, so the answer is row 0 afterwards, where old row 1 has moved up.
    const Case cases[] = {
        { "the last of three", 2, 3, true, 1, -1 },
        { "the middle one", 1, 3, true, 0, -1 },
        { "the first of three", 0, 3, true, -1, 0 },
        { "the only one", 0, 1, true, -1, 0 },
        { "past the list", 3, 3, false, -1, -1 },
        { "before the list", -1, 3, false, -1, -1 },
        { "an empty list", 0, 0, false, -1, -1 },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const Variations::Removal removal = Variations::removalOf(test.row, test.count);
        EXPECT_EQ(removal.deletes, test.deletes);
        EXPECT_EQ(removal.showBefore, test.showBefore);
        EXPECT_EQ(removal.showAfter, test.showAfter);
    }
}

// A design controller without a render item that records the steps the bar's requests run, on a case of
// a few variations that only its snapshot list reads.
class RecordingDesign : public LMDesignController
{
public:
    // None of these overrides calls the base class, so the list keeps its rows throughout a
    // request and only the order of the calls is observed.
    void createNewSnapshot() override { steps << QStringLiteral("create"); }
    void deleteSnapshot(int index) override { steps << QStringLiteral("delete %1").arg(index); }
    void duplicateSnapshot(int index) override { steps << QStringLiteral("duplicate %1").arg(index); }
    void snapshotSelected(int index) override { steps << QStringLiteral("select %1").arg(index); }
    void renameSnapshot(int index, QVariant name) override
    {
        steps << QStringLiteral("rename %1 %2").arg(index).arg(name.toString());
    }
    // Written as "show", unlike the "select" of snapshotSelected, so the expected steps tell a
    // switch from the selection that goes with a delete.
    void setCurrentVariation(int index) override { steps << QStringLiteral("show %1").arg(index); }

    // The list holds `count` variations, the one in `shownRow` shown (none for -1).
    void givenVariations(int count, int shownRow)
    {
        QJsonArray scenes;
        for (int row = 0; row < count; ++row)
            scenes.append(QJsonObject { { QStringLiteral("scene_id"), sceneId(row) },
                { QStringLiteral("name"), QStringLiteral("Design %1").arg(row + 1) } });
        // A new file on each call: a second call replaces the earlier variations instead of adding
        // to them.
        caseFile = std::make_shared<LMCaseFile>();
        caseFile->readFromJson(QJsonObject { { QStringLiteral("scenes_meta"), scenes } });
        snapshotModel()->setCaseFile(caseFile);
        designContext().currentSceneId = shownRow >= 0 ? sceneId(shownRow) : QString();
    }

    // Another design is on its way to being shown.
    void switchUnderWay() { ++designContext().sceneLoadsInFlight; }

    // The row becomes the last digit of the id, so the ids keep their UUID length for rows 0 to 9
    // only.
    static QString sceneId(int row) { return QStringLiteral("{0a0a0a0a-0000-4000-8000-00000000000%1}").arg(row); }

    std::shared_ptr<LMCaseFile> caseFile;
    QStringList steps;
};

TEST(LMDesignVariationRules, TheBarsRequestsRunTheControllersSteps)
{
    struct Case
    {
        const char *name;
        int count;
        int shownRow;
        bool readOnly;
        std::function<void(RecordingDesign &)> request;
        QStringList steps;
    };
    const auto add = [](RecordingDesign &d) { d.addVariation(); };
    const auto copyFirst = [](RecordingDesign &d) { d.duplicateVariation(0); };
    // The row is captured by value because the returned request runs long after this call has
    // ended.
    const auto remove = [](int row) { return [row](RecordingDesign &d) { d.removeVariation(row); }; };
    const auto rename = [](const char *name) {
        return [name](RecordingDesign &d) { d.renameVariation(1, QString::fromUtf8(name)); };
    };
    // Checks the returned bool inside the request, since the table itself compares only the steps.
    const auto show = [](int row, bool switches) {
        return [row, switches](RecordingDesign &d) { EXPECT_EQ(d.showVariation(row), switches); };
    };
    const Case cases[] = {
        { "a new variation beside two", 2, 1, false, add, { "create" } },
        { "no new variation beside three", 3, 2, false, add, {} },
        { "a copy beside two", 2, 0, false, copyFirst, { "duplicate 0" } },
        { "no copy beside three", 3, 0, false, copyFirst, {} },
        { "a rename, trimmed", 2, 0, false, rename("  Wide Smile "), { "rename 1 Wide Smile" } },
        { "a blank rename", 2, 0, false, rename(" \t "), {} },
        { "a delete of the last: the one before first", 3, 2, false, remove(2), { "select 1", "delete 2" } },
        { "a delete of the first: the new first after", 3, 0, false, remove(0), { "delete 0", "select 0" } },
        { "a delete past the list", 3, 0, false, remove(3), {} },
        { "a switch to another row", 3, 0, false, show(2, true), { "show 2" } },
        { "a switch to the shown row", 3, 2, false, show(2, false), {} },
        { "a switch past the list", 3, 0, false, show(3, false), {} },
        { "a switch to the shown row while another design loads", 3, 0, false,
            [](RecordingDesign &d) {
                // The load has to be counted before the request: without it, asking for the shown
                // row returns false and runs no step.
                d.switchUnderWay();
                EXPECT_TRUE(d.showVariation(0));
            },
            { "show 0" } },
        { "read-only: no new variation", 2, 0, true, add, {} },
        { "read-only: no copy", 2, 0, true, copyFirst, {} },
        { "read-only: no rename", 2, 0, true, rename("A"), {} },
        { "read-only: no delete", 2, 1, true, remove(1), {} },
        { "read-only: a switch still shows", 2, 0, true, show(1, true), { "show 1" } },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new design for each case, so steps starts empty and nothing carries over from the
        // previous row.
        RecordingDesign design;
        design.givenVariations(test.count, test.shownRow);
        design.setReadOnly(test.readOnly);
        test.request(design);
        // The whole list is compared, so a surplus step or "delete 2" ahead of "select 1" fails as
        // well.
        EXPECT_EQ(design.steps, test.steps);
    }
}

TEST(LMDesignVariationRules, TheRoomAndTheShownRowFollowTheList)
{
    RecordingDesign design;
    EXPECT_TRUE(design.hasRoomForVariation());
    EXPECT_EQ(design.shownVariationRow(), -1);

    // Both spies are attached before the list is filled, or they would miss its signals. Only the
    // presence of a signal is checked, not how often it comes.
    QSignalSpy counted(&design, &LMDesignController::variationCountChanged);
    QSignalSpy moved(&design, &LMDesignController::shownVariationRowChanged);
    design.givenVariations(3, 1);
    EXPECT_FALSE(counted.isEmpty());
    EXPECT_FALSE(moved.isEmpty());
    EXPECT_FALSE(design.hasRoomForVariation());
    EXPECT_EQ(design.property("shownVariationRow").toInt(), 1);

    design.givenVariations(2, -1);
    // Two variations after three leave room again, so the answer follows the list down as well as
    // up.
    EXPECT_TRUE(design.property("hasRoomForVariation").toBool());
    EXPECT_EQ(design.shownVariationRow(), -1) << "no design shown";
}

} // namespace
