#pragma once

#include "case/FaceData.h"
#include "math/Vector2.h"
#include "screens/base/LMViewControllerBase.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>
#include <QtQml/qqmlregistration.h>

class LMShownScene;

namespace LibVellox {
class SceneElement;
class Stroke;
} // namespace LibVellox

// The controller behind the page "Face Setup & Rotation": the frontal photo in a calibration scene of its
// own (never the case's design), turned until the face is level, with the facial midline and four face
// guide lines (eyes, pupils, lip commissures) laid over it and the face landmarks drawn as contour strokes.
// When the case has no usable landmarks, the contour wizard asks the user to place the jaw, eye and lip
// contours by hand, one step each. Leaving the page (saveData) writes the rotation, the midline and the
// guide positions into the case's calibration and merges the contours into this page's landmarks.
//
// Contract:
// - GUI thread only. Every scene access holds the render item's scene lock (recursive: the operations
//   call one another while holding it).
// - Without a render item (or an application controller, for the reads) the angle, midline and opacity
//   operations do nothing and the reads give 0. Without an open case nothing is built and nothing is
//   written into a case.
// - The angle is the calibration angle in degrees: the frontal photo's element angle less its base
//   orientation (quarter turns). The active design layer, which holds the contour strokes, turns by the
//   calibration angle alone.
// - Missing landmark features or points, a missing photo, guide line or tool skip the step that needs them.
//
// Its members live in files by concern: LMRotationCalibrationController.cpp (angle, midline, contour
// opacity, scene set-up, landmarks and guide placement), LMRotationCalibrationWizard.cpp (the contour
// wizard) and LMRotationCalibrationResult.cpp (saveData and the landmark merge).
class LMRotationCalibrationController : public LMViewControllerBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float photoRotation READ photoRotation WRITE setPhotoAngle NOTIFY rotationChanged)
    Q_PROPERTY(float computedAngle READ computedAngle NOTIFY computedAngleChanged)
    Q_PROPERTY(bool wizardActive READ wizardActive NOTIFY wizardActiveChanged)
    Q_PROPERTY(QVariantMap currentWizardStep READ currentWizardStep NOTIFY currentWizardStepChanged)
    Q_PROPERTY(float featureStrokesOpacity READ featureStrokesOpacity WRITE setFeatureStrokesOpacity NOTIFY
            featureStrokesOpacityChanged)

public:
    // Element keys of the face guide lines in the calibration scene's guides layer.
    enum FaceGuideKey : int {
        RightEyeGuide = 18,
        LeftEyeGuide = 19,
        LipCommissureGuide = 20,
        PupilsGuide = 21,
    };

    // The contour wizard's rows: "canSkip", "type", "index", "text" and "points" (the template contour in a
    // 6000 x 4000 frame). Built once.
    static const QList<QJsonObject> &wizardSteps();
    static constexpr int wizardFrameWidth = 6000;
    static constexpr int wizardFrameHeight = 4000;

    explicit LMRotationCalibrationController(QObject *parent = nullptr);
    ~LMRotationCalibrationController() override;

    float photoRotation() const;
    float computedAngle() const;
    bool wizardActive() const { return wizardStepIndex >= 0; }
    QVariantMap currentWizardStep() const;
    float featureStrokesOpacity() const;
    void setFeatureStrokesOpacity(float opacity);

    // Read-only views of the page's state: the contour strokes by landmark feature type, the four face
    // guide lines (Left Eye, Right Eye, Pupils, Lip Commissure) and the wizard's row (-1 while inactive).
    const QMap<int, std::shared_ptr<LibVellox::Stroke>> &contourStrokes() const { return featureStrokes; }
    const std::vector<std::shared_ptr<LibVellox::SceneElement>> &faceGuideLines() const { return faceGuides; }
    int wizardStep() const { return wizardStepIndex; }

    Q_INVOKABLE void viewDidAppear() override;
    Q_INVOKABLE void initSceneContent() override;
    Q_INVOKABLE void viewWillDisappear() override;
    Q_INVOKABLE void saveData() override;
    bool canZoom() const override;
    // Only the handles are dragged; a drag anywhere else moves the view.
    int inputPolicy() const override { return EditHandles; }

public slots:
    void requestNextWizardStep();
    void skipWizardStep();
    void doAutoCalibration();
    void setPhotoAngle(float angle);
    void stepUpAngle();
    void stepDownAngle();
    void setMidlinePosX(float posX);

signals:
    void rotationChanged();
    void computedAngleChanged();
    void featureStrokesOpacityChanged();
    void wizardActiveChanged();
    void currentWizardStepChanged();

private slots:
    void onFacePreprocessFinished();

private:
    // The frontal photo's base orientation in quarter turns; 0 without an open case.
    int frontalQuarterTurns() const;
    void beginFaceProcessing();
    void loadLandmarksOrStartWizard();
    void onFeaturesLoaded();
    bool drawLandmarkStrokes();
    void placeFaceGuides();
    // A point of the landmarks (the upright photo's centred frame) where the shown scene draws it: turned
    // with the photo by the active design layer, which holds the contours.
    static Vector2 landmarkInScene(const LMShownScene &shown, const QPointF &point);
    // The midline the landmarks give: the face's centre line as the scene shows it.
    float midlineFromLandmarks() const;
    // The midline the wizard's contours give: the jaw's centre line, else the outer lips' middle, as the
    // scene shows them; empty without either.
    std::optional<float> midlineFromContours() const;
    void setFaceGuidesActive(bool active);
    // The wizard's two halves: a step's template contour placed and selected for editing, and the end, where
    // the contours become the page's landmarks.
    void showWizardContour(const QJsonObject &step);
    void finishWizardContours();
    // A contour stroke (Catmull-Rom, turquoise, radius 2, selectable with its children), not yet added.
    static std::shared_ptr<LibVellox::Stroke> makeContourStroke();
    // Appends the stroke as the last child of the shown scene's active design layer; false without one.
    static bool addToActiveDesignLayer(const LMShownScene &shown, const std::shared_ptr<LibVellox::Stroke> &stroke);
    // The features the contour strokes describe: each stroke's path points offset by the translation of its
    // world transform, rounded half away from zero. When activate is set, each stroke is then made active
    // with its children and its transform updated.
    QMap<int, FaceData::Feature> featuresFromContours(bool activate) const;
    // Where a contour's path points lie in the layer that holds it (the upright photo's frame): the offset
    // to add to them.
    static Vector2 contourOffset(LibVellox::Stroke &stroke);

    int wizardStepIndex = -1;
    QMap<int, std::shared_ptr<LibVellox::Stroke>> featureStrokes;
    std::vector<std::shared_ptr<LibVellox::SceneElement>> faceGuides;
    // The wizard ended with contours: the case had no usable landmarks, and these become its landmarks.
    bool m_contoursPlacedByHand = false;
};
