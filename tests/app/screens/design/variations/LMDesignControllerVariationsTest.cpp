// The variations of a case on the design screen (new, copied, deleted, renamed, switched) and the
// changes of the shown design and of the variation list that arrive from another device.
#include "../DesignTestSupport.h"
#include "EventLoopWait.h"

#include "LogRecorder.h"
#include "case/LMCaseDataError.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "models/LMSnapshotListModel.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <utility>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// The local case folder whose scene reads fail, for the chosen scenes, as a store fails that cannot be
// reached for a while.
class UnreachableScenesProvider : public LMLocalFileCaseDataProvider
{
public:
    using LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider;

    QFuture<QByteArray> readSceneData(const QUuid &sceneId) override
    {
        if (unreachable.contains(sceneId))
            return QtFuture::makeExceptionalFuture<QByteArray>(LMCaseDataError(QStringLiteral("The store is offline")));
        return LMLocalFileCaseDataProvider::readSceneData(sceneId);
    }

    QSet<QUuid> unreachable;
};

// The local case folder whose reads of the chosen scenes wait until the test lets them go, as a read
// from the cloud may take longer than a later one from the disk.
class HeldScenesProvider : public LMLocalFileCaseDataProvider
{
public:
    using LMLocalFileCaseDataProvider::LMLocalFileCaseDataProvider;

    QFuture<QByteArray> readSceneData(const QUuid &sceneId) override
    {
        if (!held.contains(sceneId))
            return LMLocalFileCaseDataProvider::readSceneData(sceneId);
        auto answer = std::make_shared<QPromise<QByteArray>>();
        answer->start();
        waiting.append({ sceneId, answer });
        return answer->future();
    }

    // Answers the held reads with what the folder holds.
    void release()
    {
        for (const auto &read : std::exchange(waiting, {})) {
            LMLocalFileCaseDataProvider::readSceneData(read.first)
                .then([answer = read.second](const QByteArray &bytes) {
                    answer->addResult(bytes);
                    answer->finish();
                });
        }
    }

    QSet<QUuid> held;
    QList<std::pair<QUuid, std::shared_ptr<QPromise<QByteArray>>>> waiting;
};

} // namespace

class VariationsTest : public DesignViewTest
{
protected:
    void SetUp() override { DesignViewTest::SetUp(); }

    void TearDown() override
    {
        settle();
        DesignViewTest::TearDown();
    }

    // Waits until every counted load has ended and the case has no save running.
    void settle()
    {
        WAIT_FOR(design->loadsInFlight() == 0);
        WAIT_FOR(!design->remoteReloadInProgress());
        waitForSaves();
    }

    // The design screen on a case with `count` variations, the last one shown.
    void openWithVariations(int count)
    {
        openDesignScreen();
        for (int made = 1; made < count; ++made) {
            design->createNewSnapshot();
            WAIT_FOR(int(ids().size()) == made + 1);
            settle();
        }
        clearEvents();
    }

    // Shows variation `index` as the page does when the user picks it, and waits until it is shown.
    void pick(int index)
    {
        design->setCurrentVariation(index);
        settle();
        ASSERT_EQ(design->currentSceneId(), ids().at(index));
    }

    QStringList ids() const { return openCase->caseFile->sceneIds(); }
    QStringList names() const { return openCase->caseFile->sceneNames(); }
    LMSnapshotListModel *snapshots() const { return design->snapshotListModel().value<LMSnapshotListModel *>(); }

    // The variation events recorded (a new design also records its template import).
    QStringList events() const
    {
        return analytics.namesAmong({ QStringLiteral("Create New Design"), QStringLiteral("Duplicate Design"),
            QStringLiteral("Delete Variation") });
    }
    void clearEvents() { analytics.clear(); }

    RecordedAnalytics analytics;
};

