/*
 * Builds the scene of the current matching step, gives its line a default place when the case
 * stores none, and works out from two lines how the retracted photo lies over the frontal one.
 * initSceneContent measures the stored secondary line; computeSecondaryPhotoTransform later
 * compares the dragged line with that measurement. The secondary line therefore has to be stored
 * before the overlay scene is built. Line edits reach the calibration only through saveData, while
 * the photo's placement is written each time it is computed.
 */
#include "screens/calibration/LMRetractedMatchController.h"

#include "case/CalibrationScenes.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "math/ScalarMath.h"
#include "measure/CalibrationLine.h"
#include "platform/LMLogging.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Meshing.h"

#include <QLineF>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

using namespace LibVellox;

namespace {

constexpr int retractedLineStep = 0;
constexpr int frontalLineStep = 1;

Vector2 matchVector(const QPointF &point)
{
    return Vector2(float(point.x()), float(point.y()));
}

QPointF matchPoint(const Vector2 &point)
{
    return QPointF(point.x, point.y);
}

} // namespace

LMRetractedMatchController::LMRetractedMatchController(QObject *parent)
    : LMViewControllerBase(parent)
{
}

LMRetractedMatchController::~LMRetractedMatchController() = default;

// The step is set first because initSceneContent chooses its scene by it, and the signal comes
// last so that listeners find the new scene. The old step's line is not stored here: the rebuild
// reads lines from the calibration, so an edited line has to go through saveData beforehand.
void LMRetractedMatchController::setStep(int value)
{
    if (value == m_step)
        return;
    m_step = value;
    initSceneContent();
    emit stepChanged();
}

void LMRetractedMatchController::viewDidAppear() { }

bool LMRetractedMatchController::canZoom() const
{
    return true;
}

void LMRetractedMatchController::viewWillDisappear()
{
    LMViewControllerBase::viewWillDisappear();
}

// Works on the scene its caller has already locked. Null stands for a missing layer as well as a
// missing line, so callers need one check.
std::shared_ptr<CalibrationLine> LMRetractedMatchController::lineElement(const LMShownScene &shown)
{
    if (!shown.layer())
        return nullptr;
    const SceneElement::ChildList lines = shown.layer()->childrenOfType(ElementType::CalibrationLine);
    return lines.empty() ? nullptr : std::dynamic_pointer_cast<CalibrationLine>(lines.front());
}

void LMRetractedMatchController::initSceneContent()
{
    Q_ASSERT(thread() == QThread::currentThread());
    Meshing::ResetGlobal();
    // The stored landmarks give the mouth area the default lines run across.
    featureDetectorController()->processActiveCase(true);
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    const QString frontalPath = caseFile->localCasePhotoPath(RequiredFrontal);
    const QString retractedPath = caseFile->localCasePhotoPath(RequiredRetracted);
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile->calibrationInfo();
    // Read after processActiveCase, since the area depends on the landmarks loaded there.
    const QRectF mouth = mouthBounds();

    std::shared_ptr<Scene> scene;
    QLineF storedLine;
    if (m_step == retractedLineStep) {
        scene = makeSecondaryMatchScene(calibration, retractedPath);
        storedLine = calibration->secondaryMatchLine();
    } else {
        scene = makePrimaryMatchScene(calibration, frontalPath, retractedPath);
        storedLine = calibration->primaryMatchLine();
        // Only the line's end points can be dragged over the retracted photo.
        if (const std::shared_ptr<Sprite> retracted = scene->activeContentLayer()->secondaryPhoto()) {
            retracted->setActive(true, /*recursive=*/true);
            retracted->setSelectable(false, /*recursive=*/true);
        }
    }
    // The default moves only the line element; the calibration keeps its unset line until saveData
    // copies the element's end points.
    if (!isCalibrationLineSet(storedLine)) {
        const SceneElement::ChildList lines = scene->activeContentLayer()->childrenOfType(ElementType::CalibrationLine);
        if (const auto line = lines.empty() ? nullptr : std::dynamic_pointer_cast<CalibrationLine>(lines.front())) {
            const QLineF across = defaultLine(*scene, mouth);
            line->setStartPoint(matchVector(across.p1()));
            line->setEndPoint(matchVector(across.p2()));
        }
    }

    SynchronizingScene shown(scene);
    initViewWithScene(shown, 0);
    fitPhotoAtOnce();

    // Measured from the calibration, not from the line on screen, so dragging the line in step 0
    // leaves these three values alone until the scene is built again. A line from (-100, 0) to
    // (100, 0) gives angle 0, centre (0, 0) and length 200.
    const QLineF reference = calibration->secondaryMatchLine();
    const Vector2 start = matchVector(reference.p1());
    const Vector2 end = matchVector(reference.p2());
    m_matchLineAngle = std::atan2(end.y - start.y, end.x - start.x);
    m_matchLineCenter = matchPoint((start + end) * 0.5f);
    m_matchLineLength = Vector2::distance(start, end);

    // Connected after the default end points are set, so setting them does not run the placement.
    // Step 0 has no photo to carry along and needs no connection.
    if (m_step != retractedLineStep) {
        const LMShownScene locked(drawContext());
        if (const std::shared_ptr<CalibrationLine> line = lineElement(locked)) {
            connect(line.get(), &CalibrationLine::signalControlPointMoved, this,
                &LMRetractedMatchController::computeSecondaryPhotoTransform);
        }
    }
}

