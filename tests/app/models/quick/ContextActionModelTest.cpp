/*
 * Tests ContextActionModel, which shows the context actions of a VelloxItem's active tool as rows
 * and runs them by row number. The fixture installs three tools and an unbound model; a test binds
 * the model with setToolManager(item) and picks a tool with setActiveTool(). Changes reach the
 * model in two ways, both watched with spies: another tool resets the rows, while a changed action
 * or language sends dataChanged. The tools' own calls land in log, which is cleared before the
 * call under test.
 */
#include "ModelTestSupport.h"
#include "ToolSlotsTest.h"

#include "models/ContextActionModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using LibVellox::ToolContextAction;
using LibVellox::ToolManager;
using ModelTest::column;

namespace {

// dataChanged as views hear it: first row, last row, roles.
struct Change
{
    int first;
    int last;
    QList<int> roles;
    // Lets EXPECT_EQ compare whole lists, so a missing, extra or reordered signal fails.
    bool operator==(const Change &) const = default;
};

// Unpacks the three dataChanged arguments: top left index, bottom right index and roles. A
// QModelIndex carries its row as a plain number, so the rows can still be read after the model has
// changed.
QList<Change> changes(const QSignalSpy &spy)
{
    QList<Change> heard;
    for (const QList<QVariant> &signal : spy)
        heard.append(
            { signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row(), signal.at(2).value<QList<int>>() });
    return heard;
}

// Tool 0 with "Mirror", a disabled "Duplicate" and a toggle "Lock"; tool 1 with "Undo" only; tool 3
// without actions.
class ContextActionModelTest : public ToolSlotsTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base SetUp, so it has to be called by hand, and before
        // install() works on the base fixture.
        ToolSlotsTest::SetUp();
        mirror = action("Mirror", "Mirror");
        duplicate = action("Duplicate", "Copy", false);
        // The third argument is the enabled state and the fourth makes the action a toggle, so
        // Lock has to spell out true to reach the fourth.
        lock = action("Lock", "Lock", true, true);
        install<ActionTool>(ToolManager::SelectToolIndex, "select",
            std::vector<std::shared_ptr<ToolContextAction>> { mirror, duplicate, lock });
        install<ActionTool>(ToolManager::ToothToolIndex, "tooth",
            std::vector<std::shared_ptr<ToolContextAction>> { action("Undo", "Undo") });
        install(ToolManager::MeasureToolIndex, "measure");
        model = std::make_unique<ContextActionModel>();
        ModelTest::watchContract(model.get());
    }

    // The installed tool holds the same objects, so a test can change an action here and see
    // whether the model notices.
    std::shared_ptr<ToolContextAction> mirror;
    std::shared_ptr<ToolContextAction> duplicate;
    std::shared_ptr<ToolContextAction> lock;
    std::unique_ptr<ContextActionModel> model;
};

} // namespace

TEST_F(ContextActionModelTest, UnboundModelShowsNothingAndRunsNothing)
{
    // With a tool that has actions active, the empty model can only come from the missing binding.
    tools().setActiveTool(ToolManager::SelectToolIndex);
    log.clear();
    EXPECT_EQ(model->property("count").toInt(), 0);
    EXPECT_EQ(model->property("activeToolIndex").toInt(), -1);
    model->invokeContextAction(0);
    EXPECT_TRUE(log.empty());
    // index(0) of an empty list model is an invalid index, so this also covers flags() without a
    // row.
    EXPECT_EQ(model->flags(model->index(0)), Qt::NoItemFlags);

    // An item without a tool manager binds nothing.
    auto *bare = new VelloxItem(window->contentItem());
    model->setToolManager(bare);
    model->setToolManager(nullptr);
    EXPECT_EQ(model->activeToolIndex(), -1);
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ContextActionModelTest, RowsShowTheActiveToolsActions)
{
    model->setToolManager(item);
    EXPECT_EQ(model->rowCount(), 0); // no tool active yet
    tools().setActiveTool(ToolManager::SelectToolIndex);
    EXPECT_EQ(model->activeToolIndex(), 0);
    EXPECT_EQ(model->count(), 3);
    EXPECT_EQ(column(*model, ContextActionModel::ActionNameRole), QStringList({ "Mirror", "Duplicate", "Lock" }));
    EXPECT_EQ(column(*model, Qt::ToolTipRole), column(*model, ContextActionModel::ActionNameRole));
    EXPECT_EQ(column(*model, ContextActionModel::ActionIconFilenameRole), QStringList({ "Mirror", "Copy", "Lock" }));
    // column() turns values into text, hence "true" and "false" for booleans.
    EXPECT_EQ(column(*model, ContextActionModel::IsEnabledRole), QStringList({ "true", "false", "true" }));
    EXPECT_EQ(column(*model, ContextActionModel::IsToggleableRole), QStringList({ "false", "false", "true" }));
    EXPECT_EQ(column(*model, ContextActionModel::CheckedRole), QStringList({ "false", "false", "false" }));
    EXPECT_EQ(model->flags(model->index(0)), Qt::ItemIsEnabled);
    // A disabled action loses all its flags, not only the enabled one.
    EXPECT_EQ(model->flags(model->index(1)), Qt::NoItemFlags);
    EXPECT_EQ(model->flags(model->index(2)), Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->data(model->index(0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model->roleNames().value(Qt::UserRole + 5), QByteArray("isEnabled"));
}

TEST_F(ContextActionModelTest, TextsGivenAsSourcesFollowALanguageSwitch)
{
    // "Mirror" and "Lock" are read through the language; "Duplicate" keeps the text it was made with.
    mirror->setSourceText("ContextActionModelTest", "Mirror");
    lock->setSourceText("ContextActionModelTest", "Lock");
    model->setToolManager(item);
    tools().setActiveTool(ToolManager::SelectToolIndex);
    ASSERT_EQ(model->count(), 3);

    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // Puts brackets around the texts of the given context, which makes a translated text easy to
    // tell from a source text.
    BracketTranslator bracketed("ContextActionModelTest");
    // Qt delivers the language change to the application within this call, so the signal and the
    // new texts can be checked without running an event loop.
    ASSERT_TRUE(QCoreApplication::installTranslator(&bracketed));
    // One signal spans all three rows, although the text of row 1 stays the same.
    EXPECT_EQ(changes(changed), QList<Change>({ { 0, 2, { ContextActionModel::ActionNameRole, Qt::ToolTipRole } } }));
    EXPECT_EQ(column(*model, ContextActionModel::ActionNameRole), QStringList({ "[Mirror]", "Duplicate", "[Lock]" }));
    EXPECT_EQ(column(*model, Qt::ToolTipRole), column(*model, ContextActionModel::ActionNameRole));

    QCoreApplication::removeTranslator(&bracketed);
    // Removing a translator is a language change as well, which accounts for the second signal.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(column(*model, ContextActionModel::ActionNameRole), QStringList({ "Mirror", "Duplicate", "Lock" }));
}

// Counting exactly one reset per step would expose a doubled connection, since the model is bound
// twice beforehand.
TEST_F(ContextActionModelTest, EachToolChangeResetsOnce)
{
    model->setToolManager(item);
    model->setToolManager(item); // binding again adds no connection
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy announced(model.get(), &ContextActionModel::toolIndexChanged);
    // Going from the measure tool to no tool leaves the rows empty both times, yet a reset and an
    // announcement are still expected.
    const struct
    {
        int tool;
        QStringList names;
    } steps[] = {
        { ToolManager::SelectToolIndex, { "Mirror", "Duplicate", "Lock" } },
        { ToolManager::ToothToolIndex, { "Undo" } },
        { ToolManager::MeasureToolIndex, {} },
        { -1, {} },
        { ToolManager::ToothToolIndex, { "Undo" } },
    };
    int expected = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.tool);
        tools().setActiveTool(step.tool);
        ++expected;
        EXPECT_EQ(resets.count(), expected);
        EXPECT_EQ(announced.count(), expected);
        EXPECT_EQ(model->activeToolIndex(), step.tool);
        EXPECT_EQ(column(*model, ContextActionModel::ActionNameRole), step.names);
    }
}

