/*
 * Checks how LMSnapshotListModel lists the scenes of a case, with an optional "Initial" row in
 * front of them. The model copies ids and names when a case is bound or reset() is called, and its
 * lookups by index or id answer from those copies, while the row count also needs the case to be
 * alive. Showing the initial row moves each scene down by one, and rows and lookups have to agree
 * on that shift. Changing the flag, rebinding and resetting each announce the length again.
 */
#include "ModelTestSupport.h"

#include "case/LMCaseFile.h"
#include "models/LMSnapshotListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using ModelTest::column;

namespace {

// The ids contain hex letters, so changing the letter case gives a different string, which the
// findScene test needs.
const QString idA = QStringLiteral("{0a0a0a0a-0000-4000-8000-00000000000a}");
const QString idB = QStringLiteral("{0b0b0b0b-0000-4000-8000-00000000000b}");

// A case with the scenes A and B, in that order, and a model bound to it.
class LMSnapshotListModelTest : public ::testing::Test
{
protected:
    // The scenes are read before the case is bound, because binding copies them. The contract
    // watch comes first so that it also sees the change made by binding.
    void SetUp() override
    {
        caseFile = std::make_shared<LMCaseFile>();
        caseFile->readFromJson(QJsonObject { { QStringLiteral("scenes_meta"),
            QJsonArray { QJsonObject { { QStringLiteral("scene_id"), idA }, { QStringLiteral("name"), "A" } },
                QJsonObject { { QStringLiteral("scene_id"), idB }, { QStringLiteral("name"), "B" } } } } });
        ModelTest::watchContract(&model);
        model.setCaseFile(caseFile);
    }

    // The test owns the case. The model does not keep it alive, which the test with the destroyed
    // case depends on.
    std::shared_ptr<LMCaseFile> caseFile;
    LMSnapshotListModel model;
};

} // namespace

TEST_F(LMSnapshotListModelTest, RowsFollowTheInitialRow)
{
    EXPECT_EQ(column(model, LMSnapshotListModel::NameRole), QStringList({ "A", "B" }));
    EXPECT_EQ(column(model, LMSnapshotListModel::IdRole), QStringList({ idA, idB }));
    EXPECT_EQ(model.property("length").toInt(), 2);

    QSignalSpy shownChanged(&model, &LMSnapshotListModel::showInitialItemChanged);
    QSignalSpy lengthChanged(&model, &LMSnapshotListModel::lengthChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Called by name, as QML would do it, so the default argument has to be known to the
    // meta-object too.
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "setShowInitialItem")); // without argument: show
    EXPECT_TRUE(model.showInitialItem());
    EXPECT_EQ(column(model, LMSnapshotListModel::NameRole), QStringList({ "Initial", "A", "B" }));
    EXPECT_EQ(model.property("length").toInt(), 3);
    EXPECT_EQ(shownChanged.count(), 1);
    EXPECT_EQ(lengthChanged.count(), 1);
    EXPECT_EQ(resets.count(), 1);

    // The same value again is announced again.
    model.setProperty("showInitialItem", true);
    // The counters go from 1 to 2 although the length stays 3: the setter does not skip an
    // unchanged value.
    EXPECT_EQ(shownChanged.count(), 2);
    EXPECT_EQ(lengthChanged.count(), 2);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.length(), 3);
}

TEST_F(LMSnapshotListModelTest, InitialRowHasAnIdOnlyAsData)
{
    model.setShowInitialItem(true);
    const QModelIndex initial = model.index(0, 0);
    EXPECT_EQ(initial.data(LMSnapshotListModel::IdRole).toString(), "#Initial#");
    // The role gives a marker, but this lookup gives an empty id, so a caller cannot take the
    // marker for a scene's id.
    EXPECT_EQ(model.sceneIdAtIndex(0), QString());
    EXPECT_EQ(model.sceneNameAtIndex(0), "Initial");
    for (int role : { int(LMSnapshotListModel::PathRole), int(Qt::ToolTipRole), int(Qt::DisplayRole) }) {
        SCOPED_TRACE(role);
        EXPECT_FALSE(initial.data(role).isValid());
        EXPECT_FALSE(model.index(1, 0).data(role).isValid());
    }
}

