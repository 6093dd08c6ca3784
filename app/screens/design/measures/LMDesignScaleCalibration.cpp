#include "screens/design/measures/LMDesignScaleCalibration.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "measure/ScaleCaliper.h"
#include "platform/LMLogging.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneView.h"
#include "screens/base/CaseScaleMeasure.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"
#include "quick/VelloxItem.h"

#include <QMutexLocker>

#include <QThread>

#include <algorithm>
#include <cmath>

using namespace LibVellox;

namespace {

// The caliper of the scale calibration tool in the measures layer.
constexpr int calibrationCaliperKey = 9;
// The scale calibration tool's modes: placing the caliper, and done.
constexpr int calibratingMode = 0;
constexpr int calibratedMode = 1;
// The margins around the area shown while calibrating, and the guide's reach above and below its base.
constexpr float horizontalMargin = 50.0f;
constexpr float verticalMargin = 100.0f;
constexpr float guideReach = 200.0f;
// A calibration area showing smaller than this share of the view is brought closer.
constexpr float smallAreaShare = 0.6f;
// The shortest a new caliper is on screen, in item pixels: each end is grabbed apart from the other.
constexpr float grabbableLength = 160.0f;

Vector2 toVector(const QPointF &point)
{
    return Vector2(float(point.x()), float(point.y()));
}

} // namespace

LMDesignScaleCalibration::LMDesignScaleCalibration(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

void LMDesignScaleCalibration::setScaleCalibrationMode(bool on)
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    if (!m_context.renderItem())
        return;
    const ToolManager *tools = m_context.toolManager();
    const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(tools);
    if (!tool || !tools || tools->activeTool() != tool) {
        m_scaleCalibrationMode = false;
        emit m_design.scaleCalibrationModeChanged();
        return;
    }
    if (on) {
        if (const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile()) {
            const std::shared_ptr<LMCaseCalibrationInfo> info = caseFile->calibrationInfo();
            if (info->isCalibrationSet()) {
                const QLineF line = info->scaleMeasure(caseScaleMeasure).line;
                tool->setCalibrationPoints(toVector(line.p1()), toVector(line.p2()));
            } else {
                placeFirstEnds(calibrationMouth());
            }
        }
    }
    m_scaleCalibrationMode = on;
    tool->setMode(on ? calibratingMode : calibratedMode);
    {
        const LMShownScene shown(m_context.drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<ScaleCaliper> caliper = layer
            ? std::dynamic_pointer_cast<ScaleCaliper>(
                SceneElement::findSharedByKey(layer->measuresLayer(), calibrationCaliperKey))
            : nullptr;
        // The relay of the caliper shown before goes, also when the tool has replaced that caliper since.
        QObject::disconnect(m_caliperRelay);
        if (caliper) {
            // The add-dimension button belongs to the finished calibration.
            caliper->setAddButtonShown(!on);
            QObject::disconnect(
                caliper.get(), &ScaleCaliper::handlesMoved, &m_design, &LMDesignController::caliperMoved);
            if (on) {
                m_caliperRelay = QObject::connect(
                    caliper.get(), &ScaleCaliper::handlesMoved, &m_design, &LMDesignController::caliperMoved);
            }
        }
    }
    m_design.setMeasuresLayerActive(true);
    // The tool has put a caliper of the other kind in place: the view draws it without waiting for input.
    m_context.renderItem()->requestVelloxFrame();
    emit m_design.scaleCalibrationModeChanged();
}

void LMDesignScaleCalibration::requestCalibrateScale()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    std::vector<Vector2> points;
    if (m_context.mouthOutlineProvider() && m_design.featureDetectorController()->hasFaceData()) {
        points = m_context.mouthOutlineProvider()->mouthOutline();
    } else if (const std::shared_ptr<DrawContext> context = m_context.drawContext()) {
        const LMShownScene shown(context);
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<GuidesLayer> guides = layer ? layer->guidesLayer() : nullptr;
        const std::shared_ptr<ProportionGuide> guide = guides
            ? std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey))
            : nullptr;
        if (guide) {
            const Vector2 base = guide->midlineBasePoint();
            const Vector2 halfWidth(guide->halfWidth(), 0.0f);
            points = { base + Vector2(0.0f, guideReach), base - halfWidth, base + halfWidth,
                guide->lengthHandlePosition() - Vector2(0.0f, guideReach) };
        }
    }
    if (!points.empty()) {
        const auto [minX, maxX] = std::minmax_element(
            points.begin(), points.end(), [](const Vector2 &a, const Vector2 &b) { return a.x < b.x; });
        const auto [minY, maxY] = std::minmax_element(
            points.begin(), points.end(), [](const Vector2 &a, const Vector2 &b) { return a.y < b.y; });
        const float left = minX->x - horizontalMargin;
        const float right = maxX->x + horizontalMargin;
        const float top = minY->y - verticalMargin;
        const float bottom = maxY->y + verticalMargin;
        const int width = int(right - left);
        const int height = int(bottom - top);
        // Half the margin box: the page shows the calibration area at this size.
        const int halfWidth = width / 2;
        const int halfHeight = height / 2;
        emit m_design.requestScaleCalibration(QSize(halfWidth, halfHeight),
            QPointF(double(left + float(halfWidth)), double(top + float(halfHeight))), 1.0f);
        showCalibrationArea(QRectF(double(left), double(top), double(right - left), double(bottom - top)));
    }
    setScaleCalibrationMode(true);
}

