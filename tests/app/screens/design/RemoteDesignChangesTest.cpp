// Two devices with the design screen open on one case, synchronised through one embedded back-end: what
// one device saves (an edit of the shown design, a new variation, a deleted one) reaches the other
// device's open design screen, which keeps its own display.
#include "DesignTestSupport.h"
#include "EventLoopWait.h"

#include "SyncDevice.h"
#include "SyncSimulation.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "models/LMSnapshotListModel.h"
#include "quick/VelloxItem.h"

#include <QCryptographicHash>
#include <QImage>
#include <QJsonObject>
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
        first.caseFile->startWatchingVariations();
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

TEST_F(RemoteDesignChangesTest, TheGuidesLockTravelsWithTheDesignAndAnotherDevicesSaveKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(makeCaseOnFirst());
    ASSERT_NO_FATAL_FAILURE(openCaseOnSecond());
    ASSERT_FALSE(first.design->guidesLayerLocked());
    ASSERT_FALSE(second.design->guidesLayerLocked());
    // Each step: one device locks or unlocks the guides (as accepting the guide or "Lock Guides" does) and
    // sets whether the teeth follow the guide, alone and left to the idle save, or with an outline drawn and
    // saved; the other reloads that version, then saves an edit of its own over it.
    struct Step
    {
        DeviceSession *editor;
        DeviceSession *viewer;
        bool locked;
        bool follows;
        bool drawn;
    };
    for (const Step &step : { Step { &first, &second, true, false, false }, Step { &second, &first, false, true, true },
             Step { &second, &first, true, true, false }, Step { &first, &second, false, false, true } }) {
        SCOPED_TRACE(testing::Message() << step.editor->device.name().toStdString() << " locks " << step.locked
                                        << ", teeth follow " << step.follows << (step.drawn ? ", draws" : ", alone"));
        const int teeth = step.viewer->strokeCount();
        const int drawn = step.drawn ? 1 : 0;
        step.editor->design->setGuidesLayerLocked(step.locked);
        step.editor->design->setGuideUnlinked(!step.follows);
        ASSERT_EQ(step.editor->design->guidesLayerLocked(), step.locked);
        ASSERT_EQ(step.editor->design->guideUnlinked(), !step.follows);
        if (step.drawn) {
            addStrokeToShownDesign(step.editor->item);
            step.editor->design->saveData();
        } else {
            step.editor->design->lightWeigthSave();
        }
        ASSERT_NO_FATAL_FAILURE(settle(*step.editor));
        WAIT_FOR(step.viewer->strokeCount() == teeth + drawn && step.viewer->isIdle()
            && step.viewer->design->guidesLayerLocked() == step.locked
            && step.viewer->design->guideUnlinked() == !step.follows);

        // The viewer's own save goes back with what it read, not with what it had before.
        addStrokeToShownDesign(step.viewer->item);
        step.viewer->design->saveData();
        ASSERT_NO_FATAL_FAILURE(settle(*step.viewer));
        WAIT_FOR(step.editor->strokeCount() == teeth + drawn + 1 && step.editor->isIdle());
        for (const DeviceSession *session : { step.editor, step.viewer }) {
            EXPECT_EQ(session->design->guidesLayerLocked(), step.locked) << session->device.name().toStdString();
            EXPECT_EQ(session->design->guideUnlinked(), !step.follows) << session->device.name().toStdString();
        }
    }

    // A new design on the first device, which the second follows to, shows the lock it was saved with.
    first.design->createNewSnapshot();
    WAIT_FOR(first.ids().size() == 2);
    first.design->setGuidesLayerLocked(true);
    first.design->saveData();
    ASSERT_NO_FATAL_FAILURE(settle(first));
    WAIT_FOR(second.design->currentSceneId() == first.design->currentSceneId() && second.isIdle());
    EXPECT_TRUE(second.design->guidesLayerLocked());
}

