// The face set-up page: the photo angle, the midline, the contour strokes' opacity, the calibration scene,
// the face landmarks drawn as contours and the placement of the face guide lines.
#include "screens/calibration/LMRotationCalibrationController.h"

#include "base/PackedColor.h"
#include "case/CalibrationScenes.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "document/LMCaseDocumentController.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "platform/LMLogging.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

using namespace LibVellox;

namespace {

constexpr double quarterTurn = std::numbers::pi / 2.0;
constexpr float degreesToRadians = 0.017453292f;
// In degrees, as photoRotation returns them and setPhotoAngle takes them.
constexpr float angleStep = 0.01f;
constexpr PackedColor contourColor = packColor(64, 224, 208, 255);
constexpr float contourBrushRadius = 2.0f;

// Where the face guide lines stand when neither the case nor the landmarks place them.
constexpr float defaultLeftEyeX = 200.0f;
constexpr float defaultRightEyeX = -200.0f;
// The defaults use coordinates centred on the photo, like imageRect in drawLandmarkStrokes, so
// this height lies above the photo's middle.
constexpr float defaultPupilsY = -500.0f;
constexpr float defaultLipCommissureY = 0.0f;

// The point of the right-eye contour (feature 5) that stands for the eye's outer corner.
constexpr int rightEyeCornerIndex = 3;

// Contour types not named here are drawn as open lines. The inner lips never get this far, because
// drawLandmarkStrokes skips them.
bool isClosedContour(int featureType)
{
    return featureType == LMFeatureDetectorController::FirstEye || featureType == LMFeatureDetectorController::SecondEye
        || featureType == LMFeatureDetectorController::OuterLips;
}

} // namespace

LMRotationCalibrationController::LMRotationCalibrationController(QObject *parent)
    : LMViewControllerBase(parent)
{
    // The detector is a child: its handlers run only while this controller still exists.
    LMFeatureDetectorController *detector = featureDetectorController();
    // As a child, the detector is destroyed after this class's own destructor has run. The guarded
    // pointer is null by then, so a late signal finds no half-destroyed controller. Both
    // connections are direct, which lets loadLandmarksOrStartWizard rely on the handlers having
    // finished when processActiveCase returns.
    const QPointer<LMRotationCalibrationController> self(this);
    connect(
        detector, &LMFeatureDetectorController::featuresDataLoaded, detector,
        [self] {
            if (self)
                self->onFeaturesLoaded();
        },
        Qt::DirectConnection);
    connect(
        detector, &LMFeatureDetectorController::featureDetectionFailed, detector,
        [self] {
            if (self)
                self->requestNextWizardStep();
        },
        Qt::DirectConnection);
}

LMRotationCalibrationController::~LMRotationCalibrationController()
{
    faceGuides.clear();
    featureStrokes.clear();
}

// Without an open case the photo counts as upright, so callers need no check of their own.
int LMRotationCalibrationController::frontalQuarterTurns() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    return caseFile ? caseFile->calibrationInfo()->baseOrientation(caseFile->localCasePhotoPath(RequiredFrontal)) : 0;
}

// Gives the rotation beyond the base orientation, in degrees: a photo at 1.6232 radians with one
// quarter turn (1.5708) gives about 3. The result is also 0 when there is no host, item or photo,
// so 0 does not prove that a photo is shown.
float LMRotationCalibrationController::photoRotation() const
{
    if (!screenHost() || !velloxItem())
        return 0.0f;
    const float baseAngle = float(frontalQuarterTurns() * quarterTurn);
    const LMShownScene shown(drawContext());
    const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
    if (!photo)
        return 0.0f;
    return float(double((photo->angle() - baseAngle) * 180.0f) / std::numbers::pi);
}

