// The open case's scale calibration as the screens read and write it.
#include "EventLoopWait.h"
#include "ScreenTestSupport.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "quick/VelloxItem.h"
#include "scene/Scene.h"
#include "tools/AbstractTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>
#include <QTest>

using namespace ScreenTest;
using namespace LibVellox;

namespace {

// Starts each test from a bound scene and a case that is saved and not calibrated, so a later
// change of either state comes from the call under test.
class CalibrationTest : public ScreenViewTest
{
protected:
    void SetUp() override
    {
        ScreenViewTest::SetUp();
        bindCaseScene();
        caseFile = openCase->caseFile;
        // The case starts saved and uncalibrated; its design has the scale of the case's default measure.
        initialScale = shownScene()->contentScaleFactor();
        // The save runs on its own, so it has to end before a test looks at whether the case is
        // clean or being saved.
        const QFuture<bool> saved = caseFile->save(true);
        ASSERT_TRUE(lmtest::waitFor([&] { return saved.isFinished(); }, 30000));
        ASSERT_FALSE(caseFile->scaleCalibrationSet());
    }

    // Takes the first calibration tool of the item's tool manager. The list must not be empty, and
    // a tool of another class would give null.
    std::shared_ptr<ScaleCalibrationTool> tool() const
    {
        return std::dynamic_pointer_cast<ScaleCalibrationTool>(
            item->toolManager()->toolsOfType(AbstractTool::calibrationType).front());
    }

    // Waits until no save is running and the case is clean, and gives false when the time runs out
    // first.
    bool saveFinishes() const
    {
        return lmtest::waitFor([&] { return !caseFile->isSavingInProgress() && caseFile->isClean(); }, 30000);
    }

