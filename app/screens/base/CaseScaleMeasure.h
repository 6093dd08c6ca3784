#pragma once

// The case's scale is its first scale measure; a measure's segment no longer than
// caseScaleDegenerateLength gives no scale.
inline constexpr int caseScaleMeasure = 0;
inline constexpr double caseScaleDegenerateLength = 1e-5;
