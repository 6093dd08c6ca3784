#include "math/Random.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// The generator's first draws from its initial state (z = 362436069, w = 521288629) and after
// seedRandom(1).
constexpr std::uint32_t kInitialDraws[] = { 820856226u, 2331188998u, 4033440000u, 3169966213u };
constexpr std::uint32_t kSeedOneDraws[] = { 545736272u, 2334316800u, 595452751u };
constexpr std::uint32_t kInitialW = 521288629u;
constexpr float kMax = 4294967296.0f;

// Every test starts from the initial state, whatever ran before.
class RandomTest : public ::testing::Test
{
protected:
    void SetUp() override { seedRandom(kInitialW); }
};

TEST(RandomProcessStart, FirstDrawOfAFreshProcess)
{
    // A fresh copy of this program draws once and reports whether it saw the expected value, so
    // the check does not depend on what other tests drew before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(randomBits() == kInitialDraws[0] ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(RandomTest, SequencesFromKnownSeeds)
{
    for (std::uint32_t expected : kInitialDraws)
        EXPECT_EQ(randomBits(), expected);

    seedRandom(1);
    for (std::uint32_t expected : kSeedOneDraws)
        EXPECT_EQ(randomBits(), expected);
}

TEST_F(RandomTest, SetRandomSeedsIgnoresZeroArguments)
{
    seedRandom(1);
    setRandomSeeds(0, 0);
    EXPECT_EQ(randomBits(), kSeedOneDraws[0]);

    seedRandom(kInitialW);
    setRandomSeeds(1, 0); // w = 1, z stays at its initial value: the state of seedRandom(1)
    EXPECT_EQ(randomBits(), kSeedOneDraws[0]);

    seedRandom(1);
    setRandomSeeds(kInitialW, 362436069u);
    EXPECT_EQ(randomBits(), kInitialDraws[0]);
}

TEST_F(RandomTest, SeedFromTimeUsesBothHalvesOfTheTime)
{
    const std::int64_t before = std::time(nullptr);
    const std::int64_t t = seedRandomFromTime();
    EXPECT_GE(t, before);
    const std::uint32_t first = randomBits();
    setRandomSeeds(static_cast<std::uint32_t>(t >> 16), static_cast<std::uint32_t>(t));
    EXPECT_EQ(randomBits(), first);
}

TEST_F(RandomTest, FloatFormsOfTheFirstDraw)
{
    const float u = static_cast<float>(kInitialDraws[0]);
    struct Case
    {
        const char *name;
        float (*draw)();
        float expected;
    };
    const Case cases[] = {
        { "randomUniform", randomUniform, float((double(kInitialDraws[0]) + 1.0) * 2.328306435454494e-10) },
        { "random01", random01, u / kMax },
        { "randomSigned", randomSigned, 2.0f * u / kMax - 1.0f },
        { "randomAngle", randomAngle, u * 6.2831855f / kMax - 3.1415927f },
        { "randomUpTo", [] { return randomUpTo(10.0f); }, 10.0f * u / kMax },
        { "randomRange", [] { return randomRange(-2.0f, 6.0f); }, -2.0f + u * 8.0f / kMax },
        { "randomSymmetric", [] { return randomSymmetric(3.0f); }, 3.0f * (2.0f * u / kMax - 1.0f) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seedRandom(kInitialW);
        EXPECT_EQ(c.draw(), c.expected);
        // Each consumed exactly one draw.
        EXPECT_EQ(randomBits(), kInitialDraws[1]);
    }
}

TEST_F(RandomTest, MultiDrawFunctionsConsumeOneDrawPerValue)
{
    // The second draw (2331188998) is even, so the value is negated.
    const float r = (2.0f - 1.0f) * (float(kInitialDraws[0]) / kMax) + 1.0f;
    EXPECT_EQ(randomRangeSigned(1.0f, 2.0f), -r);
    EXPECT_EQ(randomBits(), kInitialDraws[2]);

    seedRandom(kInitialW);
    randomVector3(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(randomBits(), kInitialDraws[3]);

    seedRandom(kInitialW);
    const Vector2 v = randomVector2(Vector2(2.0f, 10.0f));
    EXPECT_EQ(v.x, 2.0f * (2.0f * float(kInitialDraws[0]) / kMax - 1.0f));
    EXPECT_EQ(v.y, 10.0f * (2.0f * float(kInitialDraws[1]) / kMax - 1.0f));
    EXPECT_EQ(randomBits(), kInitialDraws[2]);
}

TEST_F(RandomTest, RandomizeDrawsXFirst)
{
    Vector2 v(100.0f, 100.0f);
    v.randomize(1.0f, 10.0f);
    EXPECT_EQ(v.x, 2.0f * float(kInitialDraws[0]) / kMax - 1.0f);
    EXPECT_EQ(v.y, (2.0f * float(kInitialDraws[1]) / kMax - 1.0f) * 10.0f);

    seedRandom(kInitialW);
    Vector3 w;
    w.randomizeRange(0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f);
    // Two draws per component: x uses draws 1 and 2 (the second even: negated), y draws 3 and 4
    // (the second odd: kept).
    EXPECT_EQ(w.x, -(float(kInitialDraws[0]) / kMax));
    EXPECT_EQ(w.y, 1.0f * (float(kInitialDraws[2]) / kMax) + 1.0f);
}

TEST_F(RandomTest, ValuesStayInTheirRanges)
{
    for (int i = 0; i < 2000; ++i) {
        const float uniform = randomUniform();
        EXPECT_GT(uniform, 0.0f);
        EXPECT_LE(uniform, 1.0f);
        const float unit = random01();
        EXPECT_GE(unit, 0.0f);
        EXPECT_LE(unit, 1.0f);
        const float s = randomSigned();
        EXPECT_GE(s, -1.0f);
        EXPECT_LE(s, 1.0f);
        const float a = randomAngle();
        EXPECT_GE(a, -3.1415927f);
        EXPECT_LE(a, 3.1415927f);
        const float r = randomRange(5.0f, 6.0f);
        EXPECT_GE(r, 5.0f);
        EXPECT_LE(r, 6.0f);
        const float m = std::abs(randomRangeSigned(2.0f, 3.0f));
        EXPECT_GE(m, 2.0f);
        EXPECT_LE(m, 3.0f);
    }
}

} // namespace