// Tries the most specific area first. Step 0 without a photo of positive size falls through to the
// mouth area, and returns that line unturned because the rotation at the end applies to step 1
// alone.
QLineF LMRetractedMatchController::defaultLine(Scene &scene, const QRectF &mouth) const
{
    // On the retracted photo alone (a close-up of the teeth, in a frame of its own): across the middle
    // half of the photo, at its middle.
    if (m_step == retractedLineStep) {
        if (const std::shared_ptr<Sprite> retracted = scene.activeContentLayer()->secondaryPhoto()) {
            // The photo's box in the scene (a photo's bounds are those it covers where it stands).
            const BoundingBox box = retracted->bounds();
            if (box.offset.x > 0.0f && box.offset.y > 0.0f) {
                // The box's offset is half its size: with centre 0 and offset 400 the photo spans
                // -400 to 400 and the line runs from -200 to 200.
                return QLineF(QPointF(box.center.x - 0.5 * box.offset.x, box.center.y),
                    QPointF(box.center.x + 0.5 * box.offset.x, box.center.y));
            }
        }
    }
    // On the frontal photo: across the lips, from one corner of the mouth to the other, at the mouth's middle
    // height (the mouth area when the landmarks have no lips).
    QRectF area = mouth;
    if (m_step == frontalLineStep) {
        std::optional<FaceData::Feature> lips
            = featureDetectorController()->landmarkFeature(LMFeatureDetectorController::OuterLips);
        if (!lips)
            lips = featureDetectorController()->landmarkFeature(LMFeatureDetectorController::InnerLips);
        if (lips && lips->boundingRect().width() > 0)
            area = lips->boundingRect();
    }
    // An area at (-150, 200), 300 wide and 80 high, gives a line from (-150, 240) to (150, 240).
    const double middleY = area.y() + area.height() * 0.5;
    const QLineF across(QPointF(area.x(), middleY), QPointF(area.x() + area.width(), middleY));
    // The landmarks are points of the upright frontal photo: on screen they turn with it.
    const std::shared_ptr<Sprite> frontal = scene.activeContentLayer()->primaryPhoto();
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (m_step != frontalLineStep || !frontal || !caseFile)
        return across;
    const int quarterTurns = caseFile->calibrationInfo()->baseOrientation(caseFile->localCasePhotoPath(RequiredFrontal));
    // The landmarks already belong to the upright photo, so the base quarter turns are taken off
    // and only the fine rotation remains: an angle of 1.6208 with one quarter turn (1.5708) leaves
    // 0.05.
    const double turn = double(frontal->angle()) - quarterTurns * (std::numbers::pi / 2.0);
    // Turns a point about the origin: with a turn of 0.1, (100, 0) goes to about (99.5, 10).
    const auto turned = [&](const QPointF &p) {
        return QPointF(p.x() * std::cos(turn) - p.y() * std::sin(turn), p.x() * std::sin(turn) + p.y() * std::cos(turn));
    };
    return QLineF(turned(across.p1()), turned(across.p2()));
}

