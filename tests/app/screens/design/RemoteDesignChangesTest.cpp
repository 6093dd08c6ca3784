// Two devices with the design screen open on one case, synchronised through one embedded back-end: what
// one device saves (an edit of the shown design, a new variation, a deleted one) reaches the other
// device's open design screen, which keeps its own display.
#include "DesignTestSupport.h"

#include "SyncDevice.h"
#include "SyncSimulation.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "models/LMSnapshotListModel.h"
#include "quick/VelloxItem.h"

#include <QImage>
#include <QTest>
#include <QUuid>

using namespace DesignTest;

namespace {

// One device's session: its cloud app and gallery folder, the case opened through its cloud provider as
// the document controller opens it, and the design screen on that case in a render item of its own.
struct DeviceSession
{
    DeviceSession(const syncsim::SyncCloud &cloud, const QString &name)
        : device(cloud.root(), name, cloud.account())
    {
    }

    QStringList ids() const { return caseFile->sceneIds(); }
    int strokeCount() const { return int(strokesShownIn(item).size()); }
    int rows() const { return design->snapshotListModel().value<LMSnapshotListModel *>()->rowCount(); }
    // Nothing counted, reloading or saving on this device.
    bool isIdle() const
    {
        return design->loadsInFlight() == 0 && !design->remoteReloadInProgress() && !caseFile->isSavingInProgress();
    }

    syncsim::SyncDevice device;
    ScreenTest::TestScreenHost host;
    std::shared_ptr<LMCaseFile> caseFile;
    VelloxItem *item = nullptr;
    std::unique_ptr<TestDesignController> design;
};

} // namespace

class RemoteDesignChangesTest : public ScreenTest::ScreenViewTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view);
        ASSERT_TRUE(cloud.isReady());
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_TRUE(first.device.start());
        ASSERT_TRUE(second.device.start());
    }

    void TearDown() override
    {
        for (DeviceSession *session : { &second, &first })
            close(*session);
    }

    // The case made on the first device: the frontal and retracted photos and the first design, saved
    // and sent to the cloud.
    void makeCaseOnFirst()
    {
        first.device.open(caseId);
        first.caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
        first.caseFile->setDataProvider(first.device.sharedProvider());
        first.caseFile->createDefaultPhotoSlots();
        for (const auto &[tag, colour] :
            { std::pair(RequiredFrontal, Qt::darkCyan), std::pair(RequiredRetracted, Qt::darkRed) }) {
            QImage photo(ScreenTest::TestCase::photoWidth, ScreenTest::TestCase::photoHeight, QImage::Format_RGB32);
            photo.fill(colour);
            const QFuture<void> stored = first.caseFile->setCasePhoto(photo, QByteArray(), tag);
            WAIT_FOR(stored.isFinished());
        }
        showDesignScreen(first);
        first.design->forceSave();
        ASSERT_NO_FATAL_FAILURE(settle(first));
    }

    // The case as the second device opens it: pulled from the cloud, read through its cloud provider and
    // followed for changes of its variations.
    void openCaseOnSecond()
    {
        second.device.open(caseId);
        second.caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
        const QFuture<bool> loaded = second.caseFile->loadCase(second.device.sharedProvider());
        WAIT_FOR(loaded.isFinished());
        ASSERT_EQ(loaded.resultCount(), 1);
        ASSERT_TRUE(loaded.result());
        second.caseFile->startWatchingVariations();
        showDesignScreen(second);
    }

    // The editor page's first appearance on the session's case, waited until its design is shown.
    void showDesignScreen(DeviceSession &session)
    {
        session.host.documents->setActiveCaseFile(session.caseFile);
        session.item = makeItem();
        ASSERT_TRUE(session.item->isInitialized());
        session.design = std::make_unique<TestDesignController>();
        session.design->setAppController(QVariant::fromValue<QObject *>(&session.host));
        session.design->setRenderItem(QVariant::fromValue<QObject *>(session.item));
        session.design->viewWillAppear();
        session.design->initSceneContent();
        session.design->viewDidAppear();
        WAIT_FOR(!session.design->currentSceneId().isEmpty() && session.isIdle());
    }

    // Waits until the session's saves have ended and the cloud has everything its device owes.
    void settle(DeviceSession &session)
    {
        WAIT_FOR(session.isIdle());
        const syncsim::SyncDevice::Settled settled = session.device.settle();
        ASSERT_NE(settled, syncsim::SyncDevice::Settled::Stuck) << qPrintable(session.device.stuckOn());
    }

    void close(DeviceSession &session)
    {
        if (session.design) {
            session.design->viewWillDisappear();
            WAIT_FOR(session.isIdle());
        }
        session.design.reset();
        delete session.item;
        session.item = nullptr;
        grab(); // lets the scene graph drop the node of the deleted item
        session.host.documents->setActiveCaseFile(nullptr);
        if (session.caseFile)
            session.caseFile->stopWatchingVariations();
        session.caseFile.reset();
        session.device.close();
    }

    syncsim::SyncCloud cloud;
    QString caseId;
    DeviceSession first { cloud, QStringLiteral("Surgery") };
    DeviceSession second { cloud, QStringLiteral("Laptop") };
};

