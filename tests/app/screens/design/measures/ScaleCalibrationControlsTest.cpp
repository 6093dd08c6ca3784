// Scale calibration on the design screen in a real view: applying a measured line, the calibration
// mode of the scale calibration tool with its caliper relay, and the area shown while calibrating.
#include "../DesignTestSupport.h"

#include "LogRecorder.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "measure/ScaleCaliper.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenTools.h"
#include "tools/AbstractTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>
#include <QTest>

using namespace LibVellox;
using namespace DesignTest;

// Drives the design controller as the screen would and checks the scene, the tool, the case file
// and the emitted signals against each other. A measured line goes through the controller into the
// case and from there to the scene's scale and the ends of the caliper; a calibration request
// turns a mouth or guide area into a size and a centre. The helpers read and change the shown
// scene under a SceneLock, since the view renders that same scene. The screen has to be opened
// before the helpers are used, and the calibration tool has to be the active one before the mode
// can go on.
class ScaleCalibrationControlsTest : public DesignViewTest
{
protected:
    std::shared_ptr<ScaleCalibrationTool> calibrationTool() const
    {
        return LMScreenTools::calibrationTool(item->toolManager());
    }
    void chooseCalibrationTool()
    {
        // The controller takes an index, so the tool is looked up in the manager first. A failed
        // ASSERT here leaves only this helper; the calling test runs on.
        design->setActiveToolByIndex(item->toolManager()->toolIndex(calibrationTool().get()));
        ASSERT_EQ(item->toolManager()->activeTool(), calibrationTool());
    }
    float contentScale() const
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // The factor is copied out as a float before the lock is released, so callers compare it
        // without holding the scene.
        return shownScene()->contentScaleFactor();
    }
    std::shared_ptr<ProportionGuide> guide() const
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<GuidesLayer> guides = shownLayer()->guidesLayer();
        // Null when there is no guides layer, when nothing has key 7, or when the element under
        // that key is of another type.
        return guides ? std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(7)) : nullptr;
    }
    void removeGuide()
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        if (const std::shared_ptr<GuidesLayer> guides = shownLayer()->guidesLayer()) {
            // The shared pointer keeps the guide alive while its parent drops it from the
            // children.
            if (const auto found = guides->guideByKey(7))
                found->parentElement()->removeChild(found);
        }
    }
};

TEST_F(ScaleCalibrationControlsTest, AMeasuredLineScalesTheDesignAndIsSaved)
{
    openDesignScreen();
    waitForSaves();
    QSignalSpy changes(design.get(), &LMViewControllerBase::scaleCalibrationChanged);

    // The scale is the given length over the drawn length: 10 / 400 = 0.025.
    design->applyCalibration(QPointF(0, 0), QPointF(400, 0), 10.0f);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FLOAT_EQ(contentScale(), 0.025f);
    EXPECT_FLOAT_EQ(calibrationTool()->calibrationScale(), 0.025f);
    EXPECT_TRUE(openCase->caseFile->scaleCalibrationSet());
    waitForSaves();
    EXPECT_EQ(openCase->caseFile->calibrationInfo()->scaleMeasure(0).line, QLineF(0, 0, 400, 0));

    // Applying the stored calibration again restores the scene's scale, the tool's ends and the calipers'.
    {
        // The braces end the lock before the controller is called again.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // With the factor put back to 1, the 0.025 read next can only come from the stored
        // calibration.
        shownScene()->setContentScaleFactor(1.0f);
    }
    design->applyCalibrationScale();
    EXPECT_FLOAT_EQ(contentScale(), 0.025f);
    EXPECT_EQ(changes.size(), 1); // no signal
    chooseCalibrationTool();
    design->setScaleCalibrationMode(false);
    EXPECT_NEAR(design->scaleP1().x(), 0.0, 1e-4);
    EXPECT_NEAR(design->scaleP2().x(), 400.0, 1e-4);

    // A line without length is stored and saved, but scales nothing.
    const QPointF point(5, 5);
    // Both ends are the same, so the drawn length is 0 and no ratio can be formed. The change
    // signal still goes out, and the scene keeps 0.025 from the earlier line.
    design->applyCalibration(point, point, 10.0f);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FLOAT_EQ(contentScale(), 0.025f);
    EXPECT_EQ(openCase->caseFile->calibrationInfo()->scaleMeasure(0).line, QLineF(point, point));
    // Recording starts only now, so the single message counted belongs to the call that applies
    // the stored line.
    LogRecorder log;
    design->applyCalibrationScale();
    EXPECT_EQ(
        log.count(QStringLiteral("lmx"), QStringLiteral("Distance computed is too small, not setting scene scale")), 1);
    EXPECT_FLOAT_EQ(contentScale(), 0.025f);
}

