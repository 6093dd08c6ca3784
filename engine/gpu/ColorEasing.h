#pragma once

#include <cstdint>

namespace LibVellox {

// Moves a colour (four bytes R, G, B, A) a fraction of the way toward a target and returns it packed
// with red in the lowest byte. Only increases are eased: a channel whose step is below 1 (a falling
// channel, or the last small step) takes the target at once. Alpha follows red's decision.
std::uint32_t easeColor(const std::uint8_t *current, const std::uint8_t *target, float fraction);

// out = a + (b - a) x t per channel, truncated and saturated to 0..255.
void lerpColor(const std::uint8_t *a, const std::uint8_t *b, std::uint8_t *out, float t);

} // namespace LibVellox