TEST_F(VariationsTest, ANewVariationIsAddedLastAndShown)
{
    openWithVariations(2);
    EXPECT_EQ(names(), QStringList({ LMDesignController::firstDesignName, LMDesignController::firstDesignName }));
    EXPECT_EQ(design->currentSceneId(), ids().at(1));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 1);
    EXPECT_EQ(snapshots()->rowCount(), 2);

    design->createNewSnapshot();
    WAIT_FOR(int(ids().size()) == 3);
    settle();
    EXPECT_EQ(design->currentSceneId(), ids().at(2));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 2);
    EXPECT_EQ(snapshots()->rowCount(), 3);
    EXPECT_EQ(events(), QStringList { QStringLiteral("Create New Design") });
    EXPECT_TRUE(openCase->caseFile->isClean()) << "the new variation is saved at once";
}

// A switch whose read takes long (a design read from the cloud), then the user's next request, which ends
// first: the design asked for last is shown and recorded as the case's active one.
TEST_F(VariationsTest, TheDesignAskedForLastStaysShownWhenAnEarlierSwitchEndsLater)
{
    openWithVariations(2);
    auto slow = std::make_shared<HeldScenesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slow);
    struct Case
    {
        const char *name;
        int slowRow; // the switch whose read waits
        bool newDesign; // then a new design, else a switch to the other variation
    };
    // The first row as the page deletes a variation: it selects the one shown (row 1), and the user then
    // picks the first.
    for (const Case &test :
        { Case { "a switch, then another", 1, false }, Case { "a switch, then a new design", 1, true } }) {
        SCOPED_TRACE(test.name);
        const QString slowId = ids().at(test.slowRow);
        slow->held = { QUuid::fromString(slowId) };
        design->snapshotSelected(test.slowRow);
        WAIT_FOR(slow->waiting.size() == 1);
        slow->held.clear();

        QString wanted;
        if (test.newDesign) {
            const int count = int(ids().size());
            design->createNewSnapshot();
            WAIT_FOR(int(ids().size()) == count + 1 && design->currentSceneId() == ids().last());
            wanted = ids().last();
        } else {
            wanted = ids().at(1 - test.slowRow);
            design->setCurrentVariation(1 - test.slowRow);
            WAIT_FOR(design->currentSceneId() == wanted);
        }
        slow->release();
        settle();
        EXPECT_EQ(design->currentSceneId().toStdString(), wanted.toStdString());
        EXPECT_EQ(openCase->caseFile->activeSceneId().toStdString(), wanted.toStdString());
        EXPECT_EQ(openCase->caseFile->currentVariationIndex(), ids().indexOf(wanted));
    }
}

// An edit made while a switch or a new design is under way (after the click, before the other design is
// shown) is made on the design still shown: it is written there, and the design shown next does not get it.
TEST_F(VariationsTest, AnEditMadeWhileASwitchRunsIsSavedToTheDesignItWasMadeOn)
{
    openWithVariations(2);
    const int templateTeeth = storedStrokeCount(ids().at(1));
    auto slow = std::make_shared<HeldScenesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slow);
    enum Request { NewDesign, Pick, DeleteLast };
    struct Case
    {
        const char *name;
        Request request;
        int shownRow; // the design edited
        int targetRow; // the design shown next (-1: the new one)
    };
    for (const Case &test : { Case { "a new design", NewDesign, 1, -1 }, Case { "a pick of another design", Pick, 2, 0 },
             Case { "a delete that shows the design before the deleted one", DeleteLast, 0, 1 } }) {
        SCOPED_TRACE(test.name);
        pick(test.shownRow);
        const QString edited = ids().at(test.shownRow);
        const int editedBefore = storedStrokeCount(edited);
        QString target;
        int targetBefore = templateTeeth;
        int edits = 1;
        if (test.request == NewDesign) {
            // An edit that the new design's save of the shown one writes, and one made before that save has
            // answered.
            const int count = int(ids().size());
            editShownScene();
            design->createNewSnapshot();
            ASSERT_EQ(design->currentSceneId(), edited);
            editShownScene();
            edits = 2;
            WAIT_FOR(int(ids().size()) == count + 1 && design->currentSceneId() == ids().last());
            settle();
            target = ids().last();
        } else {
            // The edit comes while the other design is read, after the switch's own save has ended.
            target = ids().at(test.targetRow);
            targetBefore = storedStrokeCount(target);
            slow->held = { QUuid::fromString(target) };
            if (test.request == DeleteLast)
                design->removeVariation(int(ids().size()) - 1);
            else
                design->setCurrentVariation(test.targetRow);
            WAIT_FOR(slow->waiting.size() == 1);
            waitForSaves();
            ASSERT_EQ(design->currentSceneId(), edited);
            editShownScene();
            slow->held.clear();
            slow->release();
            settle();
        }

        ASSERT_EQ(design->currentSceneId(), target);
        EXPECT_EQ(int(shownStrokes().size()), targetBefore) << "the design shown next got the edit";
        EXPECT_EQ(storedStrokeCount(edited), editedBefore + edits) << "the edit was not saved to its design";
        EXPECT_EQ(storedStrokeCount(target), targetBefore);
    }
}

