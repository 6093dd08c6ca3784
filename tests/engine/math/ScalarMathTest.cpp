/*
 * Checks the small float and integer helpers on the inputs where they are easiest to get wrong:
 * ties, range ends, signed zeros, NaN, infinity and the lowest integers. Larger groups run as
 * tables whose rows carry a name, so a failure tells which row broke. Float results are compared
 * exactly except for the logarithms, where the last bits may differ.
 */
#include "math/ScalarMath.h"
#include "MathTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using mathtest::kNaN;
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ScalarMath, RoundHalfAwayRoundsHalvesAwayFromZero)
{
    struct Case
    {
        const char *name;
        float in;
        float expected;
    };
    // 0.49999997 is the largest float below one half. Adding 0.5 to it in float rounds up to 1, so
    // adding and truncating would wrongly give 1 instead of 0.
    const Case cases[] = {
        { "2.5 up", 2.5f, 3.0f },
        { "-2.5 down", -2.5f, -3.0f },
        { "just below one half stays 0", 0.49999997f, 0.0f },
        { "-0.5 goes to -1", -0.5f, -1.0f },
        { "0.5 goes to 1", 0.5f, 1.0f },
        { "1.4 to 1", 1.4f, 1.0f },
        { "-1.6 to -2", -1.6f, -2.0f },
        { "whole number unchanged", 7.0f, 7.0f },
        { "zero", 0.0f, 0.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundHalfAway(c.in), c.expected);
    }
}

TEST(ScalarMath, WrapAngleFoldsIntoHalfOpenRange)
{
    struct Case
    {
        const char *name;
        float in;
        float expected;
    };
    // The range is open at -pi and closed at pi, so both ends give pi. Other values shift by whole
    // turns: 4 - 6.2831855 = -2.2831855, and 10 takes off two turns to give -2.566371.
    const Case cases[] = {
        { "pi stays pi", 3.1415927f, 3.1415927f },
        { "-pi becomes pi", -3.1415927f, 3.1415927f },
        { "4 wraps down", 4.0f, -2.2831855f },
        { "-4 wraps up", -4.0f, 2.2831855f },
        { "10 wraps down", 10.0f, -2.566371f },
        { "inside unchanged", 1.0f, 1.0f },
        { "zero", 0.0f, 0.0f },
        { "two pi is zero", 6.2831855f, 0.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapAngle(c.in), c.expected);
        float inPlace = c.in;
        wrapAngleInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expected);
    }
    // NaN stays NaN and is not folded into some ordinary angle.
    EXPECT_TRUE(std::isnan(wrapAngle(kNaN)));
}

TEST(ScalarMath, SignLooksAtTheSignBit)
{
    struct Case
    {
        const char *name;
        float in;
        float sign;
        // Differs from sign only for the two zeros, where it is 0.
        float signOrZero;
    };
    // Negating a NaN flips its sign bit, and -0 has that bit set. A comparison with 0 could not
    // tell these rows apart, so the bit itself must decide.
    const Case cases[] = {
        { "positive", 2.0f, 1.0f, 1.0f },
        { "negative", -0.001f, -1.0f, -1.0f },
        { "positive zero", 0.0f, 1.0f, 0.0f },
        { "negative zero", -0.0f, -1.0f, 0.0f },
        { "positive NaN", kNaN, 1.0f, 1.0f },
        { "negative NaN", -kNaN, -1.0f, -1.0f },
        { "negative infinity", -kInf, -1.0f, -1.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(c.in), c.sign);
        EXPECT_EQ(signOrZero(c.in), c.signOrZero);
    }
}

TEST(ScalarMath, IntegerAbsWorksInTheOperandsWidth)
{
    EXPECT_EQ(integerAbs(std::int32_t(-5)), 5);
    EXPECT_EQ(integerAbs(std::int32_t(7)), 7);
    // The lowest value has no positive counterpart in two's complement, so it comes back unchanged
    // and still negative.
    EXPECT_EQ(integerAbs(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(integerAbs(std::int16_t(-300)), std::int16_t(300));
    EXPECT_EQ(integerAbs(std::numeric_limits<std::int16_t>::min()), std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(integerAbs(std::int8_t(-100)), std::int8_t(100));
    // The result must stay 8 bits wide: widened to int it would be 128, and this comparison with
    // -128 would fail.
    EXPECT_EQ(integerAbs(std::numeric_limits<std::int8_t>::min()), std::numeric_limits<std::int8_t>::min());
}

TEST(ScalarMath, AlmostEqualIsRelativeAndExactAtZero)
{
    struct Case
    {
        const char *name;
        float a;
        float b;
        bool equal;
    };
    // The tolerance scales with the operands: 1e6 and 1.000001e6 differ by 1 and still match. Next
    // to zero that leaves no slack, so even 1e-30 is different from 0, in either order. The NaN
    // rows cover each position, since no comparison with NaN holds.
    const Case cases[] = {
        { "identical", 1.0f, 1.0f, true },
        { "one millionth apart", 1.0f, 1.000001f, true },
        { "one ten-thousandth apart", 1.0f, 1.0001f, false },
        { "large values, same relative step", 1.0e6f, 1.000001e6f, true },
        { "zero against zero", 0.0f, 0.0f, true },
        { "zero against negative zero", 0.0f, -0.0f, true },
        { "zero against tiny", 0.0f, 1e-30f, false },
        { "tiny against zero", 1e-30f, 0.0f, false },
        { "opposite signs", 1.0f, -1.0f, false },
        { "NaN against itself", kNaN, kNaN, false },
        { "NaN against a number", kNaN, 1.0f, false },
        { "number against NaN", 1.0f, kNaN, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(almostEqual(c.a, c.b), c.equal);
    }
}

TEST(ScalarMath, NearlyEqualIsStrict)
{
    EXPECT_TRUE(nearlyEqual(1.0f, 1.25f, 0.5f));
    // The difference equals the tolerance, which is not close enough. These values are exact in
    // binary, so the test really sits on the boundary.
    EXPECT_FALSE(nearlyEqual(1.0f, 1.5f, 0.5f));
    // With a tolerance of 0 nothing matches, not even a value and itself.
    EXPECT_FALSE(nearlyEqual(1.0f, 1.0f, 0.0f));
    EXPECT_FALSE(nearlyEqual(kNaN, 1.0f, 10.0f));
}

TEST(ScalarMath, SmallHelpers)
{
    EXPECT_FLOAT_EQ(logBase(8.0f, 2.0f), 3.0f);
    EXPECT_FLOAT_EQ(logBase(1000.0f, 10.0f), 3.0f);
    EXPECT_EQ(square(-3.0f), 9.0f);
    EXPECT_EQ(inverseSqrt(4.0f), 0.5f);
    EXPECT_EQ(FloatMath::atan2(1.0f, 0.0f), std::atan2(1.0f, 0.0f));
    float whole = 0.0f;
    // Returns the fraction and stores the whole part through the pointer: 2.75 splits into 0.75
    // and 2.
    EXPECT_EQ(FloatMath::modf(2.75f, &whole), 0.75f);
    EXPECT_EQ(whole, 2.0f);
}

} // namespace
