#pragma once

#include <climits>
#include <cmath>

// Conversions of stored or computed coordinates to int. A plain cast of a value outside the int
// range is undefined behaviour, and files may hold any number: these saturate at the int range
// instead, and NaN gives 0.

// Truncates toward zero.
inline int saturatedTruncate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Rounds to the nearest integer, halves away from zero.
inline int saturatedRound(double value)
{
    return saturatedTruncate(std::round(value));
}