// The counterpart of photoRotation: takes degrees relative to the base orientation. The change
// stays in the scene; nothing is written to the case's calibration here.
void LMRotationCalibrationController::setPhotoAngle(float angle)
{
    Q_ASSERT(thread() == QThread::currentThread());
    VelloxItem *item = velloxItem();
    if (!item)
        return;
    const float radians = angle * degreesToRadians;
    const float baseAngle = float(frontalQuarterTurns() * quarterTurn);
    {
        // The block releases the scene before the signal goes out, since a listener that reads
        // photoRotation locks the scene itself.
        const LMShownScene shown(drawContext());
        if (shown.layer()) {
            if (const std::shared_ptr<Sprite> photo = shown.layer()->primaryPhoto())
                photo->setAngle(baseAngle + radians);
            // The contours are drawn in coordinates of the upright photo, so their layer turns
            // without the base. For 2 degrees and one quarter turn the photo stands at about
            // 1.6057 radians and the layer at 0.0349. Giving both the same angle would put the
            // contours a quarter turn off the face.
            if (const std::shared_ptr<DesignLayer> design = shown.layer()->activeDesignLayer())
                design->setAngle(radians);
        }
    }
    item->requestVelloxFrame();
    emit rotationChanged();
}

void LMRotationCalibrationController::stepUpAngle()
{
    // Starts from the angle the photo has now, not from a counter, so a step continues correctly
    // after any other change of angle.
    setPhotoAngle(photoRotation() + angleStep);
}

void LMRotationCalibrationController::stepDownAngle()
{
    setPhotoAngle(photoRotation() - angleStep);
}

void LMRotationCalibrationController::doAutoCalibration() { }

// In degrees: onFeaturesLoaded hands the same detector value straight to setPhotoAngle.
float LMRotationCalibrationController::computedAngle() const
{
    return featureDetectorController()->calculateAngle();
}

void LMRotationCalibrationController::setMidlinePosX(float posX)
{
    VelloxItem *item = velloxItem();
    if (!item)
        return;
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
        const std::shared_ptr<GuideLine> midline
            = guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)) : nullptr;
        // Tested before the handle is read, because its present height is needed to build the new
        // position.
        if (!midline || !midline->handle()) {
            qCDebug(lmxLoggingCategory) << "No midline guide line to place";
            return;
        }
        // Only the horizontal place changes; the handle keeps its height along the line.
        midline->setHandlePosition(Vector2(posX, midline->handle()->position().y));
    }
    item->requestVelloxFrame();
}

// Reads the first stroke for all of them, which holds because setFeatureStrokesOpacity gives each
// the same alpha. Without strokes the opacity is 0. The value passes through a byte, so 0.5 comes
// back as about 0.498.
float LMRotationCalibrationController::featureStrokesOpacity() const
{
    if (!screenHost() || !velloxItem() || featureStrokes.isEmpty())
        return 0.0f;
    const LMShownScene shown(drawContext());
    return float(colorAlpha(featureStrokes.first()->m_brushColor)) / 255.0f;
}

void LMRotationCalibrationController::setFeatureStrokesOpacity(float opacity)
{
    VelloxItem *item = velloxItem();
    if (!screenHost() || !item || featureStrokes.isEmpty())
        return;
    // Kept within the byte: an opacity past the ends is the nearest end, not a wrapped value.
    const float clamped = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    // Truncated after the clamp, so 0.5 gives 127 and 1 gives 255. The NaN case above is needed
    // because converting NaN to an integer is undefined.
    const auto alpha = std::uint8_t(int(clamped * 255.0f));
    {
        const LMShownScene shown(drawContext());
        for (const std::shared_ptr<Stroke> &stroke : std::as_const(featureStrokes))
            stroke->setBrushColor(withAlpha(stroke->m_brushColor, alpha));
    }
    item->requestVelloxFrame();
    emit featureStrokesOpacityChanged();
}

void LMRotationCalibrationController::viewDidAppear()
{
    // photoRotation answers 0 as long as the host or the item is missing; announcing it here makes
    // the page read the angle again.
    emit rotationChanged();
}

