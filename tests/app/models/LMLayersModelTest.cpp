/*
 * Checks how LMLayersModel turns the design layers of a scene's active content layer into rows,
 * and how switching a row on or off drives the transparency of the strokes below it. The fixture
 * builds the layer tree first and the model last, so a test starts with two rows, one with strokes
 * and one without. Tests write through setLayerActive or setData, then compare the role, the
 * emitted signals and the strokes themselves. The later tests swap or extend the scene and expect
 * a full model reset.
 */
#include "ModelTestSupport.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/MaskLayer.h"
#include "models/LMLayersModel.h"
#include "scene/Scene.h"
#include "strokes/Stroke.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace LibVellox;
using ModelTest::column;

namespace {

// A scene whose active content layer holds a design layer with two strokes, an empty design layer and
// the lip mask layer, watched by a model.
class LMLayersModelTest : public ::testing::Test
{
protected:
    // The tree is complete before the model is made, so both rows are there without a reset.
    void SetUp() override
    {
        scene = std::make_shared<Scene>();
        scene->addContentLayer();
        content = scene->activeContentLayer();
        drawn = std::make_shared<DesignLayer>();
        drawn->addChild(std::make_shared<Stroke>());
        drawn->addChild(std::make_shared<Stroke>());
        empty = std::make_shared<DesignLayer>();
        content->addChild(drawn);
        content->addChild(empty);
        // The mask layer must really be there, or the two-row expectations would not prove that it
        // is left out of the rows.
        ASSERT_NE(content->lipMaskLayer(), nullptr);
        model = std::make_unique<LMLayersModel>(SynchronizingScene(scene));
        ModelTest::watchContract(model.get());
    }

    // Reads the strokes directly, not through the model, so a wrong role value cannot hide a wrong
    // stroke. The static cast holds because SetUp puts nothing but strokes under `drawn`.
    bool everyStrokeTransparent(bool transparent) const
    {
        for (const auto &child : drawn->children()) {
            if (std::static_pointer_cast<Stroke>(child)->isTransparent() != transparent)
                return false;
        }
        return true;
    }

    std::shared_ptr<Scene> scene;
    std::shared_ptr<ContentLayer> content;
    std::shared_ptr<DesignLayer> drawn;
    std::shared_ptr<DesignLayer> empty;
    std::unique_ptr<LMLayersModel> model;
};

} // namespace

TEST_F(LMLayersModelTest, RowsAreTheDesignLayers)
{
    EXPECT_EQ(column(*model, LMLayersModel::NameRole), QStringList({ "Design", "Design" }));
    EXPECT_EQ(model->index(0, 0).data(LMLayersModel::IdRole), QVariant::fromValue(unsigned(drawn->elementId())));
    EXPECT_EQ(model->index(1, 0).data(LMLayersModel::IdRole), QVariant::fromValue(unsigned(empty->elementId())));
    // Roles the model declares or Qt asks for by itself, yet which it leaves unanswered.
    for (int role : { int(LMLayersModel::PreviewRole), int(LMLayersModel::OpacityRole),
             int(LMLayersModel::IsLockedRole), int(Qt::ToolTipRole), int(Qt::DisplayRole) }) {
        SCOPED_TRACE(role);
        EXPECT_FALSE(model->index(0, 0).data(role).isValid());
    }
}

TEST_F(LMLayersModelTest, IndexesExistOnlyForRowsAndTheColumn)
{
    struct Case
    {
        int row;
        int column;
        bool valid;
    };
    const Case cases[]
        = { { 0, 0, true }, { 1, 0, true }, { 2, 0, false }, { -1, 0, false }, { 0, 1, false }, { 0, -1, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << ", " << c.column);
        EXPECT_EQ(model->index(c.row, c.column).isValid(), c.valid);
    }
    // A valid parent gives no index, since rows have no children.
    EXPECT_FALSE(model->index(0, 0, model->index(0, 0)).isValid()) << "a flat table";
}

