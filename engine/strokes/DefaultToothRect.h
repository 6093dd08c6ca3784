#pragma once

#include "math/BoundingBox.h"

#include <QString>

namespace LibVellox {

// The standard box of a tooth, by FDI tooth number, in the coordinates of the built-in smile
// template drawings. A tag without a row gives the box of tooth 13. Always valid.
BoundingBox defaultToothRect(const QString &toothTag);

} // namespace LibVellox