TEST_F(ScaleCalibrationControlsTest, TheModeIsOnOnlyWithTheCalibrationToolAndRelaysTheCaliper)
{
    openDesignScreen();
    QSignalSpy modeChanges(design.get(), &LMDesignController::scaleCalibrationModeChanged);
    QSignalSpy moves(design.get(), &LMDesignController::caliperMoved);

    // Another tool: the mode stays off, and says so.
    design->setProperty("scaleCalibrationMode", true);
    EXPECT_FALSE(design->scaleCalibrationMode());
    // The signal goes out although the value stays false, so a listener that expected true reads
    // it again.
    EXPECT_EQ(modeChanges.size(), 1);

    // The calibration tool on an uncalibrated case: the caliper spans the middle half of the mouth.
    ASSERT_FALSE(openCase->caseFile->scaleCalibrationSet());
    chooseCalibrationTool();
    // Switched off beforehand, so that finding the layer active below shows that entering the mode
    // turned it on.
    design->setMeasuresLayerActive(false);
    design->setScaleCalibrationMode(true);
    EXPECT_TRUE(design->scaleCalibrationMode());
    EXPECT_EQ(modeChanges.size(), 2);
    EXPECT_EQ(calibrationTool()->mode(), ScaleCalibrationTool::calibrationMode);
    EXPECT_TRUE(design->measuresLayerActive());
    const QRectF mouth = design->mouthBounds();
    // The ends stand at a quarter and three quarters of the width: a mouth 200 wide from x = 100
    // gives 150 and 250.
    EXPECT_NEAR(design->scaleP1().x(), mouth.x() + 0.25 * mouth.width(), 1e-3);
    EXPECT_NEAR(design->scaleP2().x(), mouth.x() + 0.75 * mouth.width(), 1e-3);
    EXPECT_NEAR(design->scaleP1().y(), mouth.center().y(), 1e-3);

    // Held here so that this same caliper can still emit after the mode is off, whatever the tool
    // holds by then.
    std::shared_ptr<ScaleCaliper> caliper = calibrationTool()->caliper();
    ASSERT_TRUE(caliper);
    // Emitting the caliper's own signal tests the relay without dragging a handle.
    emit caliper->handlesMoved(QPointF(1, 2), QPointF(3, 4));
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.at(0).at(0).toPointF(), QPointF(1, 2));
    EXPECT_EQ(moves.at(0).at(1).toPointF(), QPointF(3, 4));
    // A second write does not relay twice.
    design->setScaleCalibrationMode(true);
    // One move was counted before. A second connection made by the repeated write would bring the
    // total to 3 instead of 2.
    emit calibrationTool()->caliper()->handlesMoved(QPointF(1, 2), QPointF(3, 4));
    EXPECT_EQ(moves.size(), 2);

    // Off: the tool measures again and the caliper is no longer relayed.
    design->setScaleCalibrationMode(false);
    EXPECT_FALSE(design->scaleCalibrationMode());
    EXPECT_EQ(calibrationTool()->mode(), ScaleCalibrationTool::measuringMode);
    moves.clear();
    emit caliper->handlesMoved(QPointF(1, 2), QPointF(3, 4));
    // The tool may hold no caliper or a different one while measuring, so both the old one and any
    // present one are tried.
    if (calibrationTool()->caliper())
        emit calibrationTool()->caliper()->handlesMoved(QPointF(1, 2), QPointF(3, 4));
    EXPECT_TRUE(moves.isEmpty());

    // A calibrated case: the caliper starts on the stored line.
    design->applyCalibration(QPointF(-40, 10), QPointF(60, 10), 12.0f);
    design->setScaleCalibrationMode(true);
    EXPECT_NEAR(design->scaleP1().x(), -40.0, 1e-3);
    EXPECT_NEAR(design->scaleP2().x(), 60.0, 1e-3);
    ASSERT_TRUE(ScreenTest::saveScreenshot(grab(), QStringLiteral("ScaleCalibrationControls_Caliper")));
}

