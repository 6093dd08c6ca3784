#include "screens/design/face/FaceGuidePlacement.h"

#include "math/BoundingBox.h"
#include "math/Vector2.h"
#include "render/Sprite.h"
#include "screens/base/LMFeatureDetectorController.h"

#include <algorithm>
#include <cmath>

using namespace LibVellox;

namespace {

// The points of the mouth outline whose heights give the guide's base, and the nose base's points, one
// either side of its middle, whose distance from the midline gives the edge of the central incisors.
constexpr int mouthUpperPoint = 2;
constexpr int mouthLowerPoint = 6;
constexpr int noseEdgePoint = 3;
constexpr int otherNoseEdgePoint = 1;
// How far below the middle of the lips' opening the upper incisors' edges lie, as a share of its height.
constexpr double incisalEdgeShare = 0.25;
// The central incisors' width from their edge's distance to the midline, and the guide's length from it.
constexpr float centralWidthFactor = 1.25f;
constexpr float guideLengthFactor = 0.8f;
// Without a nose base, the edge lies this share of the mouth's width off the midline.
constexpr double mouthEdgeShare = double(0.6f) * 0.5 * double(0.3f);
// The six front teeth span 4.38 central widths: a central incisor between a twelfth and a third of the
// mouth's width keeps them on the mouth whatever a landmark made of the nose.
constexpr double narrowestCentralShare = 1.0 / 12.0;
constexpr double widestCentralShare = 1.0 / 3.0;
// The average adult's distance between the eye centres and between the lip corners, in millimetres.
constexpr double eyeDistanceMm = 63.0;
constexpr double mouthWidthMm = 52.0;
// A photo without a face: the central incisor one sixteenth of the photo's width.
constexpr float photoCentralShare = 1.0f / 16.0f;

std::optional<QPointF> scenePointOf(Sprite &photo, const FaceData::Feature &feature, int index)
{
    if (index < 0 || index >= feature.points().size())
        return std::nullopt;
    return photoPointToScene(photo, QPointF(feature.points().at(index)));
}

} // namespace

FaceCarry faceCarry(const FaceGuideTarget &from, const FaceGuideTarget &to)
{
    FaceCarry carry;
    carry.from = QPointF(from.midlineX, from.basePos);
    carry.to = QPointF(to.midlineX, to.basePos);
    const double scale = double(to.centralWidth) / double(from.centralWidth);
    carry.scale = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
    return carry;
}

QPointF photoPointToScene(Sprite &photo, const QPointF &point)
{
    photo.updateTransform();
    const Vector2 scene = photo.mapToScene(Vector2(float(point.x()), float(point.y())));
    return QPointF(double(scene.x), double(scene.y));
}

QRectF featureSceneBounds(Sprite &photo, const FaceData::Feature &feature)
{
    if (feature.points().isEmpty())
        return {};
    QPointF low(qInf(), qInf());
    QPointF high(-qInf(), -qInf());
    for (const QPoint &point : feature.points()) {
        const QPointF scene = photoPointToScene(photo, QPointF(point));
        low = QPointF(std::min(low.x(), scene.x()), std::min(low.y(), scene.y()));
        high = QPointF(std::max(high.x(), scene.x()), std::max(high.y(), scene.y()));
    }
    return QRectF(low, high);
}

