/*
 * Checks a list model that presents four guides of a scene as rows and writes their shown and
 * locked states back. The fixture builds the scene, and a test hands it to the model with
 * setScene; until then the model reports no rows. Calls then go in by row number, and the results
 * are read from three sides: the model's roles, the guide objects themselves and the dataChanged
 * signal. Rows 0 to 3 are the midline, proportion guide, horizontal line and gingival curve.
 */
#include "ModelTestSupport.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "guides/SmileCurveGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "models/GuideListModel.h"
#include "scene/Scene.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace LibVellox;
using ModelTest::column;

namespace {

using Roles = QList<int>;

// A scene whose active content layer has a guides layer with all four guides, shown and unlocked, and a
// model watching it.
class GuideListModelTest : public ::testing::Test
{
protected:
    // The midline has to exist before the proportion guide, which is built from its element id.
    // The model gets no scene here, so that tests can look at it before setScene and count the
    // signals that call causes.
    void SetUp() override
    {
        scene = std::make_shared<Scene>();
        scene->addContentLayer();
        auto guides = std::make_shared<GuidesLayer>();
        scene->activeContentLayer()->addKeyedChild(guides, ContentLayer::guidesLayerKey);
        midline = std::make_shared<GuideLine>(GuideLine::vertical);
        horizontal = std::make_shared<GuideLine>(GuideLine::horizontal);
        guides->addGuide(midline, GuidesLayer::midlineKey);
        guides->addGuide(std::make_shared<ProportionGuide>(midline->elementId()), GuidesLayer::proportionGuideKey);
        guides->addGuide(horizontal, GuidesLayer::horizontalLineKey);
        guides->addGuide(std::make_shared<SmileCurveGuide>(Path<Vector2>()), GuideListModel::gingivalCurveKey);
        ModelTest::watchContract(&model);
    }

    // A row the model does not have gives an invalid index, whose data is an invalid QVariant.
    QVariant roleOf(int row, int role) const { return model.index(row).data(role); }

    std::shared_ptr<Scene> scene;
    // These two guides are kept outside the scene as well, so tests can read their state without
    // going through the model.
    std::shared_ptr<GuideLine> midline;
    std::shared_ptr<GuideLine> horizontal;
    // Declared last and so destroyed first, while the fixture still holds its guides.
    GuideListModel model;
};

} // namespace

// The rows are built before there is a scene: isLockable already answers for row 0, although
// rowCount is 0 and no role can be read. Row 4 is one past the last.
TEST_F(GuideListModelTest, NewModelHasRowsButShowsNone)
{
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.isLockable(0));
    EXPECT_FALSE(model.isLockable(4));
    EXPECT_TRUE(model.lockingAvailable());
    EXPECT_FALSE(model.data(model.index(0), GuideListModel::GuideNameRole).isValid());
}