bool LMRotationCalibrationController::canZoom() const
{
    return true;
}

void LMRotationCalibrationController::viewWillDisappear()
{
    LMViewControllerBase::viewWillDisappear();
}

// The order matters: the old contours and guides are dropped, the new guides collected, the scene
// shown, and only then the landmarks asked for. Their arrival can run onFeaturesLoaded within this
// call, and that method works on the shown scene and on faceGuides.
void LMRotationCalibrationController::initSceneContent()
{
    Q_ASSERT(thread() == QThread::currentThread());
    Meshing::ResetGlobal();
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile) {
        qCDebug(lmxLoggingCategory) << "Face set-up without an open case - nothing to show";
        return;
    }
    const std::shared_ptr<Scene> scene = makeRotationCalibrationScene(
        caseFile->calibrationInfo(), caseFile->localCasePhotoPath(RequiredFrontal), /*withGuides=*/true);

    // Contours and guides of a scene shown before belong to that scene; a wizard left open starts over.
    featureStrokes.clear();
    faceGuides.clear();
    m_contoursPlacedByHand = false;
    // A negative index means that no wizard step is active. The index is reset before either
    // signal, so listeners read the closed state.
    if (wizardStepIndex >= 0) {
        wizardStepIndex = -1;
        emit currentWizardStepChanged();
        emit wizardActiveChanged();
    }
    if (const std::shared_ptr<GuidesLayer> guides = scene->activeContentLayer()->guidesLayer()) {
        for (const int key : { LeftEyeGuide, RightEyeGuide, PupilsGuide, LipCommissureGuide }) {
            if (const std::shared_ptr<SceneElement> line = SceneElement::findSharedByKey(guides, key)) {
                // Hidden at first, since their places are not known yet; onFeaturesLoaded places
                // them and then shows them. A key the scene lacks is left out, so faceGuides can
                // hold fewer than four lines.
                line->setActive(false, false);
                faceGuides.push_back(line);
            }
        }
    }

    SynchronizingScene shown(scene);
    initViewWithScene(shown);
    // Has to follow initViewWithScene: with landmarks at hand, the contours are drawn into the
    // shown scene before this call returns.
    beginFaceProcessing();
    fitPhotoAtOnce();
}

void LMRotationCalibrationController::beginFaceProcessing()
{
    const QPointer<LMCaseDocumentController> documents
        = screenHost() ? screenHost()->documentController() : QPointer<LMCaseDocumentController>();
    // The connection is unique, so building the scene again during one detection does not make the
    // handler run twice for a signal.
    if (documents && documents->isFeatureDetecting()) {
        // The case's landmarks are still being detected: wait for them.
        connect(documents, &LMCaseDocumentController::featureDetectingChanged, this,
            &LMRotationCalibrationController::onFacePreprocessFinished, Qt::UniqueConnection);
        return;
    }
    loadLandmarksOrStartWizard();
}

void LMRotationCalibrationController::onFacePreprocessFinished()
{
    const QPointer<LMCaseDocumentController> documents
        = screenHost() ? screenHost()->documentController() : QPointer<LMCaseDocumentController>();
    // The signal reports changes in either direction. While detection is still running the
    // connection is kept and the next change awaited.
    if (documents && documents->isFeatureDetecting())
        return;
    // Disconnected before the landmarks are loaded, so this wait ends once: a later detection does
    // not draw the contours again through this handler.
    if (documents) {
        disconnect(documents, &LMCaseDocumentController::featureDetectingChanged, this,
            &LMRotationCalibrationController::onFacePreprocessFinished);
    }
    loadLandmarksOrStartWizard();
}