TEST_F(VariationsTest, ADuplicateIsNamedAfterTheNextRowAndLeavesTheShownDesign)
{
    openWithVariations(2);
    pick(0);
    const int templateTeeth = int(shownStrokes().size());
    editShownScene();
    design->duplicateSnapshot(0);
    WAIT_FOR(int(ids().size()) == 3);
    WAIT_FOR(events() == QStringList { QStringLiteral("Duplicate Design") });
    settle();

    EXPECT_EQ(names().at(2), QStringLiteral(" 3"));
    EXPECT_EQ(snapshots()->rowCount(), 3);
    EXPECT_EQ(design->currentSceneId(), ids().at(0));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 0);
    EXPECT_EQ(storedStrokeCount(ids().at(2)), templateTeeth + 1)
        << "the copy is made of the design as saved before copying";
}

TEST_F(VariationsTest, ASwitchSavesTheShownDesignAndKeepsTheDisplay)
{
    openWithVariations(2);
    const QString second = ids().at(1);
    const int templateTeeth = int(shownStrokes().size());
    editShownScene();
    design->setMeasuresLayerActive(false);
    design->setGuidesLayerActive(false);

    design->snapshotSelected(0);
    EXPECT_EQ(design->loadsInFlight(), 1) << "a switch counts from its start";
    settle();
    EXPECT_EQ(design->currentSceneId(), ids().at(0));
    EXPECT_EQ(openCase->caseFile->activeSceneId(), ids().at(0));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 0);
    EXPECT_FALSE(design->measuresLayerActive());
    EXPECT_FALSE(design->guidesLayerActive());
    EXPECT_EQ(shownStrokes().size(), templateTeeth);
    EXPECT_EQ(storedStrokeCount(second), templateTeeth + 1);

    // A row without id (past the list) switches nothing and counts nothing.
    design->snapshotSelected(7);
    EXPECT_EQ(design->loadsInFlight(), 0);
    EXPECT_EQ(design->currentSceneId(), ids().at(0));

    design->setCurrentVariation(1);
    settle();
    EXPECT_EQ(design->currentSceneId(), second);
    EXPECT_EQ(shownStrokes().size(), templateTeeth + 1);
    EXPECT_TRUE(events().isEmpty());
}

// The lips belong to the photo: an outline drawn on one design is carried to the design shown next, and
// the idle save writes it there although the carrying left no undo step. Otherwise a later reopen on that
// design would find its older outline and carry it back over the one drawn.
TEST_F(VariationsTest, TheLipOutlineCarriedToTheNextDesignIsWrittenByTheIdleSave)
{
    openWithVariations(2);
    const QString first = ids().at(0);
    LibVellox::Path<Vector2> lips;
    for (const Vector2 &point : { Vector2(-60.0f, 120.0f), Vector2(0.0f, 100.0f), Vector2(60.0f, 120.0f),
             Vector2(0.0f, 140.0f) })
        lips.addPoint(point);
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        lock.scene()->activeContentLayer()->lipMaskLayer()->setMaskPath(lips);
    }

    pick(0);
    ASSERT_EQ(design->currentSceneId(), first);
    design->lightWeigthSave();
    waitForSaves();

    QFuture<LibVellox::SynchronizingScene> reading = openCase->caseFile->getScene(first);
    ASSERT_TRUE(lmtest::waitFor([&] { return reading.isFinished(); }, 20000) && reading.resultCount() == 1);
    const LibVellox::SynchronizingScene stored = reading.result();
    const SceneLock lock(stored);
    EXPECT_TRUE(lock.scene()->activeContentLayer()->lipMaskLayer()->maskPath() == lips)
        << "the first design's stored outline is not the one carried to it";
}