TEST_F(LMLayersModelTest, ActiveSwitchesEveryStroke)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex first = model->index(0, 0);
    EXPECT_TRUE(first.data(LMLayersModel::IsActiveRole).toBool());

    struct Case
    {
        bool active;
    };
    // Each value comes twice: the repeated one alters no stroke but must still be announced, so
    // four calls give four signals.
    const Case cases[] = { { false }, { false }, { true }, { true } };
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", call " << calls);
        model->setLayerActive(0, c.active);
        ++calls;
        // Active is the inverse of transparent: after `false`, both strokes must be transparent.
        EXPECT_TRUE(everyStrokeTransparent(!c.active));
        EXPECT_EQ(first.data(LMLayersModel::IsActiveRole).toBool(), c.active);
        // An assert, because last() below needs at least one recorded signal.
        ASSERT_EQ(changed.count(), calls) << "announced on every call";
        const QList<QVariant> signal = changed.last();
        EXPECT_EQ(signal.at(0).toModelIndex(), first);
        EXPECT_EQ(signal.at(1).toModelIndex(), first);
        EXPECT_EQ(signal.at(2).value<QList<int>>(), QList<int>({ LMLayersModel::IsActiveRole }));
    }
}

TEST_F(LMLayersModelTest, LayerWithoutStrokesReadsActive)
{
    EXPECT_TRUE(model->index(1, 0).data(LMLayersModel::IsActiveRole).toBool());
    // There is no stroke to turn transparent, so the written `false` leaves no trace and the role
    // still reads true.
    model->setLayerActive(1, false);
    EXPECT_TRUE(model->index(1, 0).data(LMLayersModel::IsActiveRole).toBool());
}

TEST_F(LMLayersModelTest, WritesOutsideTheActiveRoleOrTheRowsChangeNothing)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model->setData(model->index(0, 0), false, LMLayersModel::NameRole));
    EXPECT_FALSE(model->setData(model->index(0, 0), false, Qt::EditRole));
    EXPECT_FALSE(model->setData(QModelIndex(), false, LMLayersModel::IsActiveRole));
    // Valid rows are 0 and 1. Unlike a repeated value on a real row, a row out of range emits
    // nothing.
    model->setLayerActive(5, false);
    model->setLayerActive(-1, false);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(everyStrokeTransparent(false));
}

TEST_F(LMLayersModelTest, ScenesWithoutRows)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<Scene> scene;
    };
    auto noContentLayer = std::make_shared<Scene>();
    const Case cases[] = {
        { "no scene", nullptr },
        { "no content layer", noContentLayer },
        { "content layer without design layers",
            [] {
                auto scene = std::make_shared<Scene>();
                scene->addContentLayer();
                return scene;
            }() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMLayersModel other { SynchronizingScene(c.scene) };
        ModelTest::watchContract(&other);
        EXPECT_EQ(other.rowCount(), 0);
        // Row 0 of this index is real in the fixture's model, so a lookup that did not check which
        // model it belongs to could reach the strokes of `drawn`.
        EXPECT_FALSE(other.data(model->index(0, 0), LMLayersModel::NameRole).isValid());
        EXPECT_FALSE(other.setData(model->index(0, 0), false, LMLayersModel::IsActiveRole));
    }
    EXPECT_TRUE(everyStrokeTransparent(false)) << "an index of another model reaches nothing";
}

TEST_F(LMLayersModelTest, EmptySceneReleasesTheOldOne)
{
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // Watches the scene's lifetime without prolonging it.
    const std::weak_ptr<Scene> shown = scene;
    // Once the test has let go of its own references, the model is what keeps the scene alive.
    scene.reset();
    content.reset();
    ASSERT_FALSE(shown.expired()) << "the model keeps the scene it shows";
    EXPECT_EQ(model->rowCount(), 2);

    // A default-constructed scene handle stands for no scene: one reset, no rows, and the old
    // scene is freed at once.
    model->setCurrentScene({});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(shown.expired());
}

TEST_F(LMLayersModelTest, ResetModelReadsNewLayers)
{
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    content->addChild(std::make_shared<DesignLayer>());
    // Two rows plus the added layer make three. Whether the model would notice the new child
    // without this call is left open here.
    model->resetModel();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model->rowCount(), 3);
}
