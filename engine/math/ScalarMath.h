#pragma once

// Scalar helpers of the engine's math: rounding, signs, angle wrapping and the almost-equal test.
// Everything is single precision and inline; nothing checks its input (NaN and infinity propagate).

#include <algorithm>
#include <cmath>
#include <cstdint>

// The float forms of the standard maths functions, kept in their own namespace so they never
// shadow the C library's names.
namespace FloatMath {

inline float sin(float x)
{
    return std::sin(x);
}
inline float cos(float x)
{
    return std::cos(x);
}
inline float tan(float x)
{
    return std::tan(x);
}
inline float asin(float x)
{
    return std::asin(x);
}
inline float acos(float x)
{
    return std::acos(x);
}
inline float atan(float x)
{
    return std::atan(x);
}
inline float atan2(float y, float x)
{
    return std::atan2(y, x);
}
inline float pow(float x, float y)
{
    return std::pow(x, y);
}
inline float exp(float x)
{
    return std::exp(x);
}
inline float expm1(float x)
{
    return std::expm1(x);
}
inline float log(float x)
{
    return std::log(x);
}
inline float log2(float x)
{
    return std::log2(x);
}
inline float log10(float x)
{
    return std::log10(x);
}
inline float remainder(float x, float y)
{
    return std::remainder(x, y);
}
inline float modf(float x, float *integralPart)
{
    return std::modf(x, integralPart);
}
inline float fmod(float x, float y)
{
    return std::fmod(x, y);
}
inline float ceil(float x)
{
    return std::ceil(x);
}
inline float floor(float x)
{
    return std::floor(x);
}
inline float trunc(float x)
{
    return std::trunc(x);
}
inline float sqrt(float x)
{
    return std::sqrt(x);
}

} // namespace FloatMath

// The float nearest pi and 2 pi; angle wrapping and the random angles are defined on these.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

// Logarithm of a to the base b.
inline float logBase(float a, float b)
{
    return std::log(a) / std::log(b);
}

inline float square(float x)
{
    return x * x;
}

inline float inverseSqrt(float x)
{
    return 1.0f / std::sqrt(x);
}

// Nearest whole number with halves away from zero. Adding the float just below 0.5 (rather than
// 0.5) keeps 0.49999997 from rounding up to 1.
inline float roundHalfAway(float x)
{
    return std::trunc(x + std::copysign(0.49999997f, x));
}

// -1 when the sign bit is set (also for -0.0 and a negative NaN), else 1.
inline float sign(float x)
{
    return std::signbit(x) ? -1.0f : 1.0f;
}

// 0 for a value that compares equal to 0, else as sign().
inline float signOrZero(float x)
{
    return x == 0.0f ? 0.0f : sign(x);
}

// Integer magnitudes computed in the operand's own width: the most negative value maps to itself
// (two's complement wrap, well defined through the unsigned type).
inline std::int32_t integerAbs(std::int32_t v)
{
    return v < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
}

inline std::int16_t integerAbs(std::int16_t v)
{
    return v < 0 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(0u - static_cast<std::uint16_t>(v))) : v;
}

inline std::int8_t integerAbs(std::int8_t v)
{
    return v < 0 ? static_cast<std::int8_t>(static_cast<std::uint8_t>(0u - static_cast<std::uint8_t>(v))) : v;
}

// Folds an angle in radians into (-pi, pi]; pi stays pi and -pi becomes pi.
inline float wrapAngle(float a)
{
    const float r = std::fmod(a, kTwoPi);
    if (r > kPi)
        return r - kTwoPi;
    if (r <= -kPi)
        return r + kTwoPi;
    return r;
}

// In-place form of wrapAngle(); a separate name so that wrapAngle(x) never changes x.
inline void wrapAngleInPlace(float &a)
{
    a = wrapAngle(a);
}

// Clamps one vector component into [lo, hi]; a NaN becomes lo.
inline float clampComponent(float v, float lo, float hi)
{
    return v > lo ? std::min(v, hi) : lo;
}

// True when epsilon is strictly greater than the distance between a and b.
inline bool nearlyEqual(float a, float b, float epsilon)
{
    return epsilon > std::abs(a - b);
}

// The engine's almost-equal test on one pair: relative tolerance of one part in 10^5 of the smaller
// magnitude. A zero equals only an exact zero, and a NaN equals nothing.
inline bool almostEqual(float a, float b)
{
    const float absA = std::max(-a, a);
    const float absB = std::max(-b, b);
    const float diff = a - b;
    const float absDiff = std::max(-diff, diff);
    return std::min(absA, absB) >= absDiff * 100000.0f;
}