    std::shared_ptr<LMCaseFile> caseFile;
    float initialScale = 0.0f;
};

TEST_F(CalibrationTest, WithoutACaseTheDefaultsHold)
{
    host.documents->setActiveCaseFile(nullptr);
    EXPECT_FLOAT_EQ(controller->scaleDistanceMM(), 1.0f);
    EXPECT_EQ(controller->scaleP1(), QPointF(-100, 0));
    EXPECT_EQ(controller->scaleP2(), QPointF(100, 0));
    // Begins listening after the case was taken away, so signals of that step are not counted
    // against the two writes.
    SignalLog log(controller.get());
    controller->setScaleDistanceMM(12.0f);
    controller->applyCalibration(QPointF(0, 0), QPointF(400, 0), 10.0f);
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_FLOAT_EQ(shownScene()->contentScaleFactor(), initialScale);
}

// The points first read 100 to either side, as they do without a case. Writing a distance marks
// the case as calibrated, and from then on the line stored in the case is read, 200 to either
// side.
TEST_F(CalibrationTest, AWrittenDistanceCalibratesTheCaseAtItsStoredPoints)
{
    EXPECT_EQ(controller->scaleP1(), QPointF(-100, 0));
    QSignalSpy changed(controller.get(), &LMViewControllerBase::scaleCalibrationChanged);
    // Written by property name, the way a QML page reaches it.
    controller->setProperty("scaleDistanceMM", 12.5f);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FLOAT_EQ(controller->scaleDistanceMM(), 12.5f);
    EXPECT_TRUE(caseFile->scaleCalibrationSet());
    EXPECT_FALSE(caseFile->isClean());
    EXPECT_EQ(controller->scaleP1(), QPointF(-200, 0));
    EXPECT_EQ(controller->scaleP2(), QPointF(200, 0));
    // Neither the scene's scale changes nor is the case saved.
    EXPECT_FLOAT_EQ(shownScene()->contentScaleFactor(), initialScale);
    EXPECT_FALSE(caseFile->isSavingInProgress());
}

TEST_F(CalibrationTest, ApplyingACalibrationScalesTheSceneAndSavesTheCase)
{
    struct Case
    {
        const char *name;
        QPointF p1;
        QPointF p2;
        float distance;
        float scale;
    };
    // The scale is the distance divided by the line's length: 10 / 200 = 0.05 and 10 / 400 =
    // 0.025. From (10, 10) to (40, 50) is 30 across and 40 down, so 50 long, and 20 / 50 = 0.4.
    // The point has length zero and nothing to divide by, so the 0.4 of the case before it stays;
    // the order of the cases matters.
    const std::vector<Case> cases {
        { "a line 200 long of 10 mm", QPointF(0, 0), QPointF(200, 0), 10.0f, 0.05f },
        { "a line 400 long of 10 mm", QPointF(0, 0), QPointF(400, 0), 10.0f, 0.025f },
        { "a line 50 long of 20 mm", QPointF(10, 10), QPointF(40, 50), 20.0f, 0.4f },
        { "a point: stored, but no scale", QPointF(5, 5), QPointF(5, 5), 10.0f, 0.4f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(controller.get(), &LMViewControllerBase::scaleCalibrationChanged);
        controller->applyCalibration(c.p1, c.p2, c.distance);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FLOAT_EQ(shownScene()->contentScaleFactor(), c.scale);
        EXPECT_FLOAT_EQ(tool()->calibrationScale(), c.scale);
        const ScaleCalibrationMeasure measure = caseFile->calibrationInfo()->scaleMeasure(0);
        EXPECT_EQ(measure.line, QLineF(c.p1, c.p2));
        EXPECT_FLOAT_EQ(measure.distMM, c.distance);
        EXPECT_EQ(controller->scaleP1(), c.p1);
        EXPECT_EQ(controller->scaleP2(), c.p2);
        // Also lets the save end before the next case starts another one.
        EXPECT_TRUE(saveFinishes());
    }
}

TEST_F(CalibrationTest, WhileCalibratingThePointsFollowTheCaliper)
{
    controller->applyCalibration(QPointF(0, 0), QPointF(400, 0), 10.0f);
    // Differs from the applied line in both points, so the reads below show which of the two they
    // come from.
    tool()->setCalibrationPoints(Vector2(-30, 12), Vector2(70, 12));
    tool()->setMode(ScaleCalibrationTool::calibrationMode);
    ASSERT_TRUE(item->toolManager()->setActiveTool(ToolManager::MeasureToolIndex));
    EXPECT_EQ(controller->scaleP1(), QPointF(-30, 12));
    EXPECT_EQ(controller->scaleP2(), QPointF(70, 12));
    item->toolManager()->setActiveTool(ToolManager::SelectToolIndex);
    // With another tool active the caliper no longer counts, and the applied line is read again.
    EXPECT_EQ(controller->scaleP1(), QPointF(0, 0));
    EXPECT_EQ(controller->scaleP2(), QPointF(400, 0));
}

// The measuring caliper that follows an accepted calibration stands where the calibration was laid.
TEST_F(CalibrationTest, TheMeasuringCaliperComesWhereTheCalibrationWasLaid)
{
    // The test never places the caliper itself, so the points found below can only have come from
    // this calibration.
    controller->applyCalibration(QPointF(10, 20), QPointF(150, 20), 10.0f);
    tool()->setMode(ScaleCalibrationTool::measuringMode);
    ASSERT_TRUE(item->toolManager()->setActiveTool(ToolManager::MeasureToolIndex));
    EXPECT_EQ(tool()->caliperStartPoint(), Vector2(10, 20));
    EXPECT_EQ(tool()->caliperEndPoint(), Vector2(150, 20));
    item->toolManager()->setActiveTool(ToolManager::SelectToolIndex);
}

// Without an item there is no scene to scale, and the case must then stay uncalibrated too, or the
// two would disagree.
TEST_F(CalibrationTest, WithoutARenderItemNothingIsApplied)
{
    controller->setRenderItem(QVariant());
    controller->applyCalibration(QPointF(0, 0), QPointF(400, 0), 10.0f);
    EXPECT_FALSE(caseFile->scaleCalibrationSet());
    EXPECT_FLOAT_EQ(shownScene()->contentScaleFactor(), initialScale);
}

} // namespace
