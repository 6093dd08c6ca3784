// The six ways in which the design screen hands its design to the case and saves it.
#include "DesignTestSupport.h"
#include "EventLoopWait.h"

#include "LogRecorder.h"
#include "case/LMCaseFile.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "strokes/Stroke.h"
#include "input/MouseInputEvent.h"
#include "tools/ToolManager.h"
#include "platform/LMShutdownState.h"
#include "scene/Scene.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

using namespace DesignTest;

class DesignSavingTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        openDesignScreen();
        storeAll();
        baseStrokes = storedStrokeCount(design->currentSceneId());
        ASSERT_GT(baseStrokes, 0);
    }

    // Hands the shown design over and stores it and the case information.
    void storeAll()
    {
        design->flushSceneToCase();
        openCase->caseFile->save(true);
        waitForSaves();
        ASSERT_TRUE(openCase->caseFile->isClean());
        ASSERT_TRUE(shownScene()->undoStack()->isClean());
    }

    bool shownSceneClean() const { return shownScene()->undoStack()->isClean(); }

    int baseStrokes = 0;
};

TEST_F(DesignSavingTest, EachWayOfSavingHandsOverAndSavesWhatItShould)
{
    int followUps = 0;
    struct Way
    {
        const char *name;
        std::function<void()> run;
        // What happens with a dirty design, while editable and while read-only.
        bool handsOver;
        bool handsOverReadOnly;
        bool saves;
        bool savesReadOnly;
        bool onlyWhenDirty;
    };
    const std::vector<Way> ways {
        { "saveCurrentScene", [&] { design->saveCurrentScene([&] { ++followUps; }); }, true, true, true, true, false },
        { "saveData", [&] { design->saveData(); }, true, true, true, true, false },
        { "flushSceneToCase", [&] { design->flushSceneToCase(); }, true, false, false, false, false },
        { "saveActiveScene", [&] { design->saveActiveScene(); }, true, false, true, true, false },
        { "lightWeigthSave", [&] { design->lightWeigthSave(); }, true, false, true, false, true },
        { "forceSave", [&] { design->forceSave(); }, true, false, true, false, false },
    };
    for (const Way &way : ways) {
        for (const bool dirty : { false, true }) {
            for (const bool readOnly : { false, true }) {
                SCOPED_TRACE(std::string(way.name) + (dirty ? " dirty" : " clean") + (readOnly ? " read-only" : ""));
                design->setReadOnly(readOnly);
                if (dirty)
                    editShownScene();
                // Changed case information makes every save that runs write and say so.
                openCase->caseFile->setCaseMetaDirty();
                QSignalSpy saved(openCase->caseFile.get(), &LMCaseFile::caseSavedSuccessfully);
                followUps = 0;
                way.run();
                waitForSaves();
                QCoreApplication::processEvents();

                const bool runs = dirty || !way.onlyWhenDirty;
                EXPECT_EQ(saved.count() > 0, runs && (readOnly ? way.savesReadOnly : way.saves));
                if (std::string(way.name) == "saveCurrentScene") {
                    EXPECT_EQ(followUps, 1);
                }
                if (std::string(way.name) == "lightWeigthSave" && dirty && !readOnly) {
                    EXPECT_TRUE(shownSceneClean());
                }

                // What was handed over reaches the store with the next forced save; what was not never does.
                openCase->caseFile->save(true);
                waitForSaves();
                const bool handedOver = runs && (readOnly ? way.handsOverReadOnly : way.handsOver);
                EXPECT_EQ(storedStrokeCount(design->currentSceneId()), baseStrokes + (dirty && handedOver ? 1 : 0));

                design->setReadOnly(false);
                if (dirty)
                    shownScene()->undoStack()->undo();
                storeAll();
            }
        }
    }
}

TEST_F(DesignSavingTest, AnIdleSaveOfACleanDesignOrDuringASaveStartsNoSave)
{
    QSignalSpy saved(openCase->caseFile.get(), &LMCaseFile::caseSavedSuccessfully);
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 0);

    // One edit: saved once; a second idle save finds the design clean.
    editShownScene();
    design->lightWeigthSave();
    waitForSaves();
    QTRY_VERIFY_WITH_TIMEOUT(shownSceneClean(), 10000);
    EXPECT_EQ(saved.count(), 1);
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 1);

    // While the case saves, an idle save skips its turn.
    editShownScene();
    openCase->caseFile->setCaseMetaDirty();
    openCase->caseFile->save(false);
    ASSERT_TRUE(openCase->caseFile->isSavingInProgress());
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 2) << "only the case's own save ran";
}