TEST_F(ScaleCalibrationControlsTest, TheCalibrationAreaIsTheMouthOrTheGuideWithMargins)
{
    openDesignScreen();
    QSignalSpy requests(design.get(), &LMDesignController::requestScaleCalibration);
    chooseCalibrationTool();

    // The guide's base and reach, when there are no landmarks.
    const std::shared_ptr<ProportionGuide> proportion = guide();
    ASSERT_TRUE(proportion);
    design->requestCalibrateScale();
    ASSERT_EQ(requests.size(), 1);
    {
        const Vector2 base = proportion->midlineBasePoint();
        const float half = proportion->halfWidth();
        const Vector2 length = proportion->lengthHandlePosition();
        const float left = base.x - half - 50.0f;
        const float right = base.x + half + 50.0f;
        // With the base at y = 0 and the length handle at y = -80, the top is min(200, 0, -280) -
        // 100 = -380 and the bottom is 200 + 100 = 300. The height of 680 is requested as 340.
        const float top = std::min({ base.y + 200.0f, base.y, length.y - 200.0f }) - 100.0f;
        const float bottom = std::max({ base.y + 200.0f, base.y, length.y - 200.0f }) + 100.0f;
        // The fraction is cut before halving, and halving cuts again: 221.7 becomes 221, then 110.
        // The centre is the left edge plus that 110, so dividing as floats would miss the
        // tolerance.
        const int width = int(right - left);
        const int height = int(bottom - top);
        EXPECT_EQ(requests.at(0).at(0).toSize(), QSize(width / 2, height / 2));
        EXPECT_NEAR(requests.at(0).at(1).toPointF().x(), left + float(width / 2), 1e-3);
        EXPECT_NEAR(requests.at(0).at(1).toPointF().y(), top + float(height / 2), 1e-3);
        EXPECT_EQ(requests.at(0).at(2).toFloat(), 1.0f);
    }
    EXPECT_TRUE(design->scaleCalibrationMode());

    // The mouth of the landmarks wins: x 100..300 and y 50..250, then an odd width.
    struct Case
    {
        const char *name;
        QList<QPoint> mouth;
        // Half the area with its margins, 50 at each side and 100 above and below. For the even
        // case that is (200 + 100) / 2 by (200 + 200) / 2. For the odd one, 101 + 100 = 201 halves
        // to 100, and the centre is 50 + 100 = 150, not 150.5.
        QSize size;
        QPointF centre;
    };
    const Case cases[] = {
        { "even", { { 100, 50 }, { 300, 150 }, { 200, 250 } }, QSize(150, 200), QPointF(200, 150) },
        { "odd width", { { 100, 50 }, { 201, 150 }, { 150, 250 } }, QSize(100, 200), QPointF(150, 150) },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FaceData face;
        face.setFeatures({ { LMFeatureDetectorController::InnerLips, faceFeature(8, test.mouth) } });
        design->featureDetectorController()->setFaceData(face);
        design->viewDidAppear(); // the mouth provider comes with the landmarks
        // The spy keeps earlier requests, so it is emptied for index 0 to be this case's request.
        requests.clear();
        design->requestCalibrateScale();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.at(0).at(0).toSize(), test.size);
        EXPECT_EQ(requests.at(0).at(1).toPointF(), test.centre);
    }

    // Neither landmarks nor a guide: no area, but the mode still goes on.
    design->featureDetectorController()->setFaceData(FaceData());
    // The guide has to go as well, because it supplies the area when there are no landmarks.
    removeGuide();
    // The earlier requests left the mode on; turned off here, it can only be on at the end through
    // the last request.
    design->setScaleCalibrationMode(false);
    requests.clear();
    design->requestCalibrateScale();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(design->scaleCalibrationMode());
}

TEST_F(ScaleCalibrationControlsTest, WithoutARenderItemTheModeIsNotTouched)
{
    TestDesignController bare;
    QSignalSpy modeChanges(&bare, &LMDesignController::scaleCalibrationModeChanged);
    bare.setScaleCalibrationMode(true);
    // There is no view and no open case behind this controller, so the call has to return without
    // using either.
    bare.applyCalibrationScale();
    EXPECT_FALSE(bare.scaleCalibrationMode());
    // Unlike the refusal with another tool active, which emits the signal, this one is silent.
    EXPECT_TRUE(modeChanges.isEmpty());
}
