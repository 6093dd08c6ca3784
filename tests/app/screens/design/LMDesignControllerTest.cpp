// The design screen's controller in a real view: its lifecycle and wiring, the first design of a case
// without designs, and the loading and binding of a case's stored design.
#include "DesignTestSupport.h"

#include "LogRecorder.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenTools.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QFile>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// The number of tooth outlines of a built-in template.
int templateToothCount(const QString &resource)
{
    // A resource that cannot be opened gives -1, which no stroke count can equal, so the caller's
    // comparison fails instead of passing on an empty result.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The parser also takes a bounding box, but the tests need just the number of outlines it
    // returns.
    BoundingBox box;
    return int(SVGTemplateParser().parse(QString::fromUtf8(file.readAll()), box).size());
}

// The two outlines have no point in common, so one point of either is enough to tell which of them
// a mask was started from.
const QList<QPoint> innerLips { { -30, 40 }, { 0, 35 }, { 30, 40 }, { 0, 50 } };
const QList<QPoint> outerLips { { -50, 40 }, { 0, 25 }, { 50, 40 }, { 0, 65 } };

} // namespace

// Adds storing and reopening to the shared view fixture. A reload test opens the screen, stores
// the design, calls reopenDesignScreen() and then drives viewWillAppear() and the load itself, so
// it can change the case or attach spies in between.
class DesignScreenTest : public DesignViewTest
{
protected:
    // Stores the shown design in the case folder and waits for the write.
    void storeShownDesign()
    {
        // saveData() may return before the data is written, so the wait has to come before the
        // check. The assertion leaves just this helper when it fails, not the calling test: the
        // failure is reported, but the test goes on.
        design->saveData();
        waitForSaves();
        ASSERT_TRUE(openCase->caseFile->isClean());
    }

    // A fresh design screen (controller and render item) on the same case, as when the case is opened
    // again.
    void reopenDesignScreen()
    {
        // Leaving the screen saves the design, so that write must be finished before the
        // controller is destroyed. It also means that a test which alters the stored files has to
        // do so after this helper, or the save could overwrite the change.
        design->viewWillDisappear();
        waitForSaves();
        // The controller goes before the item it was given, so it never holds a pointer to a
        // deleted item. The new pair is built the other way round, item first.
        design.reset();
        delete item;
        item = makeItem();
        design = std::make_unique<TestDesignController>();
        // Wiring is as far as this goes: no lifecycle call is made and no load is started.
        design->setAppController(QVariant::fromValue<QObject *>(&appHost));
        design->setRenderItem(QVariant::fromValue<QObject *>(item));
    }
};

TEST_F(DesignScreenTest, ACaseWithoutDesignsGetsItsFirstDesignWithHiddenTeeth)
{
    // Both spies are attached before the screen opens, because the new design is created during
    // the opening and its signal would otherwise be missed.
    QSignalSpy created(design.get(), &LMDesignController::newSceneCreated);
    QSignalSpy shown(design.get(), &LMViewControllerBase::importedStrokesReady);
    openDesignScreen();

    const std::shared_ptr<LMCaseFile> &caseFile = openCase->caseFile;
    EXPECT_EQ(caseFile->sceneNames(), QStringList { QStringLiteral("unnamed design") });
    ASSERT_EQ(caseFile->sceneIds().size(), 1);
    EXPECT_EQ(design->currentSceneId(), caseFile->sceneIds().front());
    EXPECT_EQ(caseFile->activeSceneId(), design->currentSceneId());
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(design->loadsInFlight(), 0);

    // The default template's teeth, added as one undo step and hidden until they are ready.
    const QList<std::shared_ptr<Stroke>> teeth = shownStrokes();
    // The expected number is parsed from the same template resource instead of being written down
    // here, so a redrawn template does not break the test.
    EXPECT_EQ(teeth.size(), templateToothCount(QStringLiteral(":/SmileTemplates/Anteriores/F01/template.svg")));
    // Two empty results would satisfy the comparison above, and the loop below would then check
    // nothing.
    ASSERT_FALSE(teeth.isEmpty());
    for (const std::shared_ptr<Stroke> &tooth : teeth) {
        EXPECT_FALSE(tooth->isActive()) << tooth->toothTag().toStdString();
        EXPECT_FALSE(tooth->toothTag().isEmpty());
    }
    EXPECT_EQ(shownScene()->undoStack()->count(), 1);
    EXPECT_EQ(QString::fromStdWString(shownScene()->undoStack()->text(0)), QStringLiteral("Import Template"));
    EXPECT_EQ(shown.count(), 0);

    // wait() reacts to a new emission, not to one already recorded. The count of 0 just before
    // shows that the signal is still to come, and therefore that the teeth were inspected in their
    // hidden state.
    ASSERT_TRUE(shown.wait(5000));
    for (const std::shared_ptr<Stroke> &tooth : shownStrokes())
        EXPECT_TRUE(tooth->isActive()) << tooth->toothTag().toStdString();
    const QImage frame = grab();
    EXPECT_TRUE(ScreenTest::saveScreenshot(frame, QStringLiteral("DesignScreen_FirstDesign")));

    // The design is stored with its teeth by the next save.
    storeShownDesign();
    EXPECT_EQ(storedStrokeCount(design->currentSceneId()), teeth.size());
}