void LMRotationCalibrationController::loadLandmarksOrStartWizard()
{
    // With landmarks that pass the full-face check, onFeaturesLoaded has run once processActiveCase
    // returns. Landmarks that fail it (a face small and low in the photo) draw nothing and set nothing up:
    // as without landmarks, the person places the contours by hand.
    LMFeatureDetectorController *detector = featureDetectorController();
    bool shown = false;
    // The lambda writes to a local variable through a reference. The connection is therefore
    // direct, and it is cut right after the call, before that variable goes out of scope.
    const QMetaObject::Connection watch = connect(
        detector, &LMFeatureDetectorController::featuresDataLoaded, this, [&shown] { shown = true; },
        Qt::DirectConnection);
    const bool bothEyes = detector->processActiveCase(false);
    disconnect(watch);
    // Both conditions count: a true result without the signal means that nothing was drawn, so the
    // contours still have to be placed by hand.
    if (!bothEyes || !shown)
        requestNextWizardStep();
}

// The angle is set first because the guides and the computed midline are landmarks mapped through
// the turned design layer; placed earlier, they would stand where the face was before the turn.
// For rotation and midline a value stored in the case wins over one computed from the landmarks.
void LMRotationCalibrationController::onFeaturesLoaded()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile ? caseFile->calibrationInfo() : nullptr;
    LMFeatureDetectorController *detector = featureDetectorController();

    if (calibration && calibration->hasMainPhotoRotation())
        setPhotoAngle(calibration->mainPhotoRotation());
    else
        setPhotoAngle(detector->calculateAngle());
    fitPhotoAtOnce();
    // drawLandmarkStrokes leaves its strokes at opacity 0, so they have to be made visible here.
    if (drawLandmarkStrokes())
        setFeatureStrokesOpacity(1.0f);
    placeFaceGuides();
    setFaceGuidesActive(true);
    emit computedAngleChanged();
    if (calibration && calibration->isMidlineSet())
        setMidlinePosX(calibration->midlineX());
    else
        setMidlinePosX(midlineFromLandmarks());
    emit wizardActiveChanged();
}

// Gives an empty stroke that belongs to no layer yet. The caller adds the points and passes it to
// addToActiveDesignLayer while holding the scene.
std::shared_ptr<Stroke> LMRotationCalibrationController::makeContourStroke()
{
    auto stroke = std::make_shared<Stroke>(Meshing::CMRSpline);
    stroke->setBrushColor(contourColor);
    stroke->setBrushRadius(contourBrushRadius);
    stroke->setSelectable(true, /*recursive=*/true);
    return stroke;
}

// Returns false when there is no active design layer. The caller then leaves the stroke out of
// featureStrokes, so the opacity methods deal only with strokes that are in the scene.
bool LMRotationCalibrationController::addToActiveDesignLayer(
    const LMShownScene &shown, const std::shared_ptr<Stroke> &stroke)
{
    const std::shared_ptr<DesignLayer> design = shown.layer() ? shown.layer()->activeDesignLayer() : nullptr;
    if (!design)
        return false;
    design->addChild(stroke);
    return true;
}

