/*
 * Checks the list model that presents a view's tool manager to a tool palette. Bound to a view
 * item, the model has one row per tool slot and passes activation requests on to the manager;
 * changes of the active tool, the shape icon and the language come back as the model's own
 * signals. Without an item it has no rows and ignores requests. The manager has tools of its own
 * from the start, and some tests put recording tools in their place before they bind the model.
 */
#include "LogRecorder.h"
#include "ModelTestSupport.h"
#include "ToolSlotsTest.h"

#include "models/ToolSelectorModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using LibVellox::ToolManager;
using ModelTest::column;

namespace {

// The view's own simulation tool in slot 4 (it refuses to start without teeth), recording tools in
// the other slots once filled.
class ToolSelectorModelTest : public ToolSlotsTest
{
protected:
    // The base SetUp comes first because it makes the item whose manager the tests use. The model
    // starts unbound, and a test that needs rows binds it itself.
    void SetUp() override
    {
        ToolSlotsTest::SetUp();
        model = std::make_unique<ToolSelectorModel>();
        ModelTest::watchContract(model.get());
    }

    // Slots 4 and 6 keep what the manager put there. install() takes the display name from the
    // slot, so the rows read the same whether or not a slot has been refilled.
    void fillSlots()
    {
        for (int slot : { 0, 1, 2, 3, 5 })
            install(slot, "tool" + std::to_string(slot));
    }

    std::unique_ptr<ToolSelectorModel> model;
};

} // namespace

// An index of -1 means no active tool, and the shape icon falls back to Curve. The item's manager
// does have tools here, so its index staying at -1 shows that the model did not pass the request
// on.
TEST_F(ToolSelectorModelTest, UnboundModelHasNoRows)
{
    fillSlots();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->getActiveToolIndex(), -1);
    EXPECT_EQ(model->property("activeToolIndex").toInt(), -1);
    EXPECT_EQ(model->shapeToolIconName(), QStringLiteral("Curve"));
    EXPECT_FALSE(model->toolName(0).isValid());
    model->setActiveToolByIndex(0);
    EXPECT_EQ(tools().activeToolIndex(), -1);
}

TEST_F(ToolSelectorModelTest, RowsAreTheToolsOfTheManager)
{
    fillSlots();
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    model->setToolManager(item);
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(model->rowCount(), 7);
    EXPECT_EQ(column(*model, ToolSelectorModel::ToolNameRole),
        QStringList({ "Select", "Tooth", "Shape", "Measure", "Simulate", "Lip Mask", "Annotate" }));
    EXPECT_EQ(column(*model, ToolSelectorModel::IconFilenameRole),
        QStringList({ "Select", "DrawTooth", "Curve", "Measure", "Simulation", "LipMask", "Annotate" }));
    EXPECT_EQ(model->toolName(2), QVariant("Shape"));
    EXPECT_EQ(model->toolIconName(1), QVariant("DrawTooth"));
    // Without a role the overload taking a row number gives nothing; the name comes under the tool
    // tip role.
    EXPECT_FALSE(model->data(0u).isValid());
    EXPECT_EQ(model->data(0u, Qt::ToolTipRole), model->toolName(0));
    // Row 7 is one past the last of the seven rows.
    EXPECT_FALSE(model->toolName(7).isValid());
    EXPECT_FALSE(model->data(model->index(0), Qt::UserRole + 3).isValid());
}

TEST_F(ToolSelectorModelTest, TheToolsNamesFollowALanguageSwitch)
{
    // The manager's own tools, as the design page shows them.
    model->setToolManager(item);
    ASSERT_EQ(model->rowCount(), 7);
    const QStringList english = column(*model, ToolSelectorModel::ToolNameRole);
    ASSERT_EQ(english, QStringList({ "Select", "Tooth", "Shape", "Measure", "Simulate", "Lip Mask", "Annotate" }));

    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    // The brackets are added when a text is read, so bracketed names prove that the model reads
    // the names anew and keeps no old copies.
    BracketTranslator bracketed("LibVellox::ToolManager");
    ASSERT_TRUE(QCoreApplication::installTranslator(&bracketed));
    // One signal has to cover rows 0 to 6; a signal for each row would make the count 7.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changes.at(0).at(1).toModelIndex().row(), 6);
    EXPECT_TRUE(changes.at(0).at(2).value<QList<int>>().contains(ToolSelectorModel::ToolNameRole));
    EXPECT_EQ(column(*model, ToolSelectorModel::ToolNameRole),
        QStringList({ "[Select]", "[Tooth]", "[Shape]", "[Measure]", "[Simulate]", "[Lip Mask]", "[Annotate]" }));
    EXPECT_EQ(model->data(0u, Qt::ToolTipRole), QVariant("[Select]"));

    QCoreApplication::removeTranslator(&bracketed);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(column(*model, ToolSelectorModel::ToolNameRole), english);
}