TEST_F(DesignScreenTest, TheCaseDesignIsLoadedAndShown)
{
    openDesignScreen();
    const QString firstId = design->currentSceneId();
    // The edit makes the stored design differ from a fresh first design, so the stroke count
    // compared after each reload tells the loaded design from a newly created one.
    editShownScene();
    const int strokes = shownStrokes().size();
    storeShownDesign();

    struct Case
    {
        const char *name;
        QString activeSceneId;
    };
    // Both rows end at the same design, since the case has just one: the first finds it by its id,
    // the second by falling back to the head of the list.
    const std::vector<Case> cases {
        { "the active design", firstId },
        // An active id the list does not have: the first design.
        { "an unlisted active design", QStringLiteral("{00000000-0000-0000-0000-000000000001}") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopenDesignScreen();
        // The active id has to be in place before initSceneContent() picks the design to read, and
        // it is set after the reopening so that closing the old screen comes first.
        openCase->caseFile->setActiveSceneId(c.activeSceneId);
        QSignalSpy simulationChanged(design.get(), &LMViewControllerBase::hasSimulationLayerChanged);
        design->viewWillAppear();
        design->initSceneContent();
        // The load is asynchronous: directly after the call it is counted as running and the
        // design is not shown yet.
        EXPECT_EQ(design->loadsInFlight(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(design->currentSceneId(), firstId, 10000);
        // The counter is checked without a further wait, so the load must already be counted off
        // by the time the event loop hands control back with the id set.
        EXPECT_EQ(design->loadsInFlight(), 0);
        EXPECT_GE(simulationChanged.count(), 1);
        EXPECT_EQ(shownStrokes().size(), strokes);
        EXPECT_EQ(openCase->caseFile->sceneIds(), QStringList { firstId });
        // For the unlisted id this shows that the case file is corrected: the id of the design
        // really shown replaces the one set above.
        EXPECT_EQ(openCase->caseFile->activeSceneId(), firstId);
        design->viewDidAppear();
    }
}

TEST_F(DesignScreenTest, OnlyTheFirstLoadFitsTheDesignToTheView)
{
    openDesignScreen();
    storeShownDesign();
    const QString sceneId = design->currentSceneId();
    // Both entry points load the same stored design. They differ in what happens to the zoom,
    // which initSceneContent() fits to the view and updateSceneContent() leaves as the user had
    // it.
    for (const bool first : { false, true }) {
        SCOPED_TRACE(first ? "initSceneContent" : "updateSceneContent");
        reopenDesignScreen();
        design->viewWillAppear();
        // A zoom of 3 is set before the load starts and serves as a marker: a fit moves it by more
        // than 0.01, while a plain update has to keep it within 0.0001.
        item->zoomAbsolute(3.0f, false);
        if (first)
            design->initSceneContent();
        else
            design->updateSceneContent();
        QTRY_COMPARE_WITH_TIMEOUT(design->currentSceneId(), sceneId, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(design->loadsInFlight(), 0, 10000);
        // A frame is drawn before the zoom is read, so that a fit carried out with the frame is
        // included in the result.
        grab();
        if (first)
            EXPECT_GT(std::abs(item->zoomValue() - 3.0f), 0.01f);
        else
            EXPECT_NEAR(item->zoomValue(), 3.0f, 1e-4f);
    }
}

TEST_F(DesignScreenTest, ADesignShownByARemoteReloadIsNotRecordedAsThisDevicesChoice)
{
    openDesignScreen();
    const QString firstId = design->currentSceneId();
    // The flag is raised just around showScene(). The shown id changes to the new one, while the
    // active id recorded in the case file has to stay at the first design.
    design->setRemoteReloadInProgress(true);
    design->showScene(design->makeNewScene(), QStringLiteral("{00000000-0000-0000-0000-0000000000aa}"));
    design->setRemoteReloadInProgress(false);
    EXPECT_EQ(design->currentSceneId(), QStringLiteral("{00000000-0000-0000-0000-0000000000aa}"));
    EXPECT_EQ(openCase->caseFile->activeSceneId(), firstId);
}

TEST_F(DesignScreenTest, AReopenedDesignShowsItsTeethAsSavedUnderALinkedGuide)
{
    // The first design's template teeth, fitted into the guide's sections, and beside them a tooth drawn
    // by hand and named, away from its section: the guide is linked to the teeth all along.
    openDesignScreen();
    // The spy can be attached after the opening because the teeth become ready later, through the
    // event loop. Waiting for it ensures that the template teeth are active before the edit.
    QSignalSpy shown(design.get(), &LMViewControllerBase::importedStrokesReady);
    ASSERT_TRUE(shown.wait(5000));
    editShownScene();
    {
        // Strokes are read and changed under the scene lock. The block ends the lock before the
        // waits and the frame grabs that follow, and an early return from the assertion releases
        // it too.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        QList<std::shared_ptr<Stroke>> untagged;
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes()) {
            if (stroke->toothTag().isEmpty())
                untagged << stroke;
        }
        // The template teeth all carry a tag, so the single untagged stroke must be the one added
        // by the edit.
        ASSERT_EQ(untagged.size(), 1);
        untagged.front()->setToothTag(QStringLiteral("16"));
    }
    // The guide is looked up at each call, because reopening replaces the layer and a kept pointer
    // would show the old guide. The lambda takes no lock itself, so its callers hold one.
    const auto guideOfShownLayer = [&] {
        return std::dynamic_pointer_cast<ProportionGuide>(
            shownLayer()->guidesLayer()->guideByKey(GuidesLayer::proportionGuideKey));
    };
    // Writes the closed outlines as text, one per line, as the tag and the points in scene
    // coordinates. A square named 16 around the origin reads "16:-10,-10 10,-10 10,10 -10,10".
    // Comparing two such texts finds a tooth that moved, changed shape or lost its name.
    const auto teethAsShown = [&] {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        QStringList teeth;
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes()) {
            if (!stroke->m_path.isClosed())
                continue;
            QStringList points;
            // Exactly: nine significant digits tell every float apart.
            for (const Vector2 &point : stroke->m_path) {
                // Points are compared where they appear in the scene, so a tooth moved by its
                // transform alone, with its path untouched, still counts as moved.
                const Vector2 placed = stroke->mapToScene(point);
                points << QString::number(placed.x, 'g', 9) + QLatin1Char(',') + QString::number(placed.y, 'g', 9);
            }
            teeth << stroke->toothTag() + QLatin1Char(':') + points.join(QLatin1Char(' '));
        }
        // Sorting makes the text independent of the order of the strokes in the layer, which is no
        // part of what is compared.
        teeth.sort();
        return teeth.join(QLatin1Char('\n')).toStdString();
    };
    // A missing guide counts as not laid out, so the wait continues until there is a guide and it
    // has no update pending. This is also why the later code can use the guide without a null
    // check.
    const auto laidOut = [&] {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<ProportionGuide> guide = guideOfShownLayer();
        return guide && !guide->needsUpdate();
    };
    // The snapshot must wait for the guide to settle. A layout still pending could move the teeth
    // afterwards, and the text would not match what gets saved.
    WAIT_FOR(laidOut());
    grab();
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // Without the link the guide would not touch the teeth, and the comparison after reopening
        // would hold without proving anything.
        ASSERT_TRUE(guideOfShownLayer()->isLinkedToStrokes());
    }
    const std::string saved = teethAsShown();
    // Makes sure that the hand-drawn tooth is part of the snapshot. If it were left out, the last
    // check of this test would pass without looking at it.
    ASSERT_NE(saved.find("16:"), std::string::npos);
    const QString sceneId = design->currentSceneId();
    storeShownDesign();

    reopenDesignScreen();
    design->viewWillAppear();
    design->initSceneContent();
    QTRY_COMPARE_WITH_TIMEOUT(design->currentSceneId(), sceneId, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(design->loadsInFlight(), 0, 10000);
    design->viewDidAppear();
    // The reopened guide lays itself out at its first frames; the teeth stay exactly where they were saved.
    WAIT_FOR(laidOut());
    grab();
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        EXPECT_TRUE(guideOfShownLayer()->isLinkedToStrokes());
    }
    EXPECT_EQ(teethAsShown(), saved);

    // A change of the reopened guide carries the named teeth along, the hand-drawn one into its section.
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<ProportionGuide> guide = guideOfShownLayer();
        // The new width is relative to the current one, so it differs from it whatever the guide
        // measured: a width of 20 becomes 22.
        guide->setCentralWidth(guide->centralWidth() * 1.1f);
    }
    // The guide is laid out along with a frame, so one is requested here, after the lock is
    // released, for the wait below to end.
    item->requestVelloxFrame();
    WAIT_FOR(laidOut());
    grab();
    const std::string followed = teethAsShown();
    EXPECT_NE(followed, saved);
    // The text differs from the saved one as soon as a single template tooth moves. This check
    // asks for the hand-drawn tooth itself to have left the place where it was drawn.
    EXPECT_EQ(followed.find("16:-10,-10 10,-10 10,10 -10,10"), std::string::npos) << followed;
}

