#pragma once

#include "math/Vector2.h"

#include <array>
#include <optional>

// Where an export panel's camera looks: the largest view of the panel's shape that the photo fills, as
// near the face as that allows. A levelled photo is turned in the scene, so a view that frames the whole
// photo would show the background in wedges at its corners (and in bands beside a photo of another
// shape): an export shows the photo edge to edge instead.
struct ExportFrame
{
    Vector2 centre;
    // The view's half width and half height, in scene units.
    Vector2 halfSize;
};

// photoCorners: the photo's four corners in the scene, in order around it (its top left, top right,
// bottom right, bottom left in the photo's own frame). aspect: the panel's width over its height.
// wanted: the point the view centres on when the photo leaves room (the face). fixedCentreX: a view
// centre x the frame must keep (the facial midline of the mirrored comparison); the view is then the
// largest the photo fills with its centre on that line. Empty for a photo without area, an aspect
// that is not positive, or a fixed x off the photo.
std::optional<ExportFrame> exportFrame(const std::array<Vector2, 4> &photoCorners, float aspect,
    Vector2 wanted, std::optional<float> fixedCentreX = std::nullopt);
