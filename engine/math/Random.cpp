/*
 * Produces pseudo-random numbers from two shared state words and shapes them into floats, angles
 * and vectors. The results are all built on randomBits(): drawFloat() turns its bits into a float
 * that the range functions divide by kRandomMax, while randomUniform() scales in double. A draw
 * moves the state on, so adding, dropping or reordering one shifts the sequence later callers see.
 */
#include "math/Random.h"

#include "math/ScalarMath.h"

#include <atomic>
#include <ctime>

namespace {

constexpr std::uint32_t kInitialZ = 362436069u;
constexpr std::uint32_t kInitialW = 521288629u;
// The generator's maximum 4294967295 as a float (rounds to 2^32).
constexpr float kRandomMax = static_cast<float>(4294967295u);

// Relaxed atomics: the generator makes no promise across threads, but concurrent draws must not be
// a data race.
std::atomic<std::uint32_t> stateZ { kInitialZ };
std::atomic<std::uint32_t> stateW { kInitialW };

float drawFloat()
{
    // Draws from 4294967168 up round to 2^32, the value of kRandomMax, so the ranges include their
    // upper end.
    return static_cast<float>(randomBits());
}

} // namespace

void setRandomSeeds(std::uint32_t seedW, std::uint32_t seedZ)
{
    // A zero word would stay zero, since 36969 * 0 + 0 is 0 again.
    if (seedW != 0)
        stateW.store(seedW, std::memory_order_relaxed);
    if (seedZ != 0)
        stateZ.store(seedZ, std::memory_order_relaxed);
}

void seedRandom(std::uint32_t seed)
{
    stateW.store(seed, std::memory_order_relaxed);
    // Resetting z too makes the sequence depend on seed alone, not on earlier draws.
    stateZ.store(kInitialZ, std::memory_order_relaxed);
}

std::int64_t seedRandomFromTime()
{
    const std::int64_t t = static_cast<std::int64_t>(std::time(nullptr));
    // A time of 200000 gives high = 3 and low = 200000.
    const auto high = static_cast<std::uint32_t>(t >> 16);
    const auto low = static_cast<std::uint32_t>(t);
    if (high != 0)
        stateW.store(high, std::memory_order_relaxed);
    if (low != 0)
        stateZ.store(low, std::memory_order_relaxed);
    return t;
}

std::uint32_t randomBits()
{
    std::uint32_t z = stateZ.load(std::memory_order_relaxed);
    std::uint32_t w = stateW.load(std::memory_order_relaxed);
    // The low half is multiplied and the high half added as carry; the largest sum, 36970 * 65535,
    // still fits 32 bits. From z = 1 and w = 1 the result is (36969 << 16) + 18000 = 2422818384.
    z = 36969u * (z & 0xFFFFu) + (z >> 16);
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    stateZ.store(z, std::memory_order_relaxed);
    stateW.store(w, std::memory_order_relaxed);
    return (z << 16) + w;
}

float randomUniform()
{
    // Adding 1 in double keeps a draw of 0 above zero and cannot wrap.
    return static_cast<float>((static_cast<double>(randomBits()) + 1.0) * 2.328306435454494e-10);
}

float random01()
{
    return drawFloat() / kRandomMax;
}

float randomUpTo(float max)
{
    return max * drawFloat() / kRandomMax;
}

float randomRange(float lo, float hi)
{
    return lo + drawFloat() * (hi - lo) / kRandomMax;
}

float randomSigned()
{
    return 2.0f * drawFloat() / kRandomMax - 1.0f;
}

float randomSymmetric(float s)
{
    return s * (2.0f * drawFloat() / kRandomMax - 1.0f);
}

float randomAngle()
{
    return drawFloat() * kTwoPi / kRandomMax - kPi;
}

float randomRangeSigned(float lo, float hi)
{
    const float r = (hi - lo) * (drawFloat() / kRandomMax) + lo;
    // Bit 0 comes from w alone, as z is shifted up by 16. With lo = 2 and hi = 5 the result lies
    // in [2, 5] or [-5, -2].
    const bool even = (randomBits() & 1u) == 0;
    return even ? -r : r;
}

Vector2 randomVector2(float sx, float sy)
{
    // Separate statements fix the draw order, which constructor arguments would leave unspecified.
    const float x = sx * randomSigned();
    const float y = sy * randomSigned();
    return Vector2(x, y);
}

Vector2 randomVector2(const Vector2 &scale)
{
    return randomVector2(scale.x, scale.y);
}

Vector3 randomVector3(float sx, float sy, float sz)
{
    const float x = sx * randomSigned();
    const float y = sy * randomSigned();
    const float z = sz * randomSigned();
    return Vector3(x, y, z);
}

Vector3 randomVector3(const Vector3 &scale)
{
    return randomVector3(scale.x, scale.y, scale.z);
}