TEST_F(DesignScreenTest, ADegenerateCaseScaleLeavesTheDesignsScaleAlone)
{
    // The default is read from a fresh scene, so the test follows the engine if its default
    // changes.
    const float defaultScale = LibVellox::Scene().contentScaleFactor();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char *name;
        QLineF line;
        float distMM;
        float expected;
    };
    // The scale is the distance in millimetres divided by the length of the line. From (0,0) to
    // (30,40) the length is 50, so 10 mm give 10 / 50 = 0.2. Coincident points would divide by 0,
    // no distance would give a scale of 0, and NaN would spread into the result, so those three
    // keep the default.
    const std::vector<Case> cases {
        { "coincident points", QLineF(4, 4, 4, 4), 10.0f, defaultScale },
        { "no distance", QLineF(0, 0, 30, 40), 0.0f, defaultScale },
        { "a distance that is no number", QLineF(0, 0, 30, 40), nan, defaultScale },
        { "a measured line", QLineF(0, 0, 30, 40), 10.0f, 0.2f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openCase->caseFile->calibrationInfo()->setScaleMeasure(ScaleCalibrationMeasure { c.line, c.distMM }, 0);
        const SynchronizingScene made = design->makeNewScene();
        EXPECT_FLOAT_EQ(made.get()->contentScaleFactor(), c.expected) << "a new scene";
        // The scene already has the case's scale from makeNewScene(). Setting it back to the
        // default means that the 0.2 expected below can come from showScene() alone.
        made.get()->setContentScaleFactor(defaultScale);
        design->showScene(made, QStringLiteral("{00000000-0000-0000-0000-0000000000bb}"));
        EXPECT_FLOAT_EQ(shownScene()->contentScaleFactor(), c.expected) << "a shown scene";
        // The calibration tool is checked as well, because an infinite or NaN scale there would
        // carry over into later measurements.
        EXPECT_TRUE(std::isfinite(LMScreenTools::calibrationTool(item->toolManager())->calibrationScale()));
    }
}

