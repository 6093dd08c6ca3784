/*
 * Steps colours toward a target in float arithmetic, channel by channel, and brings each result
 * back to a byte through one shared clamp that drops the fraction.
 */
#include "gpu/ColorEasing.h"

#include <algorithm>

namespace LibVellox {

namespace {
std::uint32_t saturatedByte(float value)
{
    // NaN lands on 0 as well.
    if (!(value > 0.0f))
        return 0;
    // The clamp comes before the cast because converting an out-of-range float to an integer is
    // undefined.
    return std::uint32_t(std::min(value, 255.0f));
}
} // namespace

std::uint32_t easeColor(const std::uint8_t *current, const std::uint8_t *target, float fraction)
{
    std::uint32_t channels[4];
    bool redJumps = false;
    for (int i = 0; i < 3; ++i) {
        const float step = (float(target[i]) - float(current[i])) * fraction;
        const bool jumps = step < 1.0f;
        if (i == 0)
            redJumps = jumps;
        channels[i] = jumps ? target[i] : saturatedByte(float(current[i]) + step);
    }
    // While red is still easing, alpha eases too, even downward; once red jumps, alpha lands
    // exactly.
    channels[3]
        = redJumps ? target[3] : saturatedByte(float(current[3]) + (float(target[3]) - float(current[3])) * fraction);
    return channels[0] | (channels[1] << 8) | (channels[2] << 16) | (channels[3] << 24);
}

void lerpColor(const std::uint8_t *a, const std::uint8_t *b, std::uint8_t *out, float t)
{
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t(saturatedByte(float(a[i]) + (float(b[i]) - float(a[i])) * t));
}

} // namespace LibVellox
