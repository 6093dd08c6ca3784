// The open case's scale calibration: one measured segment of the frontal photo (scale measure 0) and its
// real length, which give the millimetres per scene unit of the scene shown.
#include "screens/base/LMViewControllerBase.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/Scene.h"
#include "screens/base/CaseScaleMeasure.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "tools/AbstractTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"

#include <cmath>

using namespace LibVellox;

namespace {

// Keeps the calibrated segment and its length in step between the active case, the scene shown and
// the calibration tool. The end points are read from the tool while it is the active one, then
// from the stored measure if the case has a calibration set, and otherwise from the defaults
// below. applyCalibration stores points and length together, derives the scale, hands it to scene
// and tool, and saves. setScaleDistanceMM changes the length alone and leaves the scene's scale
// and the saving to others.
constexpr float uncalibratedDistance = 1.0f;
const QPointF defaultFirstPoint(-100, 0);
const QPointF defaultSecondPoint(100, 0);

QPointF caliperPoint(const Vector2 &point)
{
    return QPointF(double(point.x), double(point.y));
}

} // namespace

float LMViewControllerBase::scaleDistanceMM() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    // Unlike the end points, the length is returned without asking whether a calibration has been
    // set.
    return caseFile ? caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure).distMM : uncalibratedDistance;
}

void LMViewControllerBase::setScaleDistanceMM(float distance)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile->calibrationInfo();
    // The whole measure is read, changed in one field and written back, so that the stored line
    // survives a change of length.
    ScaleCalibrationMeasure measure = calibration->scaleMeasure(caseScaleMeasure);
    measure.distMM = distance;
    calibration->setScaleMeasure(measure, caseScaleMeasure);
    caseFile->markCalibrationChanged();
    emit scaleCalibrationChanged();
}

QPointF LMViewControllerBase::scaleP1() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return defaultFirstPoint;
    const ToolManager *tools = toolManager();
    const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(tools);
    // While the tool is active its caliper wins over the stored line, so the returned point
    // follows the caliper before anything is applied.
    if (tool && tools->activeTool() == tool)
        return caliperPoint(tool->caliperStartPoint());
    if (caseFile->scaleCalibrationSet())
        return caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure).line.p1();
    return defaultFirstPoint;
}

QPointF LMViewControllerBase::scaleP2() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return defaultSecondPoint;
    const ToolManager *tools = toolManager();
    const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(tools);
    if (tool && tools->activeTool() == tool)
        return caliperPoint(tool->caliperEndPoint());
    if (caseFile->scaleCalibrationSet())
        return caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure).line.p2();
    return defaultSecondPoint;
}

void LMViewControllerBase::applyCalibration(QPointF p1, QPointF p2, float distMM)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile || !m_renderItem)
        return;
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile->calibrationInfo();
    ScaleCalibrationMeasure measure = calibration->scaleMeasure(caseScaleMeasure);
    measure.line = QLineF(p1, p2);
    measure.distMM = distMM;
    calibration->setScaleMeasure(measure, caseScaleMeasure);

    // Example: points (-100, 0) and (100, 0) are 200 units apart, so a length of 50 mm gives 50 /
    // 200 = 0.25 mm per unit.
    const double length = std::hypot(p2.x() - p1.x(), p2.y() - p1.y());
    // Two points that nearly coincide would make the division below run towards infinity, so the
    // scene and the tool then keep the scale they had.
    if (std::fabs(length) > caseScaleDegenerateLength) {
        const double millimetresPerUnit = double(distMM) / length;
        {
            // The inner block ends this access to the scene before the tool is called.
            const LMShownScene shown(drawContext());
            if (shown)
                shown->setContentScaleFactor(float(millimetresPerUnit));
        }
        if (const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(toolManager())) {
            tool->setCalibrationScale(millimetresPerUnit);
            // The measuring caliper that follows comes where the person laid the calibration.
            tool->setCalibrationPoints(Vector2(float(p1.x()), float(p1.y())), Vector2(float(p2.x()), float(p2.y())));
        }
    }
    caseFile->markCalibrationChanged();
    // The save runs on the case's workers; its result reaches the case's own state.
    caseFile->save(false);
    // Sent for a segment too short to give a scale as well, since the stored measure has been
    // replaced either way.
    emit scaleCalibrationChanged();
}