// A kill after an outline was carried to a design, before that design was written, leaves it stored with
// an older outline than the design the outline was drawn on. Reopened on it, the program does not carry
// that older outline over the newer one when the person goes to the other design.
TEST_F(VariationsTest, AnOutlineADesignWasOnlyOpenedWithIsNotCarriedToTheNext)
{
    openWithVariations(2);
    const QString first = ids().at(0);
    const auto outline = [](float width) {
        LibVellox::Path<Vector2> lips;
        for (const Vector2 &point : { Vector2(-width, 120.0f), Vector2(0.0f, 100.0f), Vector2(width, 120.0f),
                 Vector2(0.0f, 140.0f) })
            lips.addPoint(point);
        return lips;
    };
    const LibVellox::Path<Vector2> newer = outline(70.0f);
    const LibVellox::Path<Vector2> older = outline(50.0f);
    // The store as the killed run left it: the first design with the newer outline, the shown one with the
    // older.
    for (const auto &[sceneId, lips] : { std::pair { first, newer }, std::pair { ids().at(1), older } }) {
        QFuture<LibVellox::SynchronizingScene> reading = openCase->caseFile->getScene(sceneId);
        ASSERT_TRUE(lmtest::waitFor([&] { return reading.isFinished(); }, 20000) && reading.resultCount() == 1);
        const LibVellox::SynchronizingScene stored = reading.result();
        {
            const SceneLock lock(stored);
            lock.scene()->activeContentLayer()->lipMaskLayer()->setMaskPath(lips);
        }
        ASSERT_TRUE(openCase->caseFile->setScene(stored, sceneId));
        openCase->caseFile->save(true);
        waitForSaves();
    }
    // Opened again on the design it showed.
    design->updateSceneContent();
    settle();
    ASSERT_EQ(design->currentSceneId(), ids().at(1));

    pick(0);
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    EXPECT_TRUE(lock.scene()->activeContentLayer()->lipMaskLayer()->maskPath() == newer)
        << "the outline the other design was opened with replaced the newer one";
}

TEST_F(VariationsTest, EachVariationShowsItsOwnSimulationAcrossSwitches)
{
    // The second variation shows its simulation (with its outlines made clear), the first does not; the
    // switches between them carry the view's switches, not what each design shows.
    openWithVariations(2);
    const QString second = ids().at(1);
    switchSimulationOn();
    design->setActiveToolByIndex(ToolManager::SelectToolIndex);
    ASSERT_TRUE(design->simulationLayerActive());
    const bool secondOutlines = design->designLayersActive();
    design->setGuidesLayerActive(false);

    design->snapshotSelected(0);
    settle();
    ASSERT_EQ(design->currentSceneId(), ids().at(0));
    EXPECT_FALSE(design->simulationLayerActive());
    EXPECT_TRUE(design->designLayersActive()) << "the first design's outlines show";
    EXPECT_FALSE(design->guidesLayerActive()) << "the view's switches follow the user";

    design->snapshotSelected(1);
    settle();
    ASSERT_EQ(design->currentSceneId(), second);
    EXPECT_TRUE(design->simulationLayerActive());
    EXPECT_EQ(design->designLayersActive(), secondOutlines);
}