void LMDesignScaleCalibration::showCalibrationArea(const QRectF &area)
{
    VelloxItem *item = m_context.renderItem();
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!item || !context || !(area.width() > 0.0) || !(area.height() > 0.0) || !(item->width() > 0.0)
        || !(item->height() > 0.0))
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    QMutexLocker locker(&context->stateMutex);
    SceneView view = panel->view;
    // Scene units per view pixel at which the area fills the view.
    const float scale = context->contentScaleFactor;
    const float areaZoom
        = float(std::max(area.width() / item->width(), area.height() / item->height())) / scale;
    const Vector2 centre(float(area.center().x()), float(area.center().y()));
    const Vector2 shownCentre = view.sceneToView(centre) / scale;
    const bool centreShown = shownCentre.x >= 0.0f && shownCentre.y >= 0.0f && shownCentre.x <= float(item->width())
        && shownCentre.y <= float(item->height());
    // Where the person already looks at the mouth from close enough, the view stays.
    if (centreShown && areaZoom >= view.targetZoom * smallAreaShare)
        return;
    // At once, as the screens' own fits land: an eased move would carry the caliper away from under the
    // person's first press.
    view.setPosition(centre, false);
    view.setZoom(std::min(areaZoom, view.targetZoom), false);
    panel->setViewBounds(view);
    item->requestVelloxFrame();
}

QRectF LMDesignScaleCalibration::calibrationMouth() const
{
    // The mouth's outline where the design shows it (through the photo's turn): the landmarks' own box lies
    // in the photo's frame, off the mouth of a turned photo.
    if (m_context.mouthOutlineProvider() && m_design.featureDetectorController()->hasFaceData()) {
        const std::vector<Vector2> outline = m_context.mouthOutlineProvider()->mouthOutline();
        if (!outline.empty()) {
            const auto [minX, maxX] = std::minmax_element(
                outline.begin(), outline.end(), [](const Vector2 &a, const Vector2 &b) { return a.x < b.x; });
            const auto [minY, maxY] = std::minmax_element(
                outline.begin(), outline.end(), [](const Vector2 &a, const Vector2 &b) { return a.y < b.y; });
            if (maxX->x > minX->x)
                return QRectF(QPointF(minX->x, minY->y), QPointF(maxX->x, maxY->y));
        }
    }
    return m_design.mouthBounds();
}

void LMDesignScaleCalibration::placeFirstEnds(const QRectF &mouth)
{
    const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(m_context.toolManager());
    if (!tool)
        return;
    // The middle half of the mouth area, on its horizontal centre line.
    const QPointF middle = mouth.center();
    double halfLength = 0.25 * mouth.width();
    if (const std::shared_ptr<DrawContext> context = m_context.drawContext()) {
        // The zoom the view is heading for, in scene units per item pixel.
        const double zoom = double(context->renderPanel()->view.targetZoom) * double(context->contentScaleFactor);
        halfLength = std::max(halfLength, 0.5 * double(grabbableLength) * zoom);
    }
    tool->setCalibrationPoints(toVector(middle - QPointF(halfLength, 0.0)), toVector(middle + QPointF(halfLength, 0.0)));
}

void LMDesignScaleCalibration::applyCalibrationScale()
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    const std::shared_ptr<LMCaseFile> caseFile = m_context.caseFile();
    if (!context || !caseFile)
        return;
    const LMShownScene shown(context);
    const ScaleCalibrationMeasure measure = caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure);
    if (const std::shared_ptr<ScaleCalibrationTool> tool = LMScreenTools::calibrationTool(m_context.toolManager()))
        tool->setCalibrationPoints(toVector(measure.line.p1()), toVector(measure.line.p2()));
    const double length = std::hypot(measure.line.dx(), measure.line.dy());
    const double millimetresPerUnit = length > caseScaleDegenerateLength ? double(measure.distMM) / length : 0.0;
    // Only a positive, finite scale is applied.
    if (!(millimetresPerUnit > 0.0) || !std::isfinite(millimetresPerUnit)) {
        qCDebug(lmxLoggingCategory) << "Distance computed is too small, not setting scene scale";
        return;
    }
    if (!shown)
        return;
    shown->setContentScaleFactor(float(millimetresPerUnit));
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(layer->measuresLayer()->children())) {
        if (child && child->type() == ElementType::ScaleCaliper) {
            if (const auto caliper = std::dynamic_pointer_cast<ScaleCaliper>(child))
                caliper->setScaleFactor(millimetresPerUnit);
        }
    }
}