TEST_F(ContextActionModelTest, StateChangesAnnounceTheirRoleForEveryRow)
{
    model->setToolManager(item);
    tools().setActiveTool(ToolManager::SelectToolIndex);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // Only row 1 changes, but the expected range is 0 to 2: the model announces the role for the
    // whole list instead of looking up the action's row.
    duplicate->setEnabled(true);
    lock->setToggled(true);
    EXPECT_EQ(changes(changed),
        QList<Change>(
            { { 0, 2, { ContextActionModel::IsEnabledRole } }, { 0, 2, { ContextActionModel::CheckedRole } } }));
    EXPECT_EQ(model->index(2).data(ContextActionModel::CheckedRole), QVariant(true));

    // The actions of the tool no longer active are no longer followed.
    tools().setActiveTool(ToolManager::ToothToolIndex);
    // Cleared after the switch, so that only the change to tool 0's action below can be counted.
    changed.clear();
    mirror->setEnabled(false);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ContextActionModelTest, BindingFollowsToolZeroWhileTheRowsShowTheActiveTool)
{
    tools().setActiveTool(ToolManager::MeasureToolIndex); // no actions
    model->setToolManager(item);
    EXPECT_EQ(model->activeToolIndex(), ToolManager::MeasureToolIndex);
    EXPECT_EQ(model->rowCount(), 0);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // With no rows, a range over the whole list would run from 0 to -1, so the model has to stay
    // silent.
    mirror->setEnabled(false); // tool 0's action: followed, but there are no rows to announce
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ContextActionModelTest, InvokingRunsTheActiveToolsActionAndAnnouncesItsRow)
{
    model->setToolManager(item);
    tools().setActiveTool(ToolManager::SelectToolIndex);
    log.clear();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->invokeContextAction(2);
    // The row number reaches the tool unchanged as the action's number.
    EXPECT_EQ(log, CallLog({ "select:action 2" }));
    EXPECT_TRUE(lock->isToggled());
    // The toggle's own announcement, then the invoked row's.
    EXPECT_EQ(changes(changed),
        QList<Change>({ { 0, 2, { ContextActionModel::CheckedRole } },
            { 2, 2, { ContextActionModel::CheckedRole, ContextActionModel::IsEnabledRole } } }));

    changed.clear();
    log.clear();
    model->invokeContextAction(99);
    // Row 3 is the first one past rows 0 to 2; neither call may reach the tool or send a signal.
    model->invokeContextAction(3);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ContextActionModelTest, ItemsNewToolManagerLeavesTheModelUnbound)
{
    model->setToolManager(item);
    tools().setActiveTool(ToolManager::SelectToolIndex);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // The model has to let go by itself, as nobody calls setToolManager(nullptr) first. One reset
    // takes the rows away from views.
    delete item; // takes its tool manager along
    // The fixture member would otherwise keep pointing at the deleted item.
    item = nullptr;
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->activeToolIndex(), -1);
    // There is nothing to compare here: the call only has to return without using the tool manager
    // that is gone.
    model->invokeContextAction(0);
}
