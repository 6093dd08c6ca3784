#pragma once

// Process-wide multiply-with-carry random generator (two 32-bit words of state, z and w).
// One draw advances both words; the sequence is fully determined by the seeds, so callers that
// need repeatable values seed first. The state is shared by every thread; draws from several
// threads at once stay well defined but interleave.

#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>

// Each non-zero argument replaces its word; a zero argument leaves its word unchanged.
void setRandomSeeds(std::uint32_t seedW, std::uint32_t seedZ);
// w = seed and z = 362436069 (seedRandom(521288629) restores the initial state).
void seedRandom(std::uint32_t seed);
// Seeds from the calendar time in seconds and returns that time.
std::int64_t seedRandomFromTime();

// The raw 32-bit draw.
std::uint32_t randomBits();
// In (0, 1].
float randomUniform();
// In [0, 1].
float random01();
// In [0, max].
float randomUpTo(float max);
// In [lo, hi].
float randomRange(float lo, float hi);
// In [-1, 1].
float randomSigned();
// In [-s, s].
float randomSymmetric(float s);
// In [-pi, pi].
float randomAngle();
// A value of randomRange(lo, hi) whose sign is flipped when a second draw is even.
float randomRangeSigned(float lo, float hi);

// Components randomSigned times their scale, drawn x first.
Vector2 randomVector2(float sx, float sy);
Vector2 randomVector2(const Vector2 &scale);
Vector3 randomVector3(float sx, float sy, float sz);
Vector3 randomVector3(const Vector3 &scale);