TEST_F(GuideListModelTest, RowsNameTheFourGuides)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setScene(scene);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(column(model, GuideListModel::GuideNameRole),
        QStringList({ "Midline", "Proportion Guide", "Horizontal Line", "Gingival Curve" }));
    // The keys follow the row order, not their own: the midline's 5 comes before the horizontal
    // line's 4.
    EXPECT_EQ(column(model, GuideListModel::GuideKeyRole), QStringList({ "5", "7", "4", "13" }));
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(roleOf(row, GuideListModel::IsLockableRole).toBool());
        EXPECT_TRUE(roleOf(row, GuideListModel::IsShownRole).toBool());
        EXPECT_FALSE(roleOf(row, GuideListModel::IsLockedRole).toBool());
        EXPECT_FALSE(roleOf(row, Qt::ToolTipRole).isValid());
        EXPECT_EQ(model.flags(model.index(row)), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
    EXPECT_FALSE(model.index(4).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(GuideListModelTest, MissingGuidesReadFalse)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<Scene> scene;
    };
    auto withoutGuidesLayer = std::make_shared<Scene>();
    withoutGuidesLayer->addContentLayer();
    const Case cases[] = {
        { "no guides layer", withoutGuidesLayer },
        { "no content layer", std::make_shared<Scene>() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.setScene(c.scene);
        ASSERT_EQ(model.rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            // Compared with a QVariant holding false, because toBool would also turn an invalid
            // QVariant into false and hide a role that gives no value.
            EXPECT_EQ(roleOf(row, GuideListModel::IsShownRole), QVariant(false));
            EXPECT_EQ(roleOf(row, GuideListModel::IsLockedRole), QVariant(false));
        }
    }
    EXPECT_EQ(withoutGuidesLayer->activeContentLayer()->childByKey(ContentLayer::guidesLayerKey), nullptr)
        << "reading makes no guides layer";
}

TEST_F(GuideListModelTest, LockabilityFollowsTheActivePhoto)
{
    struct Case
    {
        int photoTag;
        bool centralGuidesLockable; // midline and proportion guide
    };
    // Only tags 2 and 3 in this table take locking away from rows 0 and 1; rows 2 and 3 stay
    // lockable throughout.
    const Case cases[] = { { 0, true }, { 1, true }, { 2, false }, { 3, false }, { 4, true }, { 100, true } };
    model.setScene(scene);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.photoTag);
        scene->setActivePhotoTag(c.photoTag);
        EXPECT_EQ(model.isLockable(0), c.centralGuidesLockable);
        EXPECT_EQ(model.isLockable(1), c.centralGuidesLockable);
        EXPECT_TRUE(model.isLockable(2));
        EXPECT_TRUE(model.isLockable(3));
        // The role keeps what the rows were built with, before any scene was set.
        EXPECT_TRUE(roleOf(0, GuideListModel::IsLockableRole).toBool());
        EXPECT_TRUE(roleOf(1, GuideListModel::IsLockableRole).toBool());
    }

    // The tag is set before the rows are rebuilt, because they store the lockability of that
    // moment. isLockable needs both the stored value and the current photo to allow it: with true
    // stored, tag 2 gives false and tag 0 true again, but once false is stored, tag 0 gives false
    // too.
    scene->setActivePhotoTag(2);
    model.initializeModel();
    model.notifyGuideLayerToggled();
    EXPECT_FALSE(roleOf(0, GuideListModel::IsLockableRole).toBool());
    EXPECT_FALSE(roleOf(1, GuideListModel::IsLockableRole).toBool());
    EXPECT_TRUE(roleOf(2, GuideListModel::IsLockableRole).toBool());
    scene->setActivePhotoTag(0);
    EXPECT_FALSE(model.isLockable(0)) << "the stored value holds until the rows are rebuilt";
}