TEST_F(VariationsTest, DeletedVariationsAreReplacedAndTheShownOneMoves)
{
    // deleteSnapshot as the page uses it: for i > 0 first the neighbour is selected, then i deleted.
    {
        openWithVariations(3);
        const QStringList before = ids();
        pick(2);
        design->snapshotSelected(1);
        design->deleteSnapshot(2);
        settle();
        EXPECT_EQ(ids(), before.mid(0, 2));
        EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 1);
        EXPECT_EQ(design->currentSceneId(), before.at(1));
        EXPECT_EQ(snapshots()->rowCount(), 2);
        EXPECT_EQ(events(), QStringList { QStringLiteral("Delete Variation") });

        // The shown variation i > 0 moves the case's index back before it goes.
        design->deleteSnapshot(1);
        EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 0);
        EXPECT_EQ(ids(), before.mid(0, 1));

        // The last one left is replaced by a new first design.
        design->deleteSnapshot(0);
        ASSERT_EQ(ids().size(), 1);
        EXPECT_NE(ids().front(), before.front());
        EXPECT_EQ(names(), QStringList { LMDesignController::firstDesignName });
        EXPECT_EQ(design->currentSceneId(), ids().front());
        EXPECT_EQ(events().size(), 3);
    }
}

TEST_F(VariationsTest, DeleteVariationShowsTheNeighbour)
{
    openWithVariations(3);
    const QStringList before = ids();

    design->deleteVariation(2);
    settle();
    EXPECT_EQ(ids(), before.mid(0, 2));
    EXPECT_EQ(design->currentSceneId(), before.at(1));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 1);

    design->deleteVariation(0);
    settle();
    EXPECT_EQ(ids(), QStringList { before.at(1) });
    EXPECT_EQ(design->currentSceneId(), before.at(1));

    design->deleteVariation(0);
    settle();
    ASSERT_EQ(ids().size(), 1);
    EXPECT_NE(ids().front(), before.at(1));
    EXPECT_EQ(design->currentSceneId(), ids().front());
    EXPECT_EQ(names(), QStringList { LMDesignController::firstDesignName });
    EXPECT_TRUE(events().isEmpty()) << "deleteVariation records no event";
}

TEST_F(VariationsTest, RenamingWritesTheNameToTheStore)
{
    openWithVariations(2);
    design->renameSnapshot(1, QVariant(QStringLiteral("Bleached")));
    EXPECT_EQ(names().at(1), QStringLiteral("Bleached"));
    settle();
    EXPECT_TRUE(openCase->caseFile->isClean());
    const QJsonObject stored = LMLocalFileCaseDataProvider(caseFolder()).readCaseMetaData().result();
    EXPECT_TRUE(QJsonDocument(stored).toJson().contains("Bleached"));
}

TEST_F(VariationsTest, AReadOnlyCaseCanOnlyBeBrowsed)
{
    openWithVariations(2);
    design->setReadOnly(true);
    const QStringList before = ids();
    const QStringList beforeNames = names();
    const std::vector<std::pair<const char *, std::function<void()>>> refused {
        { "createNewSnapshot", [&] { design->createNewSnapshot(); } },
        { "duplicateSnapshot", [&] { design->duplicateSnapshot(0); } },
        { "deleteSnapshot", [&] { design->deleteSnapshot(1); } },
        { "deleteVariation", [&] { design->deleteVariation(1); } },
        { "renameSnapshot", [&] { design->renameSnapshot(0, QStringLiteral("Renamed")); } },
    };
    for (const auto &[name, call] : refused) {
        call();
        settle();
        EXPECT_EQ(ids(), before) << name;
        EXPECT_EQ(names(), beforeNames) << name;
        EXPECT_EQ(design->currentSceneId(), before.at(1)) << name;
    }
    EXPECT_TRUE(events().isEmpty());

    design->snapshotSelected(0);
    settle();
    EXPECT_EQ(design->currentSceneId(), before.at(0)) << "switching stays possible";
}

