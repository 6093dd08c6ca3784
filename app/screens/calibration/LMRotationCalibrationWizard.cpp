// The face contour wizard of the face set-up page: when the case has no usable landmarks, the user places
// the jaw, right eye, left eye and outer lip contours by hand, one step each; the last step turns them into
// the page's landmarks.
#include "screens/calibration/LMRotationCalibrationController.h"

#include "layers/ContentLayer.h"
#include "platform/LMLogging.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Stroke.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPolygonF>
#include <QThread>

#include <algorithm>
#include <utility>

using namespace LibVellox;

namespace {

const char *const wizardTextContext = "LMRotationCalibrationController";

QJsonObject wizardRow(
    int index, int type, bool canSkip, const char *text, std::initializer_list<std::pair<int, int>> points)
{
    QJsonArray contour;
    for (const auto &[x, y] : points)
        contour.append(QJsonArray { x, y });
    return QJsonObject {
        { QStringLiteral("canSkip"), canSkip },
        { QStringLiteral("type"), type },
        { QStringLiteral("index"), index },
        { QStringLiteral("text"), QString::fromLatin1(text) },
        { QStringLiteral("points"), contour },
    };
}

// Where each step's contour starts, by its landmark type: the centre of its box in the template's
// 6000 x 4000 frame. The parts lie as on a face filling the frame's middle: the jaw around the middle, the
// eyes near the jaw's top, the right eye on the photo's left (as a frontal photo shows it), the lips in
// the jaw's lower third.
QPointF wizardContourCentre(int type)
{
    switch (type) {
    case LMFeatureDetectorController::FirstEye:
        return QPointF(2406, 943);
    case LMFeatureDetectorController::SecondEye:
        return QPointF(3594, 943);
    case LMFeatureDetectorController::OuterLips:
        return QPointF(3000, 2452);
    default:
        return QPointF(3000, 2000);
    }
}

// A row's template contour, in its 6000 x 4000 frame.
QPolygonF templateOutline(const QJsonObject &step)
{
    QPolygonF outline;
    for (const QJsonValue point : step.value(QStringLiteral("points")).toArray()) {
        const QJsonArray xy = point.toArray();
        outline << QPointF(xy.first().toInt(), xy.last().toInt());
    }
    return outline;
}

} // namespace

const QList<QJsonObject> &LMRotationCalibrationController::wizardSteps()
{
    static const QList<QJsonObject> rows {
        wizardRow(0, LMFeatureDetectorController::JawLine, true,
            QT_TRANSLATE_NOOP("LMRotationCalibrationController", "Define jaw contour"),
            { { 20, 0 }, { 0, 405 }, { 20, 805 }, { 45, 1200 }, { 175, 1580 }, { 390, 1915 }, { 670, 2205 },
                { 1020, 2440 }, { 1460, 2515 }, { 1890, 2465 }, { 2225, 2245 }, { 2515, 1965 }, { 2740, 1645 },
                { 2870, 1275 }, { 2925, 880 }, { 2965, 490 }, { 2970, 115 } }),
        wizardRow(1, LMFeatureDetectorController::FirstEye, true,
            QT_TRANSLATE_NOOP("LMRotationCalibrationController", "Define right eye contour"),
            { { 0, 110 }, { 160, 0 }, { 355, 15 }, { 530, 140 }, { 340, 180 }, { 140, 180 } }),
        wizardRow(2, LMFeatureDetectorController::SecondEye, true,
            QT_TRANSLATE_NOOP("LMRotationCalibrationController", "Define left eye contour"),
            { { 0, 115 }, { 175, 0 }, { 370, 10 }, { 525, 125 }, { 370, 180 }, { 180, 165 } }),
        wizardRow(3, LMFeatureDetectorController::OuterLips, false,
            QT_TRANSLATE_NOOP("LMRotationCalibrationController", "Define outer lip contour"),
            { { 0, 170 }, { 225, 55 }, { 465, 10 }, { 660, 40 }, { 850, 0 }, { 1055, 40 }, { 1245, 170 }, { 1065, 355 },
                { 860, 455 }, { 655, 490 }, { 455, 470 }, { 210, 375 } }),
    };
    return rows;
}

