#pragma once

#include <QString>

#include <memory>

class LMCaseCalibrationInfo;
class QLineF;

namespace LibVellox {
class GuidesLayer;
class Scene;
} // namespace LibVellox

// The scenes of the two calibration screens, built fresh for each set-up and owned by the caller: the
// rotation calibration (the frontal photo under labelled facial guide lines) and the two steps of the
// retracted-photo match (a reference segment marked on each photo).

// Guide keys of the rotation-calibration lines besides the midline (key 5).
namespace CalibrationGuideKey {
constexpr int rightEye = 18;
constexpr int leftEye = 19;
constexpr int lipCommissure = 20;
constexpr int pupils = 21;
} // namespace CalibrationGuideKey

// The frontal photo placed by the calibration and, with guides, a guides layer (key 15) with the
// midline at the calibration's midline x, the eye lines 200 to either side and the lip-commissure and
// pupil lines at y 800 and 200.
std::shared_ptr<LibVellox::Scene> makeRotationCalibrationScene(
    const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QString &frontalPhotoPath, bool withGuides);

// Step 0 of the match: the retracted photo turned by its base orientation only (its stored match is
// not applied, and the calibration is left as it is) under a calibration line at the secondary match
// line.
std::shared_ptr<LibVellox::Scene> makeSecondaryMatchScene(
    const std::shared_ptr<LMCaseCalibrationInfo> &calibration, const QString &retractedPhotoPath);

// The later steps: both photos placed by the calibration, the retracted one fully transparent, and a
// calibration line at the primary match line.
std::shared_ptr<LibVellox::Scene> makePrimaryMatchScene(const std::shared_ptr<LMCaseCalibrationInfo> &calibration,
    const QString &frontalPhotoPath, const QString &retractedPhotoPath);

// A guide line of the orientation (0 vertical, 1 horizontal) with its handle at (x, y) and the label,
// when there is one, on the handle.
void addGuideLine(const std::shared_ptr<LibVellox::GuidesLayer> &guides, int key, int orientation, const QString &label,
    float x, float y);

// A calibration line at the stored match line, or from (-100, 0) to (100, 0) while that is not set,
// in the scene's active content layer.
void addCalibrationLine(LibVellox::Scene &scene, const QLineF &matchLine);