TEST_F(RemoteDesignChangesTest, ChangesSavedOnOneDeviceReachTheOtherDevicesOpenDesign)
{
    ASSERT_NO_FATAL_FAILURE(makeCaseOnFirst());
    ASSERT_NO_FATAL_FAILURE(openCaseOnSecond());
    const QString original = first.design->currentSceneId();
    ASSERT_EQ(second.design->currentSceneId(), original);
    const int templateTeeth = second.strokeCount();
    ASSERT_EQ(first.strokeCount(), templateTeeth);
    // The second device's own view of the design, which a reload must not take away.
    second.design->setGuidesLayerActive(false);
    second.design->setMeasuresLayerActive(false);

    // An edit of the shown design saved on the first device: the second reloads it in place.
    addStrokeToShownDesign(first.item);
    first.design->saveData();
    ASSERT_NO_FATAL_FAILURE(settle(first));
    WAIT_FOR(second.strokeCount() == templateTeeth + 1);
    WAIT_FOR(second.isIdle());
    EXPECT_EQ(second.design->currentSceneId(), original);
    EXPECT_FALSE(second.design->guidesLayerActive());
    EXPECT_FALSE(second.design->measuresLayerActive());

    // A new variation on the first device: the second lists it and follows to it.
    first.design->createNewSnapshot();
    WAIT_FOR(first.ids().size() == 2);
    ASSERT_NO_FATAL_FAILURE(settle(first));
    const QString added = first.design->currentSceneId();
    ASSERT_NE(added, original);
    WAIT_FOR(second.design->currentSceneId() == added);
    WAIT_FOR(second.isIdle());
    EXPECT_EQ(second.ids(), first.ids());
    EXPECT_EQ(second.rows(), 2);
    EXPECT_EQ(second.caseFile->currentVariationIndex(), 1);
    EXPECT_EQ(second.strokeCount(), first.strokeCount());
    EXPECT_FALSE(second.design->guidesLayerActive()) << "a followed switch keeps the display too";

    // The first device deletes the new variation, which the second shows, as the page does: the neighbour is
    // selected, then the variation deleted. The second device neither keeps nor brings back the deleted one.
    first.design->snapshotSelected(0);
    first.design->deleteSnapshot(1);
    WAIT_FOR(first.design->currentSceneId() == original);
    ASSERT_NO_FATAL_FAILURE(settle(first));
    WAIT_FOR(second.design->currentSceneId() == original);
    ASSERT_NO_FATAL_FAILURE(settle(second));
    EXPECT_EQ(second.ids(), QStringList { original });
    EXPECT_EQ(second.rows(), 1);
    EXPECT_EQ(second.strokeCount(), templateTeeth + 1);

    // And the other way round: the second device's edit reaches the first.
    addStrokeToShownDesign(second.item);
    second.design->saveData();
    ASSERT_NO_FATAL_FAILURE(settle(second));
    WAIT_FOR(first.strokeCount() == templateTeeth + 2);
    WAIT_FOR(first.isIdle());
    EXPECT_EQ(first.design->currentSceneId(), original);
    EXPECT_EQ(first.ids(), QStringList { original });
}