void LMRetractedMatchController::computeSecondaryPhotoTransform()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile->calibrationInfo();
    const LMShownScene shown(drawContext());
    const std::shared_ptr<Sprite> retracted = shown.layer() ? shown.layer()->secondaryPhoto() : nullptr;
    const std::shared_ptr<CalibrationLine> line = lineElement(shown);
    if (!retracted || !line)
        return;
    // A reference of no length (or one not measured yet) has no scale to give.
    if (!(m_matchLineLength > minimumReferenceLength)) {
        qCDebug(lmxLoggingCategory) << "The retracted photo's reference line has no length - not placing the photo";
        return;
    }

    const Vector2 p1 = line->startPoint();
    const Vector2 p2 = line->endPoint();
    const float angle = std::atan2(p2.y - p1.y, p2.x - p1.x);
    const Vector2 mid = (p1 + p2) * 0.5f;
    // Both angles lie between -pi and pi, so their plain difference can come close to a full turn:
    // 3.1 - (-3.1) = 6.2 is the same direction as about -0.083.
    const float rotation = wrapAngle(angle - m_matchLineAngle);
    const float scale = line->length() / m_matchLineLength;
    const int quarterTurns = calibration->baseOrientation(caseFile->localCasePhotoPath(RequiredRetracted));
    const auto base = float(quarterTurns * (std::numbers::pi / 2.0));
    // The reference centre was measured with the photo in its base orientation. The sprite's angle
    // below includes that base, so it is taken out of the anchor here; otherwise it would count
    // twice.
    const Vector2 anchor = matchVector(m_matchLineCenter).rotated(-base);

    retracted->setAnchor(anchor);
    retracted->setPosition(mid);
    retracted->setAngle(base + rotation);
    retracted->setUniformScale(scale);

    // The calibration gets the rotation in degrees and without the base quarter turns, and the
    // centre as measured, not the turned-back anchor. Whoever rebuilds the sprite from these
    // values has to apply the base orientation again.
    calibration->setSecondaryRotation(rotation * 180.0f / std::numbers::pi_v<float>);
    calibration->setSecondaryAnchorPos(m_matchLineCenter);
    calibration->setSecondaryPos(matchPoint(mid));
    calibration->setSecondaryScale(scale);
    caseFile->markCalibrationChanged();
}

void LMRetractedMatchController::setSecondaryPhotoAlpha(QVariant alpha)
{
    VelloxItem *item = velloxItem();
    if (!item)
        return;
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<Sprite> retracted = shown.layer() ? shown.layer()->secondaryPhoto() : nullptr;
        if (!retracted)
            return;
        // Kept within the byte: a value past the ends is the nearest end, not a wrapped one.
        const float value = alpha.toFloat();
        // std::clamp would pass a NaN through, and converting that to an integer is undefined, so
        // it counts as invisible. The product is truncated: 0.5 gives 127.
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        const auto v = std::uint8_t(int(clamped * 255.0f) & 0xFF);
        // Only the alpha fades the photo: the photos are blended by alpha, so a colour darkened as well
        // would weigh the retracted photo twice and darken the overlay (three quarters at half).
        retracted->setColor(Sprite::Color { 255, 255, 255, v }, /*animated=*/false);
    }
    // Requested outside the block above, once the scene is no longer held.
    item->requestVelloxFrame();
}

void LMRetractedMatchController::saveData()
{
    if (m_step != retractedLineStep && m_step != frontalLineStep)
        return;
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    const LMShownScene shown(drawContext());
    const std::shared_ptr<CalibrationLine> line = lineElement(shown);
    if (!line)
        return;
    LMCaseCalibrationInfo &calibration = *caseFile->calibrationInfo();
    // A reference into the calibration, so the assignment below writes the case's own line. The
    // measured reference values stay as they were until the next initSceneContent.
    QLineF &stored = m_step == retractedLineStep ? calibration.secondaryMatchLine() : calibration.primaryMatchLine();
    stored = QLineF(matchPoint(line->startPoint()), matchPoint(line->endPoint()));
    caseFile->markCalibrationChanged();
}