// An empty slot still counts as a row, so row numbers go on matching slot numbers; only its values
// are invalid. The shape icon falls back to Curve, as it does without a manager.
TEST_F(ToolSelectorModelTest, SlotsWithoutToolGiveNoValues)
{
    // The view's manager as the engine fills it, with the shape slot emptied.
    (tools().*&TestToolManager::installTool)(ToolManager::ShapeToolIndex, nullptr);
    model->setToolManager(item);
    EXPECT_EQ(model->rowCount(), ToolManager::slotCount);
    EXPECT_FALSE(model->toolName(ToolManager::ShapeToolIndex).isValid());
    EXPECT_EQ(model->toolName(ToolManager::SimulateToolIndex), QVariant("Simulate"));
    EXPECT_EQ(model->shapeToolIconName(), QStringLiteral("Curve"));
}

TEST_F(ToolSelectorModelTest, ActivationsReachThePalette)
{
    fillSlots();
    model->setToolManager(item);
    model->setToolManager(item); // binding again adds no connection
    QSignalSpy changed(model.get(), &ToolSelectorModel::activeToolIndexDidChange);
    // If the repeated binding had added a second connection, this change would be announced twice,
    // so the count of 1 below checks that as well.
    model->setProperty("activeToolIndex", 3);
    EXPECT_EQ(tools().activeToolIndex(), 3);
    model->setActiveToolByIndex(3); // already active: nothing
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 3);
    EXPECT_EQ(model->getActiveToolIndex(), 3);

    // The simulation tool refuses without teeth: the palette hears the unchanged index again.
    LogRecorder log;
    model->setActiveToolByIndex(ToolManager::SimulateToolIndex);
    EXPECT_EQ(tools().activeToolIndex(), 3);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 3);
    EXPECT_EQ(log.count("lmx",
                  "Tool activation failed: No teeth found in the current design.  Please create some teeth before "
                  "activating the Simulation tool."),
        1);
}

// The model compares names before it signals, so the second, equal name adds nothing, and neither
// does the repeated binding. The new name appears both in the property and in row 2.
TEST_F(ToolSelectorModelTest, ShapeToolIconIsFollowed)
{
    fillSlots();
    model->setToolManager(item);
    model->setToolManager(item);
    QSignalSpy iconChanged(model.get(), &ToolSelectorModel::shapeToolIconNameChanged);
    const std::shared_ptr<LibVellox::AbstractTool> shape = tools().toolAt(ToolManager::ShapeToolIndex);
    shape->setIconName("Rectangle");
    shape->setIconName("Rectangle"); // announced by the tool, but unchanged
    ASSERT_EQ(iconChanged.count(), 1);
    EXPECT_EQ(iconChanged.at(0).at(0).toString(), QStringLiteral("Rectangle"));
    EXPECT_EQ(model->property("shapeToolIconName").toString(), QStringLiteral("Rectangle"));
    EXPECT_EQ(model->toolIconName(2), QVariant("Rectangle"));
}

TEST_F(ToolSelectorModelTest, ItemsNewToolManagerLeavesTheModelUnbound)
{
    fillSlots();
    model->setToolManager(item);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // The item takes its tool manager with it, and the model has to let go by itself, with one
    // reset, as nothing calls setToolManager again. Clearing the pointer keeps the fixture from
    // meeting a deleted item.
    delete item;
    item = nullptr;
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->getActiveToolIndex(), -1);
    // No expectation follows: the call only has to return without reaching for the deleted
    // manager.
    model->setActiveToolByIndex(0);
}