TEST_F(DesignSavingTest, AnIdleSaveWritesAHandleDragThatLeftNoUndoStep)
{
    // A handle of a stroke that names none of its points: its drag moves the handle, which the design
    // stores with the stroke, and leaves no undo step, as a handle kind without its own step would.
    const std::shared_ptr<LibVellox::Scene> scene = shownScene();
    std::shared_ptr<LibVellox::Stroke> stroke;
    auto handle = std::make_shared<LibVellox::ControlPointVersioned>(-1);
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        for (const auto &child : scene->activeContentLayer()->activeDesignLayer()->children()) {
            if ((stroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child)))
                break;
        }
        ASSERT_TRUE(stroke);
        stroke->addChild(handle);
        handle->setPosition(Vector2(100.0f, 100.0f));
    }
    const auto mouse = [&](int kind, const Vector2 &at) {
        LibVellox::MouseInputData data;
        data.kind = kind;
        data.button = 1;
        data.position = at;
        data.drawContext = item->viewDrawContext();
        return handle->handleMouseInputEvent(std::make_shared<LibVellox::MouseInputEvent>(data), item->toolManager());
    };
    const Vector2 before = handle->position();
    ASSERT_TRUE(mouse(LibVellox::InputKind::Press, Vector2(100.0f, 100.0f)));
    ASSERT_TRUE(mouse(LibVellox::InputKind::Move, Vector2(140.0f, 100.0f)));
    ASSERT_TRUE(mouse(LibVellox::InputKind::Release, Vector2(140.0f, 100.0f)));
    const Vector2 moved = handle->position();
    ASSERT_GT(std::abs(moved.x - before.x), 1.0f);
    ASSERT_TRUE(shownSceneClean()) << "the drag left an undo step: the fixture shows nothing";

    QSignalSpy saved(openCase->caseFile.get(), &LMCaseFile::caseSavedSuccessfully);
    LogRecorder log;
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 1);
    // The idle save's own ending, which notes what it held, runs once the save has finished.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.countContaining(QStringLiteral("lmx"), QStringLiteral("Lightweight Save: active scene saved")) == 1, 10000);
    // What the case holds now is the moved handle.
    const auto expectStoredHandleAt = [&](float x) {
        QFuture<LibVellox::SynchronizingScene> reading = openCase->caseFile->getScene(design->currentSceneId());
        ASSERT_TRUE(lmtest::waitFor([&] { return reading.isFinished(); }, 20000) && reading.resultCount() == 1);
        const LibVellox::SynchronizingScene stored = reading.result();
        const SceneLock lock(stored);
        bool found = false;
        for (const auto &child : lock.scene()->activeContentLayer()->activeDesignLayer()->children()) {
            const auto storedStroke = std::dynamic_pointer_cast<LibVellox::Stroke>(child);
            if (storedStroke && storedStroke->id() == stroke->id()) {
                for (const auto &grandChild : storedStroke->children()) {
                    const auto storedHandle = std::dynamic_pointer_cast<LibVellox::ControlPointVersioned>(grandChild);
                    if (storedHandle && storedHandle->userData == -1) {
                        found = true;
                        EXPECT_NEAR(storedHandle->position().x, x, 1e-3f);
                    }
                }
            }
        }
        EXPECT_TRUE(found);
    };
    expectStoredHandleAt(moved.x);
    // Saved once: the next idle save finds nothing new.
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 1);

    // An idle save the case refuses (it turned read-only) writes nothing and leaves the next drag to the
    // next idle save.
    ASSERT_TRUE(mouse(LibVellox::InputKind::Press, Vector2(140.0f, 100.0f)));
    ASSERT_TRUE(mouse(LibVellox::InputKind::Move, Vector2(170.0f, 100.0f)));
    ASSERT_TRUE(mouse(LibVellox::InputKind::Release, Vector2(170.0f, 100.0f)));
    const Vector2 movedAgain = handle->position();
    ASSERT_GT(movedAgain.x - moved.x, 1.0f);
    openCase->caseFile->setReadOnly(true);
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 1);
    openCase->caseFile->setReadOnly(false);
    design->lightWeigthSave();
    waitForSaves();
    EXPECT_EQ(saved.count(), 2);
    expectStoredHandleAt(movedAgain.x);
}