TEST_F(VariationsTest, ARemoteChangeOfTheShownDesignReloadsIt)
{
    openWithVariations(2);
    const QString shown = design->currentSceneId();
    const int templateTeeth = int(shownStrokes().size());
    editShownScene();
    design->saveData();
    waitForSaves();
    // What the store holds now differs from what is shown, which holds no edit of its own: as when another
    // device saved the design.
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        shownScene()->undoStack()->undo();
        shownScene()->undoStack()->setClean();
    }
    ASSERT_EQ(shownStrokes().size(), templateTeeth);
    design->setGuidesLayerActive(false);

    const LogRecorder log;
    emit openCase->caseFile->remoteSceneUpdated(ids().at(0));
    EXPECT_FALSE(design->remoteReloadInProgress()) << "a change of a design not shown is ignored";
    emit openCase->caseFile->remoteSceneUpdated(shown);
    emit openCase->caseFile->remoteSceneUpdated(shown);
    EXPECT_TRUE(design->remoteReloadInProgress());
    EXPECT_EQ(design->loadsInFlight(), 0) << "a remote reload is not a counted load";
    settle();
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Remote scene changed, reloading")), 1)
        << "a second change while the first reload runs is ignored";
    EXPECT_EQ(shownStrokes().size(), templateTeeth + 1);
    EXPECT_EQ(design->currentSceneId(), shown);
    EXPECT_FALSE(design->guidesLayerActive()) << "the display is kept";
}

// A photo replaced on another device shows the shown design again on it, read from the store. An edit
// made while that read runs (the person was still drawing) belongs to the design on screen: it stays
// shown and stored, and is not replaced by the copy read before it.
TEST_F(VariationsTest, AnEditMadeWhileTheDesignIsShownAgainOnAPhotoReplacedElsewhereStays)
{
    openWithVariations(2);
    const QString shown = design->currentSceneId();
    auto slow = std::make_shared<HeldScenesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slow);
    const int before = storedStrokeCount(shown);
    slow->held = { QUuid::fromString(shown) };
    emit openCase->caseFile->photoReplacedElsewhere(0);
    WAIT_FOR(slow->waiting.size() == 1);
    editShownScene();
    slow->held.clear();
    slow->release();
    settle();

    EXPECT_EQ(design->currentSceneId(), shown);
    EXPECT_EQ(int(shownStrokes().size()), before + 1) << "the edit left the screen";
    // The next edit is saved with it.
    editShownScene();
    design->saveData();
    settle();
    EXPECT_EQ(storedStrokeCount(shown), before + 2) << "an edit was lost";
}

TEST_F(VariationsTest, AReloadForADesignNoLongerShownIsDropped)
{
    openWithVariations(2);
    const QString reloaded = design->currentSceneId();
    const LogRecorder log;
    emit openCase->caseFile->remoteSceneUpdated(reloaded);
    // The user moves to another design before the reload arrives.
    const QString other = ids().at(0);
    design->showScene(design->makeNewScene(), other);
    settle();
    EXPECT_EQ(design->currentSceneId(), other);
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Remote scene reload failed")), 0);
    EXPECT_TRUE(shownStrokes().isEmpty()) << "the new scene shown meanwhile stays";
}

TEST_F(VariationsTest, ARemoteVariationChangeWaitsForASwitch)
{
    openWithVariations(3);
    const QStringList all = ids();
    design->snapshotSelected(0);
    ASSERT_EQ(design->loadsInFlight(), 1);
    emit openCase->caseFile->remoteVariationsChanged();
    EXPECT_TRUE(design->remoteVariationsChangePending());
    EXPECT_EQ(design->loadsInFlight(), 1) << "no second switch starts meanwhile";
    settle();
    EXPECT_FALSE(design->remoteVariationsChangePending()) << "it ran once the switch had shown its design";
    EXPECT_EQ(design->currentSceneId(), all.at(0));

    // Another device made variation 2 active: the screen follows without writing the choice back.
    const LogRecorder log;
    openCase->caseFile->setActiveSceneId(all.at(2));
    emit openCase->caseFile->remoteVariationsChanged();
    settle();
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Remote variation change, switching to")), 1);
    EXPECT_EQ(design->currentSceneId(), all.at(2));
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 2);

    // A change naming the shown design only sets the index.
    openCase->caseFile->setCurrentVariationIndex(0);
    emit openCase->caseFile->remoteVariationsChanged();
    EXPECT_EQ(design->loadsInFlight(), 0);
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 2);

    // After the page started to leave, changes are ignored.
    design->viewWillDisappear();
    openCase->caseFile->setActiveSceneId(all.at(1));
    emit openCase->caseFile->remoteVariationsChanged();
    EXPECT_EQ(design->loadsInFlight(), 0);
    EXPECT_FALSE(design->remoteVariationsChangePending());
    EXPECT_EQ(design->currentSceneId(), all.at(2));
}