TEST_F(LMSnapshotListModelTest, IndexesMapPastTheInitialRow)
{
    struct Case
    {
        bool showInitial;
        int index;
        QString name;
        QString id;
    };
    // With the initial row shown, the list position is the index minus one: index 2 reads position
    // 1, which is B, and index 3 falls past the end. Out of range gives empty strings.
    const Case cases[] = {
        { false, 0, "A", idA },
        { false, 1, "B", idB },
        { false, 2, "", "" },
        { false, -1, "", "" },
        { true, 1, "A", idA },
        { true, 2, "B", idB },
        { true, 3, "", "" },
        { true, -1, "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.showInitial << ", index " << c.index);
        model.setShowInitialItem(c.showInitial);
        EXPECT_EQ(model.sceneNameAtIndex(c.index), c.name);
        EXPECT_EQ(model.sceneIdAtIndex(c.index), c.id);
    }
}

TEST_F(LMSnapshotListModelTest, FindSceneComparesIdsExactly)
{
    struct Case
    {
        const char *name;
        bool showInitial;
        QString sceneId;
        int row;
    };
    // The reverse mapping: B is at position 1, so it is found in row 1, or in row 2 behind the
    // initial row. The initial row cannot be found, neither by its marker nor by the empty id that
    // sceneIdAtIndex gives for it.
    const Case cases[] = {
        { "B after the initial row", true, idB, 2 },
        { "B without it", false, idB, 1 },
        { "A without it", false, idA, 0 },
        { "an unknown id", false, QStringLiteral("{ffffffff-0000-4000-8000-00000000000b}"), -1 },
        { "letter case differs", false, idB.toUpper(), -1 },
        { "the initial row's id", true, QStringLiteral("#Initial#"), -1 },
        { "empty", true, QString(), -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.setShowInitialItem(c.showInitial);
        EXPECT_EQ(model.findScene(c.sceneId), c.row);
    }
    LMSnapshotListModel unbound;
    EXPECT_EQ(unbound.findScene(idA), -1);
    EXPECT_EQ(unbound.rowCount(), 0);
}

TEST_F(LMSnapshotListModelTest, DestroyedCaseLeavesNoRowsButTheCopiedLists)
{
    model.setShowInitialItem(false);
    // Drops the last reference, so the case is destroyed while the model is still bound to it.
    caseFile.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.length(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
    // The copied lists still answer, although index() gives nothing valid any more. An empty row
    // count therefore does not mean that the lookups are empty.
    EXPECT_EQ(model.sceneNameAtIndex(0), "A");
    EXPECT_EQ(model.findScene(idB), 1);

    // A reset reads the case again: it has gone, so the lists empty.
    QSignalSpy lengthChanged(&model, &LMSnapshotListModel::lengthChanged);
    model.reset();
    EXPECT_EQ(lengthChanged.count(), 1);
    EXPECT_EQ(model.sceneNameAtIndex(0), QString());
    EXPECT_EQ(model.findScene(idB), -1);
}

TEST_F(LMSnapshotListModelTest, RebindingCopiesTheOtherCase)
{
    model.setShowInitialItem(true);
    auto other = std::make_shared<LMCaseFile>();
    other->readFromJson(QJsonObject { { QStringLiteral("scenes_meta"),
        QJsonArray { QJsonObject { { QStringLiteral("scene_id"), idB }, { QStringLiteral("name"), "only" } } } } });
    QSignalSpy lengthChanged(&model, &LMSnapshotListModel::lengthChanged);
    model.setCaseFile(other);
    EXPECT_EQ(lengthChanged.count(), 1);
    EXPECT_TRUE(model.showInitialItem()) << "the flag survives rebinding";
    EXPECT_EQ(column(model, LMSnapshotListModel::NameRole), QStringList({ "Initial", "only" }));
    // The lists are replaced, not merged, so the id found only in the first case is gone.
    EXPECT_EQ(model.findScene(idA), -1);

    model.setCaseFile({});
    // Without a case the initial row goes too, even though its flag was set: the count is 0, not
    // 1.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.sceneNameAtIndex(1), QString());
}

TEST_F(LMSnapshotListModelTest, DefaultNamesShowAsNumberedDesignsAndGivenNamesAsTheyAre)
{
    struct Case
    {
        const char *stored;
        int position;
        const char *title;
    };
    // A default or blank name takes its number from the zero-based position plus one, so an empty
    // name at position 4 becomes "Design 5". A space followed by a number keeps that number: " 3"
    // at position 0 is "Design 3". Without the leading space, "-3" and "0" count as given names.
    const Case cases[] = {
        { "unnamed design", 0, "Design 1" },
        { "Unnamed Design", 1, "Design 2" },
        { " 3", 0, "Design 3" },
        { "", 4, "Design 5" },
        { "   ", 1, "Design 2" },
        { "Smile 2", 0, "Smile 2" },
        { "-3", 0, "-3" },
        { "0", 2, "0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(LMSnapshotListModel::variationTitle(QString::fromUtf8(c.stored), c.position),
            QString::fromUtf8(c.title));
    }

    // The rows show their titles, the initial row none.
    caseFile->renameScene(idA, QStringLiteral("unnamed design"));
    // The rename changes only the case; the reset brings the new name into the model's copies.
    model.reset();
    EXPECT_EQ(column(model, LMSnapshotListModel::TitleRole), QStringList({ "Design 1", "B" }));
    model.setShowInitialItem(true);
    // The number follows the position among the scenes, not the row: A now sits in row 1 and is
    // still "Design 1".
    EXPECT_EQ(column(model, LMSnapshotListModel::TitleRole), QStringList({ "", "Design 1", "B" }));
}