QVariantMap LMRotationCalibrationController::currentWizardStep() const
{
    const QList<QJsonObject> &rows = wizardSteps();
    if (wizardStepIndex < 0 || wizardStepIndex >= rows.size())
        return QVariantMap();
    QVariantMap step = rows.at(wizardStepIndex).toVariantMap();
    // The hint in the language installed when it is read.
    const QByteArray text = step.value(QStringLiteral("text")).toString().toLatin1();
    step.insert(QStringLiteral("text"), QCoreApplication::translate(wizardTextContext, text.constData()));
    return step;
}

void LMRotationCalibrationController::requestNextWizardStep()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QList<QJsonObject> &rows = wizardSteps();
    if (++wizardStepIndex == 0) {
        // The contours are placed on the photo as it is turned now: the design layer that holds them
        // turns with it.
        setPhotoAngle(photoRotation());
        emit wizardActiveChanged();
    }
    const bool newContour = wizardStepIndex < rows.size();

    if (newContour)
        showWizardContour(rows.at(wizardStepIndex));
    else
        finishWizardContours();

    emit currentWizardStepChanged();
    if (wizardStepIndex >= rows.size()) {
        wizardStepIndex = -1;
        emit wizardActiveChanged();
    }
}

void LMRotationCalibrationController::showWizardContour(const QJsonObject &step)
{
    // The selection/transform tool is activated before the scene is locked: the tools take the draw
    // context's state lock first.
    ToolManager *tools = toolManager();
    SelectTransformTool *selectTool = nullptr;
    if (tools && tools->setActiveTool(ToolManager::SelectToolIndex))
        selectTool = dynamic_cast<SelectTransformTool *>(tools->activeTool().get());

    std::shared_ptr<Stroke> contour;
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
        if (!photo || photo->Width == 0 || photo->Height == 0) {
            qCDebug(lmxLoggingCategory) << "No frontal photo to scale the wizard's contour to - skipping the contour";
            return;
        }
        const int type = step.value(QStringLiteral("type")).toInt();
        const QPolygonF outline = templateOutline(step);
        // The part's place in the template's face, from the jaw's middle.
        const QPointF fromJaw = wizardContourCentre(type) - wizardContourCentre(LMFeatureDetectorController::JawLine);
        QPointF centre;
        float scale = 0.0f;
        const std::shared_ptr<Stroke> jaw = featureStrokes.value(LMFeatureDetectorController::JawLine);
        if (type != LMFeatureDetectorController::JawLine && jaw && jaw->parentElement() && jaw->m_path.size() > 1) {
            // Beside the jaw the user placed, sized as the template's face is beside its jaw.
            const Vector2 offset = contourOffset(*jaw);
            QPolygonF placed;
            jaw->m_path.eachPoint([&](Vector2 &point) { placed << QPointF(point.x + offset.x, point.y + offset.y); });
            const QRectF jawBox = placed.boundingRect();
            const QRectF templateJaw = templateOutline(wizardSteps().first()).boundingRect();
            const double sx = jawBox.width() / templateJaw.width();
            const double sy = jawBox.height() / templateJaw.height();
            centre = jawBox.center() + QPointF(fromJaw.x() * sx, fromJaw.y() * sy);
            scale = float((sx + sy) / 2.0);
        } else {
            // The template is drawn for a 6000 x 4000 photo with the jaw in its middle: fitted into the photo,
            // keeping its shape, the middle on the photo's centre.
            scale = std::min(
                float(photo->Width) / float(wizardFrameWidth), float(photo->Height) / float(wizardFrameHeight));
            centre = fromJaw * double(scale);
        }
        const QPointF middle = outline.boundingRect().center();
        contour = makeContourStroke();
        for (const QPointF &point : outline) {
            const QPointF placedPoint = (point - middle) * double(scale) + centre;
            contour->addPoint(Vector2(float(placedPoint.x()), float(placedPoint.y())));
        }
        // Only the jaw stays open.
        if (step.value(QStringLiteral("index")).toInt() > 0) {
            contour->m_path.setClosed(true);
            contour->notifyPathModified();
        }
        if (!addToActiveDesignLayer(shown, contour)) {
            qCDebug(lmxLoggingCategory) << "No design layer for the wizard's contour - skipping the contour";
            return;
        }
        contour->updateTransform();

        featureStrokes.insert(type, contour);
        shown->setSelection({ contour });
        // Only the newest contour can be edited.
        for (const std::shared_ptr<Stroke> &stroke : std::as_const(featureStrokes))
            stroke->setActive(stroke == contour, /*recursive=*/false);
    }
    if (selectTool)
        selectTool->showTransformManip(/*acceptButtonShown=*/false);
    if (VelloxItem *item = velloxItem())
        item->requestVelloxFrame();
}