TEST_F(VariationsTest, ARemoteDeleteOfTheShownVariationShowsItsNeighbour)
{
    openWithVariations(3);
    const QStringList all = ids();
    ASSERT_EQ(design->currentSceneId(), all.at(2));
    // The other device deleted the shown variation; the list arrives without it.
    openCase->caseFile->deleteScene(all.at(2));
    emit openCase->caseFile->remoteVariationsChanged();
    settle();
    EXPECT_EQ(design->currentSceneId(), all.at(1));
    EXPECT_EQ(snapshots()->rowCount(), 2);
    EXPECT_EQ(openCase->caseFile->currentVariationIndex(), 1);
}

TEST_F(VariationsTest, AVariationThatCannotBeReadNowIsNeitherDeletedNorReplaced)
{
    openWithVariations(2);
    const QStringList all = ids();
    auto offline = std::make_shared<UnreachableScenesProvider>(caseFolder());
    offline->unreachable.insert(QUuid::fromString(all.at(0)));
    openCase->caseFile->setDataProvider(offline);

    const LogRecorder log;
    QSignalSpy created(design.get(), &LMDesignController::newSceneCreated);
    design->snapshotSelected(0);
    settle();
    EXPECT_EQ(ids(), all);
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(design->currentSceneId(), all.at(1)) << "the shown design stays";
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Variation load failed, not replacing it:")), 1);
    EXPECT_TRUE(documents->abortedOpenings.isEmpty());

    // The same for a switch that another device asked for.
    openCase->caseFile->setActiveSceneId(all.at(0));
    emit openCase->caseFile->remoteVariationsChanged();
    settle();
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Remote variation load failed, staying on")), 1);
    EXPECT_EQ(ids(), all);
    EXPECT_EQ(design->currentSceneId(), all.at(1));

    // Stored without data it is replaced by a new first design.
    openCase->caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(caseFolder()));
    LMLocalFileCaseDataProvider(caseFolder())
        .writeSceneData(QUuid::fromString(all.at(0)), QByteArray())
        .waitForFinished();
    design->snapshotSelected(0);
    settle();
    EXPECT_EQ(created.count(), 1);
    EXPECT_FALSE(ids().contains(all.at(0)));
    EXPECT_EQ(ids().size(), 2);
}

TEST_F(VariationsTest, FollowingAnotherDeviceWritesBackOnlyAnEditedDesign)
{
    openWithVariations(2);
    pick(0);
    const QStringList all = ids();
    auto slowDisk = std::make_shared<HeldWritesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slowDisk);
    slowDisk->hold();

    // Shown as it was read: another device's switch shows variation 1 without writing variation 0 back
    // (that device may have changed or deleted it meanwhile).
    openCase->caseFile->setActiveSceneId(all.at(1));
    emit openCase->caseFile->remoteVariationsChanged();
    settle();
    EXPECT_EQ(design->currentSceneId(), all.at(1));
    EXPECT_EQ(slowDisk->heldWrites(), 0);

    // Edited here: the edit is saved before the switch.
    const int stored = storedStrokeCount(all.at(1));
    editShownScene();
    openCase->caseFile->setActiveSceneId(all.at(0));
    emit openCase->caseFile->remoteVariationsChanged();
    WAIT_FOR(slowDisk->heldWrites() == 1);
    EXPECT_EQ(design->currentSceneId(), all.at(1)) << "the switch waits for the save";
    slowDisk->release();
    settle();
    EXPECT_EQ(design->currentSceneId(), all.at(0));
    EXPECT_EQ(storedStrokeCount(all.at(1)), stored + 1);
}