bool LMRotationCalibrationController::drawLandmarkStrokes()
{
    const LMFeatureDetectorController &detector = *featureDetectorController();
    const FaceData landmarks(detector.faceData());
    bool fullFace = false;
    {
        // The inner block limits the lock: setFeatureStrokesOpacity below locks the scene itself.
        const LMShownScene shown(drawContext());
        const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
        // The landmarks count from the photo's middle, so the rectangle does too: a photo of 4000
        // x 3000 gives (-2000, -1500) with that size. Without a photo the rectangle is empty.
        const QRectF imageRect = photo
            ? QRectF(-0.5 * photo->Width, -0.5 * photo->Height, double(photo->Width), double(photo->Height))
            : QRectF();
        fullFace = landmarks.isFullFace(imageRect);
        if (fullFace) {
            for (int index = 0; index < landmarks.featureCount(); ++index) {
                const int type = landmarks.featureTypeAt(index);
                // Not drawn as a contour, though placeFaceGuides can still take the mouth's height
                // from it.
                if (type == LMFeatureDetectorController::InnerLips)
                    continue;
                const std::optional<FaceData::Feature> feature = detector.landmarkFeature(type);
                if (!feature)
                    continue;
                const std::shared_ptr<Stroke> stroke = makeContourStroke();
                // The points go in as detected, relative to the upright photo; the angle of the
                // design layer turns them with the picture.
                for (const QPoint &point : feature->points())
                    stroke->addPoint(Vector2(float(point.x()), float(point.y())));
                if (isClosedContour(type)) {
                    // The path is changed directly, past the stroke's own methods, so the stroke
                    // has to be told about it.
                    stroke->m_path.setClosed(true);
                    stroke->notifyPathModified();
                }
                if (!addToActiveDesignLayer(shown, stroke))
                    continue;
                featureStrokes.insert(type, stroke);
            }
        }
    }
    if (!fullFace) {
        qCDebug(lmxLoggingCategory) << "Skipping face landmark strokes; no usable full-face landmarks";
        return false;
    }
    // New strokes have a fully opaque colour. They are hidden here, and the caller decides when to
    // show them.
    setFeatureStrokesOpacity(0.0f);
    return true;
}

// Chooses a place for each guide separately: the case's stored one, else the landmarks', else the
// default. One guide can thus keep a stored place while its neighbour follows the face.
void LMRotationCalibrationController::placeFaceGuides()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const std::shared_ptr<LMCaseCalibrationInfo> calibration = caseFile ? caseFile->calibrationInfo() : nullptr;
    const LMFeatureDetectorController &landmarks = *featureDetectorController();
    const LMShownScene shown(drawContext());
    // The landmarks are points of the upright photo: on screen they turn with it, as the contours do.
    const auto onPhoto = [&](const QPointF &point) { return landmarkInScene(shown, point); };

    // A guide is stored as one number under its key, without an axis. A missing entry or text that
    // is no number counts as not stored, so the landmarks get their turn.
    const auto storedPosition = [&](int key) -> std::optional<float> {
        if (!calibration)
            return std::nullopt;
        const QVariant stored = calibration->extraGuide(QString::number(key));
        bool isNumber = false;
        const float value = stored.toFloat(&isNumber);
        return stored.isValid() && isNumber ? std::optional<float>(value) : std::nullopt;
    };
    const auto landmarkPosition = [&](int key) -> std::optional<Vector2> {
        switch (key) {
        // The eye guides are vertical lines: the corner's x places them and the height is left at
        // 0.
        case LeftEyeGuide:
            if (const std::optional<QPoint> corner = landmarks.landmarkPoint(LMFeatureDetectorController::SecondEye, 0))
                return Vector2(onPhoto(*corner).x, 0.0f);
            return std::nullopt;
        case RightEyeGuide:
            if (const std::optional<QPoint> corner
                = landmarks.landmarkPoint(LMFeatureDetectorController::FirstEye, rightEyeCornerIndex))
                return Vector2(onPhoto(*corner).x, 0.0f);
            return std::nullopt;
        case PupilsGuide: {
            const auto second = landmarks.landmarkFeature(LMFeatureDetectorController::SecondEye);
            const auto first = landmarks.landmarkFeature(LMFeatureDetectorController::FirstEye);
            // The mean height of both eyes: -210 and -190 give -200. Mapping to the scene comes
            // before averaging, so the heights are those seen on the turned photo.
            if (second && first)
                return Vector2(0.0f, (onPhoto(second->center()).y + onPhoto(first->center()).y) / 2.0f);
            // With one eye alone, its own height serves.
            if (second || first)
                return Vector2(0.0f, onPhoto((second ? second : first)->center()).y);
            return std::nullopt;
        }
        case LipCommissureGuide: {
            // The outer lip contour when there is one (the contour wizard defines no inner one), else the inner.
            std::optional<FaceData::Feature> mouth = landmarks.landmarkFeature(LMFeatureDetectorController::OuterLips);
            if (!mouth)
                mouth = landmarks.landmarkFeature(LMFeatureDetectorController::InnerLips);
            if (!mouth)
                return std::nullopt;
            const QList<QPoint> &points = mouth->points();
            // The first point and the one halfway round the contour stand for the two corners of
            // the mouth; with 12 points these are 0 and 6. Heights of 310 and 317 average 313.5,
            // which is rounded to 314.
            const double y = (double(onPhoto(points.first()).y) + double(onPhoto(points.at(points.size() / 2)).y)) / 2.0;
            return Vector2(0.0f, float(std::round(y)));
        }
        default:
            return std::nullopt;
        }
    };
    const auto defaultPosition = [](int key) {
        switch (key) {
        case LeftEyeGuide:
            return Vector2(defaultLeftEyeX, 0.0f);
        case RightEyeGuide:
            return Vector2(defaultRightEyeX, 0.0f);
        case PupilsGuide:
            return Vector2(0.0f, defaultPupilsY);
        // Also the lip commissure's case, the one remaining key that initSceneContent collects.
        default:
            return Vector2(0.0f, defaultLipCommissureY);
        }
    };

    for (const std::shared_ptr<SceneElement> &element : faceGuides) {
        const auto line = std::dynamic_pointer_cast<GuideLine>(element);
        if (!line)
            continue;
        const int key = line->key();
        Vector2 position = defaultPosition(key);
        // The line's direction decides which coordinate the single stored number fills: a stored
        // 120 becomes (0, 120) for a horizontal guide and (120, 0) for a vertical one.
        if (const std::optional<float> stored = storedPosition(key))
            position = line->isHorizontal() ? Vector2(0.0f, *stored) : Vector2(*stored, 0.0f);
        else if (const std::optional<Vector2> fromLandmarks = landmarkPosition(key))
            position = *fromLandmarks;
        line->setHandlePosition(position);
    }
}