// The steps run on one midline and each starts from the state the last one left, so their order
// matters. A call makes one change at most: asked to show and lock a hidden guide, the first call
// shows it, the second locks it and the third finds nothing to do.
TEST_F(GuideListModelTest, SetGuidePropertiesShowsFirstThenLocks)
{
    struct Step
    {
        const char *name;
        bool lockingAvailable;
        bool on;
        bool locked;
        bool shownAfter;
        bool lockedAfter;
        // The roles the signal must carry. An empty list still means that a signal is sent; in Qt,
        // views then take all roles of the row as changed.
        Roles roles;
    };
    // The midline starts hidden and unlocked.
    const Step steps[] = {
        { "a hidden guide is only shown", true, true, true, true, false, { GuideListModel::IsShownRole } },
        { "the same call then locks it", true, true, true, true, true, { GuideListModel::IsLockedRole } },
        { "nothing left to change", true, true, true, true, true, {} },
        { "unlock", true, true, false, true, false, { GuideListModel::IsLockedRole } },
        { "without locking, an unlocked guide is locked", false, true, false, true, true,
            { GuideListModel::IsLockedRole } },
        { "without locking, a locked guide follows the call", false, true, false, true, false,
            { GuideListModel::IsLockedRole } },
        { "hiding wins over locking", false, false, true, false, false, { GuideListModel::IsShownRole } },
    };
    midline->setActive(false, true);
    model.setScene(scene);
    // Created after the scene is set, so only the steps are counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        model.setLockingAvailable(step.lockingAvailable);
        model.setGuideProperties(0, step.on, step.locked);
        EXPECT_EQ(midline->isActive(), step.shownAfter);
        EXPECT_EQ(midline->isLocked(), step.lockedAfter);
        EXPECT_EQ(roleOf(0, GuideListModel::IsShownRole).toBool(), step.shownAfter);
        EXPECT_EQ(roleOf(0, GuideListModel::IsLockedRole).toBool(), step.lockedAfter);
        // Exactly one signal per step, which also shows that setLockingAvailable announces no row.
        // Taking the signal out below returns the count to 0 for the next step.
        ASSERT_EQ(changed.count(), 1);
        const QList<QVariant> signal = changed.takeFirst();
        EXPECT_EQ(signal.at(0).toModelIndex(), model.index(0));
        EXPECT_EQ(signal.at(1).toModelIndex(), model.index(0));
        EXPECT_EQ(signal.at(2).value<Roles>(), step.roles);
    }
}

// With locking unavailable, the same call twice toggles: the first locks the line although it
// passes false, and the second, finding it locked, follows the argument and unlocks it.
TEST_F(GuideListModelTest, LockingUnavailableLocksAShownHorizontalLine)
{
    model.setScene(scene);
    model.setLockingAvailable(false);
    model.setGuideProperties(2, true, false);
    EXPECT_TRUE(horizontal->isLocked());
    model.setGuideProperties(2, true, false);
    EXPECT_FALSE(horizontal->isLocked());
    EXPECT_FALSE(midline->isLocked()) << "only the row's guide";
}

TEST_F(GuideListModelTest, MissingGuideAnnouncesTheRowWithoutRoles)
{
    auto withoutGuidesLayer = std::make_shared<Scene>();
    withoutGuidesLayer->addContentLayer();
    model.setScene(withoutGuidesLayer);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setGuideProperties(1, true, true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex(), model.index(1));
    EXPECT_EQ(changed.first().at(2).value<Roles>(), Roles());
    EXPECT_TRUE(midline->isActive());
}

TEST_F(GuideListModelTest, RowsTheModelDoesNotShowAreNotAnnounced)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Row 0 exists inside the model but is not shown without a scene, so the call must neither
    // reach the guide nor send a signal. Row 4 below is past the end even with a scene.
    model.setGuideProperties(0, false, true); // no scene yet
    EXPECT_TRUE(midline->isActive());
    model.setScene(scene);
    model.setGuideProperties(4, false, true);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GuideListModelTest, LockingAvailableIsAnnouncedOnEveryWrite)
{
    QSignalSpy changed(&model, &GuideListModel::lockingAvailableChanged);
    // Set by name through Qt's property system. The second write repeats the value and is still
    // announced, hence a count of 2.
    model.setProperty("lockingAvailable", false);
    model.setProperty("lockingAvailable", false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model.lockingAvailable());
}

TEST_F(GuideListModelTest, ModelKeepsItsSceneAlive)
{
    model.setScene(scene);
    // A weak pointer watches the scene without owning it. Once the fixture lets go, the model's
    // reference is what keeps the scene alive, and setScene(nullptr) must release it.
    const std::weak_ptr<Scene> shown = scene;
    scene.reset();
    ASSERT_FALSE(shown.expired());
    model.setGuideProperties(2, false, false);
    EXPECT_FALSE(horizontal->isActive());
    model.setScene(nullptr);
    EXPECT_TRUE(shown.expired());
    EXPECT_EQ(model.rowCount(), 0);
}