TEST_F(DesignScreenTest, ADesignThatCannotBeReadIsNeverReplaced)
{
    openDesignScreen();
    const QString sceneId = design->currentSceneId();
    storeShownDesign();
    // Writing through a provider of its own lets the test alter the stored data behind the
    // controller's back.
    LMLocalFileCaseDataProvider folder(caseFolder());

    struct Case
    {
        const char *name;
        std::function<void()> damage;
        const char *logged;
    };
    // The first payload is read but fails at decoding, the second fails at the reading itself.
    // Each path logs its own message, which shows that the intended one was taken. Both lambdas
    // wait for their file operation, so the damage is complete before the load begins.
    const std::vector<Case> cases {
        { "a payload that does not decode",
            [&] { folder.writeSceneData(QUuid::fromString(sceneId), QByteArray("not a design")).waitForFinished(); },
            "TEMP: scene deserialize failed, not creating a replacement scene" },
        { "a payload that cannot be read",
            [&] { folder.deleteSceneData(QUuid::fromString(sceneId)).waitForFinished(); },
            "Scene load failed, not creating a replacement scene" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An abandoned opening leaves no case open: each case opens it again.
        documents->setActiveCaseFile(openCase->caseFile);
        reopenDesignScreen();
        // The damage comes after the reopening, since leaving the old screen may still save and
        // would repair the file.
        c.damage();
        documents->abortedOpenings.clear();
        QSignalSpy simulationChanged(design.get(), &LMViewControllerBase::hasSimulationLayerChanged);
        QSignalSpy created(design.get(), &LMDesignController::newSceneCreated);
        // The recorder starts after the reopening and the damage, so the count of exactly one
        // message covers the load alone.
        const LogRecorder log;
        design->viewWillAppear();
        design->initSceneContent();
        // The end of the load is seen by the counter, because the current id stays empty when
        // nothing gets shown.
        QTRY_COMPARE_WITH_TIMEOUT(design->loadsInFlight(), 0, 10000);
        EXPECT_EQ(log.countContaining(lmx, QString::fromLatin1(c.logged)), 1);
        // The document controller abandons the opening of the case, with the reason.
        ASSERT_EQ(documents->abortedOpenings.size(), 1);
        EXPECT_FALSE(documents->abortedOpenings.front().isEmpty());
        // The document controller lets go of the case, but the fixture's own pointer keeps the
        // file object alive, so its lists can still be read below.
        EXPECT_EQ(documents->activeCaseFile(), nullptr);
        // Nothing shown, nothing created, the case's list as it was; no zoom or signal of a shown design.
        EXPECT_TRUE(design->currentSceneId().isEmpty());
        EXPECT_EQ(created.count(), 0);
        EXPECT_EQ(simulationChanged.count(), 0);
        EXPECT_EQ(openCase->caseFile->sceneIds(), QStringList { sceneId });
        EXPECT_EQ(openCase->caseFile->sceneNames(), QStringList { QStringLiteral("unnamed design") });
        EXPECT_TRUE(shownStrokes().isEmpty()) << "the view shows no design";
    }
}

TEST_F(DesignScreenTest, ADesignStoredWithoutDataIsReplacedByAFirstDesign)
{
    openDesignScreen();
    const QString emptyId = design->currentSceneId();
    storeShownDesign();
    reopenDesignScreen();
    // An empty payload is written successfully, which sets this case apart from a missing or
    // undecodable one: there is no work to lose, so a new design may take its place.
    LMLocalFileCaseDataProvider(caseFolder())
        .writeSceneData(QUuid::fromString(emptyId), QByteArray())
        .waitForFinished();

    QSignalSpy created(design.get(), &LMDesignController::newSceneCreated);
    design->viewWillAppear();
    design->initSceneContent();
    QTRY_COMPARE_WITH_TIMEOUT(design->loadsInFlight(), 0, 10000);
    EXPECT_EQ(created.count(), 1);
    // One entry with a different id means that the empty design was replaced in the list, not kept
    // beside the new one.
    ASSERT_EQ(openCase->caseFile->sceneIds().size(), 1);
    EXPECT_NE(openCase->caseFile->sceneIds().front(), emptyId);
    EXPECT_EQ(design->currentSceneId(), openCase->caseFile->sceneIds().front());
}

TEST_F(DesignScreenTest, ALoadThatEndsAfterTheCaseClosedShowsNothing)
{
    openDesignScreen();
    storeShownDesign();
    reopenDesignScreen();
    design->viewWillAppear();
    design->initSceneContent();
    // The test has a point just while the load is still running, so it stops here if the load has
    // already ended.
    ASSERT_EQ(design->loadsInFlight(), 1);
    // The case goes while its design is read.
    appHost.documents->setActiveCaseFile(nullptr);
    // The test's own pointer is dropped along with the active case, so the end of the load cannot
    // find the case through either of them.
    openCase->caseFile.reset();
    // The load must be counted off even though its result is discarded, otherwise the counter
    // would stay at 1.
    QTRY_COMPARE_WITH_TIMEOUT(design->loadsInFlight(), 0, 10000);
    EXPECT_TRUE(design->currentSceneId().isEmpty());
    EXPECT_TRUE(shownStrokes().isEmpty()) << "the view shows no design";
}

TEST_F(DesignScreenTest, ALoadCountedTwiceEndsOnceEach)
{
    // One load is counted and two ends are reported: the counter goes from 0 to 1, back to 0, and
    // the second end leaves it there.
    design->countLoad();
    design->finishSceneLoad();
    design->finishSceneLoad();
    EXPECT_EQ(design->loadsInFlight(), 0) << "the counter never goes below 0";
}

TEST_F(DesignScreenTest, TheScaleCalibrationToolTakesTheCaseScale)
{
    const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(item->toolManager());
    ASSERT_TRUE(tool);
    struct Case
    {
        const char *name;
        QLineF line;
        float distMM;
        bool calibrated;
        bool applied;
        int mode;
        float scale;
    };
    // The scale is millimetres per unit of line length: 10 / 50 = 0.2 for the line to (30,40), and
    // 10 / 400 = 0.025 for the one from -200 to 200. An uncalibrated case still passes on its
    // scale but leaves the mode at 0. In the last row the flag is set, yet without a usable length
    // neither the mode nor the scale changes.
    const std::vector<Case> cases {
        { "calibrated", QLineF(0, 0, 30, 40), 10.0f, true, true, 1, 0.2f },
        { "uncalibrated", QLineF(-200, 0, 200, 0), 10.0f, false, true, 0, 0.025f },
        // A measure without length gives no scale: the tool keeps what it had.
        { "coincident points", QLineF(5, 5, 5, 5), 10.0f, true, false, 0, 7.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tool is shared by the rows, so both values are reset for each. No row expects 7
        // unless the tool is left alone, which makes it a clear marker.
        tool->setCalibrationScale(7.0);
        tool->setMode(0);
        const std::shared_ptr<LMCaseCalibrationInfo> calibration = openCase->caseFile->calibrationInfo();
        calibration->setScaleMeasure(ScaleCalibrationMeasure { c.line, c.distMM }, 0);
        calibration->setIsCalibrationSet(c.calibrated);
        // viewDidAppear() is the step that hands the case's measure to the tool, so the
        // calibration has to be complete before it.
        design->viewDidAppear();
        EXPECT_EQ(tool->mode(), c.mode);
        EXPECT_NEAR(tool->calibrationScale(), c.scale, 1e-6f);
    }
}

TEST_F(DesignScreenTest, TheLipMaskStartsFromTheMouthOfTheLandmarks)
{
    struct Case
    {
        const char *name;
        QMap<int, FaceData::Feature> features;
        QList<QPoint> outline; // empty: the tool's own outline around the teeth
    };
    // The rows give the order of preference. Feature 8 holds the inner lips and wins when both are
    // present, feature 7 with the outer lips is next, and a face with neither leaves the choice to
    // the tool.
    const std::vector<Case> cases {
        { "inner lips", { { 7, faceFeature(7, outerLips) }, { 8, faceFeature(8, innerLips) } }, innerLips },
        { "outer lips only", { { 7, faceFeature(7, outerLips) } }, outerLips },
        { "no mouth", { { 5, faceFeature(5, { { -40, -40 }, { -30, -40 } }) } }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaceData face;
        face.setFeatures(c.features);
        design->featureDetectorController()->setFaceData(face);
        design->viewDidAppear();
        // Each row gets a new design, so no mask of the row before is left for the tool to start
        // from. The face data is set earlier because the outline is taken from it when the editing
        // begins.
        design->createFirstScene();
        design->setLipMaskMode(LMViewControllerBase::LipMaskEditing);
        design->setLipMaskMode(LMViewControllerBase::LipMaskOn);
        // The tool smooths the outline it starts from, through its points.
        const Path<Vector2> mask = shownLayer()->lipMaskLayer()->maskPath();
        // Smoothing adds points between the given ones, so the mask is not compared as a whole.
        // Each landmark point just has to occur in it, within a thousandth of a unit.
        const auto passesThrough = [&](const QPoint &point) {
            const Vector2 wanted(float(point.x()), float(point.y()));
            return std::any_of(
                mask.begin(), mask.end(), [&](const Vector2 &p) { return Vector2::distance(p, wanted) < 1e-3f; });
        };
        ASSERT_GT(mask.size(), 0u);
        for (const QPoint &point : c.outline)
            EXPECT_TRUE(passesThrough(point)) << point.x() << ", " << point.y();
        // With no mouth there is no outline to compare with. The mask must exist, as asserted
        // above, and must not pass through the first point of either lip outline.
        if (c.outline.isEmpty()) {
            EXPECT_FALSE(passesThrough(innerLips.front()));
            EXPECT_FALSE(passesThrough(outerLips.front()));
        }
    }
}

TEST_F(DesignScreenTest, ACarriedLipOutlineIsAppliedOnceToTheNewDesign)
{
    openDesignScreen();
    Path<Vector2> carried;
    for (const Vector2 &point : { Vector2(-40, 30), Vector2(0, 20), Vector2(40, 30), Vector2(0, 60) })
        carried.addPoint(point);
    carried.setClosed(true);
    // The outline is handed over before the next design is created, since createFirstScene() is
    // what applies it.
    design->setCarriedLipPath(carried);
    design->createFirstScene();

    const std::shared_ptr<ContentLayer> layer = shownLayer();
    EXPECT_TRUE(layer->lipMaskLayer()->maskPath() == carried) << "the mask takes the outline as it came";
    const std::shared_ptr<Sprite> photo = layer->primaryPhoto();
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->pathFills().size(), 1u);
    // The same outline ends up in two forms: the mask keeps the four points unchanged, while the
    // fill of the photo has more than four after smoothing.
    EXPECT_GT(photo->pathFills().front()->path.size(), carried.size()) << "the photo's fill is smoothed";
    // Applying the outline also clears it, so a design created later does not receive it again.
    EXPECT_TRUE(design->carriedLipPath().isEmpty());
}

TEST_F(DesignScreenTest, TheLifecycleFollowsThePage)
{
    QSignalSpy weight(design.get(), &LMDesignController::lineWeightChanged);
    QSignalSpy preview(design.get(), &LMDesignController::appearancePreviewChanged);
    openDesignScreen();
    EXPECT_GE(weight.count(), 1);
    EXPECT_GE(preview.count(), 1);
    EXPECT_EQ(design->isLoadingInProgress(), false);
    EXPECT_EQ(design->objectPropertyController().value<LMObjectPropertyController *>(), design->propertyController());

    // The draw context's brush changes reach the page once, however often the screen appeared.
    design->viewDidAppear();
    weight.clear();
    item->viewDrawContext()->setBrushRadius(3.0f);
    EXPECT_EQ(weight.count(), 1);

    // A tool index of -1 asks for nothing.
    QSignalSpy layers(design.get(), &LMViewControllerBase::designLayersActiveChanged);
    design->setActiveToolByIndex(-1);
    EXPECT_EQ(layers.count(), 0);
    design->setActiveToolByIndex(ToolManager::ToothToolIndex);
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::ToothToolIndex));
    EXPECT_EQ(layers.count(), 1);

    // Read-only leaves no tool active; editable again gives the selection tool.
    QSignalSpy readOnly(design.get(), &LMDesignController::isReadOnlyChanged);
    design->setReadOnly(true);
    // The repeated call changes nothing and must not signal again, so the count stays at 1.
    design->setReadOnly(true);
    EXPECT_EQ(readOnly.count(), 1);
    EXPECT_FALSE(item->toolManager()->activeTool());
    design->setReadOnly(false);
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::SelectToolIndex));

    // Going to the background saves the design.
    editShownScene();
    const int strokes = shownStrokes().size();
    // The save is triggered by the application's signal alone. The stroke count after the edit
    // shows that the current state was written, not the one from the opening.
    emit appHost.applicationEnteringBackground();
    waitForSaves();
    EXPECT_EQ(storedStrokeCount(design->currentSceneId()), strokes);

    // Leaving saves the design and unloads it.
    design->viewWillDisappear();
    // The scene is gone before the wait for the save, so unloading does not depend on the write
    // being finished.
    EXPECT_FALSE(shownScene());
    waitForSaves();
    // The id is taken from the case file because the controller has unloaded its design by now.
    EXPECT_GT(storedStrokeCount(openCase->caseFile->sceneIds().front()), 0);
}
