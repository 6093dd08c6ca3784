#pragma once

#include <QString>

#include <memory>

class LMCaseCalibrationInfo;

namespace LibVellox {
class ContentLayer;
class GuidesLayer;
class Scene;
} // namespace LibVellox

// The starting content of a design, built by free functions that keep no state: the first content
// layer holds the frontal photo (primary, photo tag 0) and the retracted photo (secondary, tag 1), a
// design layer and the guides layer (key 15); every further photo gets a content layer of its own,
// tagged with the photo's tag. The photos follow the case calibration.

// The registry groups (image id 0) of the handle images the shell registers at start-up.
namespace SceneHandleImage {
constexpr int curve = 100;
constexpr int horizontalLine = 101;
constexpr int verticalLine = 102;
constexpr int move = 108;
} // namespace SceneHandleImage

// A new design: the two photos placed by the calibration (the retracted one fully transparent), the
// lip-mask layer when there is a frontal photo, a design layer and the guides layer, with the default
// guide lines and the proportion guide when withGuides is set. An empty path leaves its photo out.
std::shared_ptr<LibVellox::Scene> makeInitialScene(const std::shared_ptr<LMCaseCalibrationInfo> &calibration,
    const QString &frontalPhotoPath, const QString &retractedPhotoPath, bool withGuides);

// Appends, without making it active, the content layer of a further photo. Photos from tag 2 on also
// get a design layer and a guides layer with the default guides; user photos (tag 100 and above) start
// with the proportion guide switched off. The caller holds the scene's lock.
std::shared_ptr<LibVellox::ContentLayer> makeContentLayerForPhoto(
    const std::shared_ptr<LibVellox::Scene> &scene, const QString &photoPath, int photoTag);

// Turns, scales and places the photos of the scene's first content layer by the calibration and sets
// the scene's millimetre scale from scale measure 0. Gives the active content layer its lip-mask layer
// when the first layer has a frontal photo; the mask sprite turns with that photo. std::out_of_range
// for a scene without content layers.
void applyCalibrationToPhotos(LibVellox::Scene &scene, const std::shared_ptr<LMCaseCalibrationInfo> &calibration);

// Adds a tiled photo sprite for each non-empty path and registers it as the layer's primary or
// secondary photo. Tiles load in the background; nothing is decoded here.
void setScenePhotos(const std::shared_ptr<LibVellox::ContentLayer> &layer, const QString &primaryPhotoPath,
    const QString &secondaryPhotoPath);

// The horizontal line (key 4, switched off) and the vertical midline (key 5).
void addDefaultGuideLines(const std::shared_ptr<LibVellox::GuidesLayer> &guides);

// The proportion guide (key 7) following the key-5 midline; nothing without a midline.
void addProportionGuide(const std::shared_ptr<LibVellox::GuidesLayer> &guides);
