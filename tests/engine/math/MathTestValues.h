#pragma once

#include <limits>

// Values the math suites share.
namespace mathtest {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A quarter turn in radians, as a float holds it.
inline constexpr float kHalfPi = 1.5707964f;

} // namespace mathtest
