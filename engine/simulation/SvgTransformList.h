#pragma once

#include "math/Matrix3x3.h"

#include <QStringView>

#include <optional>

namespace LibVellox {

// Reads an SVG "transform" attribute: a list of matrix, translate, scale, rotate (optionally
// about a centre), skewX and skewY, applied to a point from the last to the first, as the list
// reads. Angles are in degrees. A list with an error anywhere gives nothing, and the element is
// then drawn as if it had no transform.
std::optional<Matrix3x3> readSvgTransformList(QStringView text);

} // namespace LibVellox
