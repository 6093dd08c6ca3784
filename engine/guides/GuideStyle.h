#pragma once

#include "base/PackedColor.h"

namespace LibVellox {

// The half-transparent light cyan in which the guides, their measure lines and the calibration line
// draw.
inline constexpr PackedColor guideLineColor = packColor(103, 253, 247, 128);

} // namespace LibVellox