TEST_F(RemoteDesignChangesTest, AnEditOnScreenIsNeverThrownAwayByAnotherDevicesSave)
{
    enum class There { Edited, Deleted };
    struct Case
    {
        const char *name;
        There there; // what the first device does to the design the second one edits
    };
    const std::vector<Case> cases {
        { "the other device saves the same design first", There::Edited },
        { "the other device deletes the design", There::Deleted },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_NO_FATAL_FAILURE(makeCaseOnFirst());
        if (c.there == There::Deleted) {
            // A second design to go to, so that the edited one can be deleted.
            first.design->createNewSnapshot();
            WAIT_FOR(first.ids().size() == 2);
            first.design->snapshotSelected(0);
            WAIT_FOR(first.design->currentSceneId() == first.ids().first());
            ASSERT_NO_FATAL_FAILURE(settle(first));
        }
        ASSERT_NO_FATAL_FAILURE(openCaseOnSecond());
        const QString edited = first.ids().first();
        WAIT_FOR(second.design->currentSceneId() == edited && second.isIdle());
        const int before = second.strokeCount();

        // The second device draws and has not saved yet.
        addStrokeToShownDesign(second.item);
        ASSERT_EQ(second.strokeCount(), before + 1);
        if (c.there == There::Edited) {
            addStrokeToShownDesign(first.item);
            addStrokeToShownDesign(first.item);
            first.design->saveData();
        } else {
            first.design->deleteSnapshot(0);
            first.design->snapshotSelected(0);
        }
        ASSERT_NO_FATAL_FAILURE(settle(first));
        WAIT_FOR(!second.design->syncNotice().isEmpty());
        ASSERT_NO_FATAL_FAILURE(settle(second));
        ASSERT_NO_FATAL_FAILURE(settle(first));

        const syncsim::CloudCase stored = cloud.read(caseId);
        QStringList names;
        for (const QJsonValue &entry : stored.scenes)
            names.append(entry.toObject().value(QStringLiteral("name")).toString());
        if (c.there == There::Edited) {
            // The second device still shows its stroke, and says in one line where the other version went.
            EXPECT_EQ(second.strokeCount(), before + 1);
            EXPECT_EQ(second.design->currentSceneId(), edited);
            // The first device's version is kept beside it, listed for both devices.
            ASSERT_EQ(stored.scenes.size(), 2);
            const QString copyName = names.last();
            // Named, as the notice names the design, after the title the variation bar shows for it.
            EXPECT_TRUE(copyName.startsWith(QStringLiteral("Design 1 ("))) << copyName.toStdString();
            EXPECT_TRUE(second.design->syncNotice().contains(copyName)) << second.design->syncNotice().toStdString();
            EXPECT_TRUE(second.design->syncNotice().contains(QStringLiteral("\u201CDesign 1\u201D")))
                << second.design->syncNotice().toStdString();
            EXPECT_TRUE(lmtest::waitFor([&] { return second.ids().size() == 2 && first.ids().size() == 2; }, 20000))
                << second.ids().size() << " and " << first.ids().size() << " designs listed";
        } else {
            // Kept as a design of its own, named after the deleted one as the variation bar showed it (it was
            // left unnamed), and listed for both devices.
            ASSERT_EQ(stored.scenes.size(), 2);
            const QString kept = stored.scenes.last().toObject().value(QStringLiteral("scene_id")).toString();
            const QString keptName = names.last();
            EXPECT_TRUE(keptName.startsWith(QStringLiteral("Design 1 ("))) << keptName.toStdString();
            EXPECT_TRUE(second.design->syncNotice().contains(QStringLiteral("\u201CDesign 1\u201D was deleted")))
                << second.design->syncNotice().toStdString();
            EXPECT_TRUE(second.design->syncNotice().contains(keptName)) << second.design->syncNotice().toStdString();
            WAIT_FOR(first.ids().contains(kept) && second.ids().contains(kept));
            // The edit is in it.
            second.design->snapshotSelected(int(second.ids().indexOf(kept)));
            WAIT_FOR(second.design->currentSceneId() == kept && second.isIdle());
            EXPECT_EQ(second.strokeCount(), before + 1);
        }
        close(second);
        close(first);
    }
}