std::optional<FaceGuideTarget> faceGuideTarget(
    const FaceData &landmarks, Sprite &photo, std::optional<float> storedMidline)
{
    const int lipsType = landmarks.hasFeature(LMFeatureDetectorController::InnerLips)
        ? LMFeatureDetectorController::InnerLips
        : LMFeatureDetectorController::OuterLips;
    if (!landmarks.hasFeature(lipsType))
        return std::nullopt;
    const FaceData::Feature lips = landmarks.feature(lipsType);
    const std::optional<QPointF> upper = scenePointOf(photo, lips, mouthUpperPoint);
    const std::optional<QPointF> lower = scenePointOf(photo, lips, mouthLowerPoint);
    if (!upper || !lower)
        return std::nullopt;
    const QRectF mouth = featureSceneBounds(photo, lips);
    if (!(mouth.width() > 0.0) || !(mouth.height() >= 0.0))
        return std::nullopt;

    FaceGuideTarget target;
    if (storedMidline) {
        target.midlineX = *storedMidline;
    } else if (const std::optional<double> centre = LMFeatureDetectorController::centreLineX(
                   landmarks, [&](const QPointF &point) { return photoPointToScene(photo, point); })) {
        target.midlineX = float(*centre);
    } else {
        target.midlineX = float(mouth.center().x());
    }

    // The edge's distance from the midline: the farther of the two sides' where the nose base has both. A
    // face turned a little has one nostril nearer the midline than the other: the photo's right side alone
    // gave the mirrored photo of the same face narrower teeth.
    double edgeDistance = mouth.width() * mouthEdgeShare;
    if (landmarks.hasFeature(LMFeatureDetectorController::NoseBase)) {
        const FaceData::Feature nose = landmarks.feature(LMFeatureDetectorController::NoseBase);
        const std::optional<QPointF> edge = scenePointOf(photo, nose, noseEdgePoint);
        const std::optional<QPointF> otherEdge = scenePointOf(photo, nose, otherNoseEdgePoint);
        const auto offMidline = [&](const QPointF &point) { return std::fabs(point.x() - double(target.midlineX)); };
        if (edge && otherEdge)
            edgeDistance = std::max(offMidline(*edge), offMidline(*otherEdge));
        else if (edge)
            edgeDistance = offMidline(*edge);
    }
    const double central = std::clamp(edgeDistance * double(centralWidthFactor), mouth.width() * narrowestCentralShare,
        mouth.width() * widestCentralShare);

    // The upper incisors' edges: within the lips' opening, a quarter of its height below its middle. At the
    // opening's lower line the outlines sat a third of a tooth too low, over the lower lip. The outer lip
    // line (contours placed by hand) holds the lips' thickness as well: its base stays at half its height.
    const double baseShare = lipsType == LMFeatureDetectorController::InnerLips ? incisalEdgeShare : 0.5;
    target.basePos = float((upper->y() + lower->y()) * 0.5 + mouth.height() * baseShare);
    target.centralWidth = float(central);
    target.guideLength = target.centralWidth / guideLengthFactor;
    return target;
}

std::optional<FaceGuideTarget> photoGuideTarget(Sprite &photo, std::optional<float> storedMidline)
{
    photo.updateTransform();
    const BoundingBox box = photo.bounds();
    if (!box.valid || !box.center.isFinite() || !std::isfinite(box.offset.x) || !(box.offset.x > 0.0f))
        return std::nullopt;
    const Vector2 centre = box.center;
    FaceGuideTarget target;
    target.centralWidth = 2.0f * box.offset.x * photoCentralShare;
    target.guideLength = target.centralWidth / guideLengthFactor;
    target.midlineX = storedMidline.value_or(centre.x);
    // The upper teeth hang above the base: their middle is the photo's.
    target.basePos = centre.y + 0.5f * target.guideLength;
    return target;
}

float faceMillimetresPerUnit(const FaceData &landmarks, Sprite &photo)
{
    using Detector = LMFeatureDetectorController;
    const auto pointsOf = [&](int type) {
        return landmarks.hasFeature(type) ? landmarks.feature(type).points() : QList<QPoint>();
    };
    if (!pointsOf(Detector::FirstEye).isEmpty() && !pointsOf(Detector::SecondEye).isEmpty()) {
        const QPointF first = photoPointToScene(photo, landmarks.feature(Detector::FirstEye).center());
        const QPointF second = photoPointToScene(photo, landmarks.feature(Detector::SecondEye).center());
        const double distance = std::hypot(first.x() - second.x(), first.y() - second.y());
        if (distance > 0.0 && std::isfinite(distance))
            return float(eyeDistanceMm / distance);
    }
    if (!pointsOf(Detector::OuterLips).isEmpty()) {
        // The corners are the outline's ends across: its box's width on the photo as shown.
        const double width = featureSceneBounds(photo, landmarks.feature(Detector::OuterLips)).width();
        if (width > 0.0 && std::isfinite(width))
            return float(mouthWidthMm / width);
    }
    return 0.0f;
}
