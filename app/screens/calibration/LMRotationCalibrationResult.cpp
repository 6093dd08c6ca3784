// What the face set-up page leaves behind: the rotation, the midline and the face guide positions in the
// case's calibration, and the contours merged into the page's landmarks.
#include "screens/calibration/LMRotationCalibrationController.h"

#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "platform/LMLogging.h"
#include "primitives/ControlPointVersioned.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Stroke.h"

#include <QThread>

#include <numbers>
#include <vector>

using namespace LibVellox;

namespace {

constexpr double quarterTurnAngle = std::numbers::pi / 2.0;
constexpr float radiansToDegrees = 57.29578f;

} // namespace

QMap<int, FaceData::Feature> LMRotationCalibrationController::featuresFromContours(bool activate) const
{
    QMap<int, FaceData::Feature> features;
    for (auto it = featureStrokes.constBegin(); it != featureStrokes.constEnd(); ++it) {
        const std::shared_ptr<Stroke> &stroke = it.value();
        const Vector2 offset = contourOffset(*stroke);
        std::vector<QPointF> points;
        points.reserve(stroke->m_path.size());
        stroke->m_path.eachPoint(
            [&](Vector2 &point) { points.emplace_back(double(point.x + offset.x), double(point.y + offset.y)); });
        FaceData::Feature feature;
        feature.setType(it.key());
        feature.appendPoints(points);
        features.insert(it.key(), feature);
        if (activate) {
            stroke->setActive(true, /*recursive=*/true);
            stroke->updateTransform();
        }
    }
    return features;
}

Vector2 LMRotationCalibrationController::contourOffset(Stroke &stroke)
{
    // The contour's own move counts, the photo's turn (which the layer shares) does not; a transform of the
    // contour is in its points already.
    stroke.updateTransform();
    const Vector2 origin = stroke.mapToScene(Vector2(0.0f, 0.0f));
    const std::shared_ptr<SceneElement> layer = stroke.parentElement();
    return layer ? layer->mapFromScene(origin) : origin;
}

void LMRotationCalibrationController::saveData()
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const LMShownScene shown(drawContext());
    if (!shown)
        return;

    if (caseFile && shown.layer()) {
        LMCaseCalibrationInfo &calibration = *caseFile->calibrationInfo();
        bool written = false;
        if (const std::shared_ptr<Sprite> photo = shown.layer()->primaryPhoto()) {
            const int quarterTurns = calibration.baseOrientation(caseFile->localCasePhotoPath(RequiredFrontal));
            calibration.setMainPhotoRotation(
                (photo->angle() - float(quarterTurns * quarterTurnAngle)) * radiansToDegrees);
            written = true;
        }
        if (const std::shared_ptr<GuidesLayer> guides = shown.layer()->guidesLayer()) {
            const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey));
            if (midline && midline->handle()) {
                calibration.setMidlineX(midline->handle()->position().x);
                written = true;
            } else {
                qCDebug(lmxLoggingCategory) << "No midline guide line - the stored midline stays as it was";
            }
            for (const std::shared_ptr<SceneElement> &element : faceGuides) {
                const auto line = std::dynamic_pointer_cast<GuideLine>(element);
                if (!line || !line->handle())
                    continue;
                const Vector2 handle = line->handle()->position();
                const float value = line->orientation() != GuideLine::vertical ? handle.y : handle.x;
                calibration.setExtraGuide(QString::number(line->key()), QVariant::fromValue(value));
                written = true;
            }
        }
        // Marked changed whenever a value was written, so that the case's next save stores it.
        if (written)
            caseFile->markCalibrationChanged();
    }

    // The contours are the landmarks from now on; the detected features they do not replace stay.
    LMFeatureDetectorController *detector = featureDetectorController();
    const FaceData current(detector->faceData());
    QMap<int, FaceData::Feature> features = featuresFromContours(/*activate=*/false);
    for (int index = 0; index < current.featureCount(); ++index) {
        const int type = current.featureTypeAt(index);
        if (!features.contains(type))
            features.insert(type, current.feature(type));
    }
    FaceData merged;
    merged.setFeatures(features);
    merged.setHasFace(true);
    merged.setFaceRect(current.faceRect());
    merged.setHeadRotation(current.headRotation());
    detector->setFaceData(merged);

    // Contours placed by hand stand in for the landmarks the case could not get: they go into the case (in
    // the photo's pixels, as detected ones are stored), so that the design places its guide and teeth on
    // them.
    if (m_contoursPlacedByHand && caseFile) {
        const QSize size = LMFeatureDetectorController::displayedImageSize(caseFile->localCasePhotoPath(RequiredFrontal));
        if (size.isValid()) {
            FaceData stored(merged);
            stored.translate(0.5f * float(size.width()), 0.5f * float(size.height()));
            caseFile->setFrontalFaceData(stored);
        } else {
            qCDebug(lmxLoggingCategory) << "The frontal photo cannot be read - the placed contours stay on this page";
        }
    }
}