// A design read before another device saved it, then edited and saved, is saved as an edit of the version
// it was read from: the other device's version, which it never saw, is kept beside it.
TEST_F(RemoteDesignChangesTest, AStaleEditorsSaveKeepsTheVersionItNeverSaw)
{
    ASSERT_NO_FATAL_FAILURE(makeCaseOnFirst());
    const QString design = first.ids().first();
    // The second device holds the design as read now, and hears of the first device's save afterwards.
    second.device.open(caseId);
    second.caseFile = std::make_shared<LMCaseFile>(QUuid::fromString(caseId));
    const QFuture<bool> loaded = second.caseFile->loadCase(second.device.sharedProvider());
    WAIT_FOR(loaded.isFinished());
    ASSERT_TRUE(loaded.result());
    const QFuture<LibVellox::SynchronizingScene> read = second.caseFile->getScene(design);
    WAIT_FOR(read.isFinished());
    ASSERT_EQ(read.resultCount(), 1);
    const LibVellox::SynchronizingScene stale = read.result();
    ASSERT_TRUE(stale);

    addStrokeToShownDesign(first.item);
    first.design->saveData();
    ASSERT_NO_FATAL_FAILURE(settle(first));
    const QByteArray firstVersion = cloud.read(caseId).sceneDocuments.value(design);
    ASSERT_NE(second.device.settle(), syncsim::SyncDevice::Settled::Stuck);

    addStrokeTo(stale);
    ASSERT_TRUE(second.caseFile->setScene(stale, design));
    const QFuture<bool> saved = second.caseFile->save(false);
    WAIT_FOR(saved.isFinished());
    ASSERT_NE(second.device.settle(), syncsim::SyncDevice::Settled::Stuck);

    const syncsim::CloudCase stored = cloud.read(caseId);
    ASSERT_EQ(stored.scenes.size(), 2);
    EXPECT_NE(stored.sceneDocuments.value(design), firstVersion);
    const QString copy = stored.scenes.last().toObject().value(QStringLiteral("scene_id")).toString();
    EXPECT_EQ(stored.sceneDocuments.value(copy), firstVersion);
}

// The second device leaves the design page (for the face set-up, say) while the first saves the design;
// back on the page, the second shows the first device's version.
TEST_F(RemoteDesignChangesTest, ADesignSavedElsewhereWhileThePageWasHiddenShowsWhenItComesBack)
{
    ASSERT_NO_FATAL_FAILURE(makeCaseOnFirst());
    ASSERT_NO_FATAL_FAILURE(openCaseOnSecond());
    const int templateTeeth = second.strokeCount();
    const QString design = second.design->currentSceneId();
    second.design->viewWillDisappear();
    // What the second device saved of the design on opening and leaving it has reached the first, which
    // then edits the version the cloud holds.
    ASSERT_NO_FATAL_FAILURE(settle(second));
    const QByteArray stored = cloud.read(caseId).sceneDocuments.value(design);
    ASSERT_FALSE(stored.isEmpty());
    WAIT_FOR(first.device.provider()->remoteSceneHashes().value(QUuid::fromString(design))
            == QCryptographicHash::hash(stored, QCryptographicHash::Sha256)
        && first.isIdle());

    addStrokeToShownDesign(first.item);
    first.design->saveData();
    ASSERT_NO_FATAL_FAILURE(settle(first));
    ASSERT_NE(second.device.settle(), syncsim::SyncDevice::Settled::Stuck);

    second.design->viewWillAppear();
    second.design->initSceneContent();
    second.design->viewDidAppear();
    WAIT_FOR(second.strokeCount() == templateTeeth + 1 && second.isIdle());
    EXPECT_EQ(second.design->currentSceneId(), first.design->currentSceneId());
    EXPECT_EQ(cloud.read(caseId).scenes.size(), 1) << "nothing was kept as a conflict";
}