TEST_F(DesignSavingTest, AnEditDuringASlowIdleSaveStaysUnsaved)
{
    auto slowDisk = std::make_shared<HeldWritesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slowDisk);
    editShownScene();
    slowDisk->hold();
    const LogRecorder log;
    design->lightWeigthSave();
    QTRY_COMPARE_WITH_TIMEOUT(slowDisk->heldWrites(), 1, 10000);

    // The user goes on drawing while the design is written.
    editShownScene();
    slowDisk->release();
    QTRY_COMPARE_WITH_TIMEOUT(
        log.countContaining(lmx, QStringLiteral("Lightweight Save: active scene saved")), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        log.countContaining(lmx, QStringLiteral("Lightweight Save: edits made while saving stay unsaved")), 1, 10000);
    EXPECT_FALSE(shownSceneClean());
    EXPECT_EQ(storedStrokeCount(design->currentSceneId()), baseStrokes + 1);

    // The next idle save writes the second edit.
    design->lightWeigthSave();
    waitForSaves();
    QTRY_VERIFY_WITH_TIMEOUT(shownSceneClean(), 10000);
    EXPECT_EQ(storedStrokeCount(design->currentSceneId()), baseStrokes + 2);
}

TEST_F(DesignSavingTest, TheFollowUpOfASaveRunsWhenItCanAndTheFailureHandlerWhenItCannot)
{
    int followUps = 0;
    int failures = 0;
    const auto followUp = [&] { ++followUps; };
    const auto failure = [&] { ++failures; };

    // A save that runs: the follow-up comes once it has finished.
    design->saveCurrentScene(followUp, failure);
    QTRY_COMPARE_WITH_TIMEOUT(followUps, 1, 10000);
    waitForSaves();

    // While a remote reload runs nothing is handed over or saved, and the follow-up runs at once.
    design->setRemoteReloadInProgress(true);
    editShownScene();
    openCase->caseFile->setCaseMetaDirty();
    QSignalSpy saved(openCase->caseFile.get(), &LMCaseFile::caseSavedSuccessfully);
    design->saveCurrentScene(followUp, failure);
    EXPECT_EQ(followUps, 2);
    design->saveActiveScene();
    design->lightWeigthSave();
    design->flushSceneToCase();
    waitForSaves();
    EXPECT_EQ(saved.count(), 0);
    design->setRemoteReloadInProgress(false);

    // A save that is cancelled (its case went while it wrote) is logged and ends in the failure handler.
    auto slowDisk = std::make_shared<HeldWritesProvider>(caseFolder());
    openCase->caseFile->setDataProvider(slowDisk);
    slowDisk->hold();
    const LogRecorder log;
    design->saveCurrentScene(followUp, failure);
    QTRY_COMPARE_WITH_TIMEOUT(slowDisk->heldWrites(), 1, 10000);
    appHost.documents->setActiveCaseFile(nullptr);
    openCase->caseFile.reset();
    slowDisk->release();
    QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 10000);
    EXPECT_EQ(followUps, 2);
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Saving the design was cancelled")), 1);

    // Without a case the follow-up runs at once.
    design->saveCurrentScene(followUp, failure);
    EXPECT_EQ(followUps, 3);
}

TEST_F(DesignSavingTest, NothingIsSavedOnLeavingDuringShutdown)
{
    editShownScene();
    openCase->caseFile->setCaseMetaDirty();
    QSignalSpy saved(openCase->caseFile.get(), &LMCaseFile::caseSavedSuccessfully);
    LMShutdownState::flag().store(true);
    design->saveActiveScene();
    LMShutdownState::flag().store(false);
    waitForSaves();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(storedStrokeCount(design->currentSceneId()), baseStrokes);
}