// Maps a point of the upright photo to where it appears on screen. The caller holds the scene.
// Without a design layer the point comes back unturned.
Vector2 LMRotationCalibrationController::landmarkInScene(const LMShownScene &shown, const QPointF &point)
{
    const Vector2 onPhoto(float(point.x()), float(point.y()));
    const std::shared_ptr<DesignLayer> design = shown.layer() ? shown.layer()->activeDesignLayer() : nullptr;
    if (!design)
        return onPhoto;
    // setPhotoAngle only sets the layer's angle; the transform is brought up to date here so that
    // the mapping uses the new one.
    design->updateTransform();
    return design->mapToScene(onPhoto);
}

// Depends on the current rotation, so onFeaturesLoaded calls it after setPhotoAngle. The same
// landmarks give another x once the photo is turned.
float LMRotationCalibrationController::midlineFromLandmarks() const
{
    LMFeatureDetectorController *detector = featureDetectorController();
    const LMShownScene shown(drawContext());
    // Taken on the photo as it is turned now: the face's centre line stands upright once it is levelled.
    const std::optional<double> centre = LMFeatureDetectorController::centreLineX(
        detector->faceData(), [&](const QPointF &point) {
            // Uses the lock taken above, which stays held while centreLineX calls back for its
            // points.
            const Vector2 scene = landmarkInScene(shown, point);
            return QPointF(double(scene.x), double(scene.y));
        });
    // When the landmarks yield no centre line, the detector's own midline value is used instead.
    return centre ? float(*centre) : float(detector->calculateMidLineX());
}

// Requests no frame itself; a caller that needs the change on screen at once has to see to that.
void LMRotationCalibrationController::setFaceGuidesActive(bool active)
{
    const LMShownScene shown(drawContext());
    for (const std::shared_ptr<SceneElement> &line : faceGuides)
        line->setActive(active, /*recursive=*/false);
}