void LMRotationCalibrationController::finishWizardContours()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!featureStrokes.isEmpty()) {
        QMap<int, FaceData::Feature> features;
        {
            const LMShownScene shown(context);
            features = featuresFromContours(/*activate=*/true);
        }
        // Feature 6 is the eye with the larger centre x, whichever contour the user placed there.
        constexpr int firstEye = LMFeatureDetectorController::FirstEye;
        constexpr int secondEye = LMFeatureDetectorController::SecondEye;
        if (features.contains(firstEye) && features.contains(secondEye)
            && features.value(firstEye).center().x() > features.value(secondEye).center().x()) {
            std::swap(features[firstEye].points(), features[secondEye].points());
        }
        FaceData landmarks;
        landmarks.setFeatures(features);
        landmarks.setHasFace(true);
        LMFeatureDetectorController *detector = featureDetectorController();
        detector->setFaceData(landmarks);

        fitPhotoAtOnce();
        setPhotoAngle(detector->calculateAngle());
        // The midline follows the contours placed: the jaw's centre line, else the lips' middle; the view's
        // middle only when neither was placed (a face off the photo's middle keeps its teeth on its mouth).
        if (const std::optional<float> onContours = midlineFromContours())
            setMidlinePosX(*onContours);
        else if (context)
            setMidlinePosX(context->renderPanel()->view.targetPosition.x);
        placeFaceGuides();
        m_contoursPlacedByHand = true;
        setFaceGuidesActive(true);
    }
    if (const LMShownScene shown(context); shown)
        shown->clearSelection();
    // Nothing is edited any more: the last contour's transform frame goes with its selection.
    if (ToolManager *tools = toolManager()) {
        if (auto *selectTool = dynamic_cast<SelectTransformTool *>(tools->activeTool().get()))
            selectTool->removeTransformManip();
    }
    if (VelloxItem *item = velloxItem())
        item->requestVelloxFrame();
}

std::optional<float> LMRotationCalibrationController::midlineFromContours() const
{
    LMFeatureDetectorController *detector = featureDetectorController();
    if (detector->landmarkFeature(LMFeatureDetectorController::JawLine))
        return midlineFromLandmarks();
    const std::optional<FaceData::Feature> lips = detector->landmarkFeature(LMFeatureDetectorController::OuterLips);
    if (!lips)
        return std::nullopt;
    const LMShownScene shown(drawContext());
    return landmarkInScene(shown, lips->center()).x;
}

void LMRotationCalibrationController::skipWizardStep()
{
    const QList<QJsonObject> &rows = wizardSteps();
    // Outside the wizard there is no step to drop: the contours drawn from the landmarks stay.
    if (wizardStepIndex >= 0 && wizardStepIndex < rows.size()) {
        const int type = rows.at(wizardStepIndex).value(QStringLiteral("type")).toInt();
        if (const std::shared_ptr<Stroke> stroke = featureStrokes.value(type)) {
            const LMShownScene shown(drawContext());
            if (const std::shared_ptr<SceneElement> parent = stroke->parentElement())
                parent->removeChild(stroke);
            featureStrokes.remove(type);
        }
    }
    requestNextWizardStep();
}
