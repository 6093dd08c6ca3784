/*
 * Tests the two-component vector: its memory layout, comparison, arithmetic, geometry and products
 * with matrices. Its own equality operator tolerates small differences, so exact results are
 * checked through a bitwise helper and rounded ones with an explicit tolerance. Many operations
 * exist both as a returning form and as one that writes to an output argument, and several tests
 * require the two to agree bit for bit. Zero lengths, NaN and infinite spans are covered as
 * defined behavior.
 */
#include "MathPrinters.h"
#include "MathTestValues.h"

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"

#include <QMetaType>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using mathtest::kHalfPi;
using mathtest::kNaN;

// Compares the raw bytes, because operator== would accept nearby values. It tells 0 from -0 and
// accepts a NaN with the same bits. This relies on the struct having no padding, which
// RecordLayout asserts.
bool bitEqual(const Vector2 &a, const Vector2 &b)
{
    return std::memcmp(&a, &b, sizeof(Vector2)) == 0;
}

TEST(Vector2, RecordLayout)
{
    static_assert(sizeof(Vector2) == 2 * sizeof(float));
    static_assert(std::is_trivially_copyable_v<Vector2>);
    const Vector2 v;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
}

// Runs each pair through both operators and both static functions, so the four cannot drift apart.
// The tolerance is relative: 1e-30 does not equal 0, however small it is, while 1.000001 equals 1.
TEST(Vector2, EqualityIsTheAlmostEqualTest)
{
    struct Case
    {
        const char *name;
        Vector2 a;
        Vector2 b;
        bool equal;
    };
    const Case cases[] = {
        { "within one part in 1e5", { 1.0f, 1.0f }, { 1.000001f, 1.0f }, true },
        { "beyond tolerance in x", { 1.0f, 1.0f }, { 1.0001f, 1.0f }, false },
        { "beyond tolerance in y", { 1.0f, 1.0f }, { 1.0f, 1.0001f }, false },
        { "zero against tiny", { 0.0f, 0.0f }, { 0.0f, 1e-30f }, false },
        { "both zero", { 0.0f, 0.0f }, { 0.0f, -0.0f }, true },
        { "NaN never equals", { kNaN, 0.0f }, { kNaN, 0.0f }, false },
        { "NaN in y", { 0.0f, kNaN }, { 0.0f, kNaN }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(Vector2::almostEqual(c.a, c.b), c.equal);
        EXPECT_EQ(Vector2::differs(c.a, c.b), !c.equal);
    }
}

TEST(Vector2, MetaTypeUsesTheAlmostEqualTest)
{
    // Looking a type up by name works only once it is registered, so this comes before the test
    // touches the type in any other way.
    const QMetaType type = QMetaType::fromName("Vector2");
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(type, QMetaType::fromType<Vector2>());
    const QVariant a = QVariant::fromValue(Vector2(1.0f, 1.0f));
    // QVariant compares two values of the same type with that type's operator==, so the tolerance
    // carries over.
    EXPECT_TRUE(a == QVariant::fromValue(Vector2(1.000001f, 1.0f)));
    EXPECT_FALSE(a == QVariant::fromValue(Vector2(1.0001f, 1.0f)));
}

TEST(Vector2, Arithmetic)
{
    const Vector2 a(1.0f, 2.0f);
    const Vector2 b(4.0f, -8.0f);
    EXPECT_TRUE(bitEqual(a + b, Vector2(5.0f, -6.0f)));
    EXPECT_TRUE(bitEqual(a - b, Vector2(-3.0f, 10.0f)));
    EXPECT_TRUE(bitEqual(a * b, Vector2(4.0f, -16.0f)));
    EXPECT_TRUE(bitEqual(a / b, Vector2(0.25f, -0.25f)));
    EXPECT_TRUE(bitEqual(a + 1.0f, Vector2(2.0f, 3.0f)));
    EXPECT_TRUE(bitEqual(a - 1.0f, Vector2(0.0f, 1.0f)));
    EXPECT_TRUE(bitEqual(a * 3.0f, Vector2(3.0f, 6.0f)));
    EXPECT_TRUE(bitEqual(a / 2.0f, Vector2(0.5f, 1.0f)));
    EXPECT_TRUE(bitEqual(8.0f / b, Vector2(2.0f, -1.0f)));
    // The vector comes first, yet the scalar is the numerator: 8 / 4 and 8 / -8.
    EXPECT_TRUE(bitEqual(Vector2::scalarDivide(b, 8.0f), Vector2(2.0f, -1.0f)));
    EXPECT_TRUE(bitEqual(-a, Vector2(-1.0f, -2.0f)));

    Vector2 out;
    Vector2::add(a, b, out);
    EXPECT_TRUE(bitEqual(out, a + b));
    Vector2::subtract(a, b, out);
    EXPECT_TRUE(bitEqual(out, a - b));

    // Each step stays exact in binary: (5, -6), (4, -7), (8, -3.5), (16, -7) and finally (4,
    // -1.75).
    Vector2 v = a;
    v += b;
    v -= Vector2(1.0f, 1.0f);
    v *= Vector2(2.0f, 0.5f);
    v *= 2.0f;
    v /= 4.0f;
    EXPECT_TRUE(bitEqual(v, Vector2(4.0f, -1.75f)));
    v.negate();
    EXPECT_TRUE(bitEqual(v, Vector2(-4.0f, 1.75f)));
    // A zero divisor gives an infinity, as IEEE arithmetic does.
    EXPECT_TRUE(std::isinf((a / Vector2(0.0f, 1.0f)).x));
}

TEST(Vector2, LengthsAndDistances)
{
    const Vector2 v(3.0f, 4.0f);
    EXPECT_EQ(v.length(), 5.0f);
    EXPECT_EQ(v.squaredLength(), 25.0f);
    EXPECT_EQ(v.inverseLength(), 0.2f);
    EXPECT_EQ(Vector2::dot(v, Vector2(2.0f, -1.0f)), 2.0f);
    EXPECT_EQ(Vector2::distance(Vector2(1.0f, 1.0f), Vector2(4.0f, 5.0f)), 5.0f);
    EXPECT_EQ(Vector2::squaredDistance(Vector2(1.0f, 1.0f), Vector2(4.0f, 5.0f)), 25.0f);
    EXPECT_EQ(Vector2(1.0f, 1.0f).distance(Vector2(4.0f, 5.0f)), 5.0f);

    Vector2 n = v;
    n.normalize();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    Vector2 out;
    v.normalized(out);
    EXPECT_TRUE(bitEqual(out, n));
    // No guard for the zero vector.
    const Vector2 zero = Vector2().normalized();
    // Dividing zero by a zero length gives NaN in both components, so callers must rule out the
    // zero vector themselves.
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y));

    // (2, 2) along the x axis from (1, 0) to (5, 0).
    EXPECT_EQ(Vector2(2.0f, 2.0f).projectedLength(Vector2(1.0f, 0.0f), Vector2(5.0f, 0.0f)), 2.0f);
    // Only the direction between the two points matters; the start is not subtracted from the
    // vector. Measured from (1, 0), the call above would have given 1 instead of 2. Swapping the
    // points flips the sign.
    EXPECT_EQ(Vector2(2.0f, 2.0f).projectedLength(Vector2(5.0f, 0.0f), Vector2(1.0f, 0.0f)), -2.0f);
}

// The angle is zero for (0, -1), positive to the left and negative to the right, with straight up
// at -pi instead of +pi. This runs against rotate, where a positive angle is counter-clockwise:
// turning (0, -1) by +pi/2 gives (1, 0), whose angle is -pi/2.
TEST(Vector2, AngleAndRotation)
{
    struct Case
    {
        const char *name;
        Vector2 v;
        float angle;
    };
    const Case cases[] = {
        { "down", { 0.0f, -1.0f }, 0.0f },
        { "right", { 1.0f, 0.0f }, -kHalfPi },
        { "left", { -1.0f, 0.0f }, kHalfPi },
        { "up", { 0.0f, 1.0f }, -3.1415927f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.v.angle(), c.angle);
    }

    Vector2 v(1.0f, 0.0f);
    v.rotate(kHalfPi);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);

    Vector2 out;
    Vector2(2.0f, 1.0f).rotated(3.1415927f, out);
    EXPECT_NEAR(out.x, -2.0f, 1e-6f);
    EXPECT_NEAR(out.y, -1.0f, 1e-6f);
    EXPECT_TRUE(bitEqual(Vector2(2.0f, 1.0f).rotated(3.1415927f), out));
}

TEST(Vector2, AbsMinMax)
{
    const Vector2 a = Vector2(-0.0f, -3.0f).abs();
    // The sign bit has to be read directly, since -0.0f == 0.0f holds.
    EXPECT_FALSE(std::signbit(a.x));
    EXPECT_EQ(a.y, 3.0f);
    // Clearing the sign bit also makes a negative NaN positive.
    EXPECT_FALSE(std::signbit(Vector2(-kNaN, 1.0f).abs().x));

    Vector2 out;
    // Works per component, so the result can mix both inputs: x from the first, y from the second.
    Vector2::min(Vector2(1.0f, 5.0f), Vector2(2.0f, -1.0f), out);
    EXPECT_TRUE(bitEqual(out, Vector2(1.0f, -1.0f)));
    Vector2::max(Vector2(1.0f, 5.0f), Vector2(2.0f, -1.0f), out);
    EXPECT_TRUE(bitEqual(out, Vector2(2.0f, 5.0f)));
}

TEST(Vector2, Clamp)
{
    struct Case
    {
        const char *name;
        Vector2 v;
        Vector2 expected;
    };
    // The bounds differ between x and y, so a clamp that used one component's limits for both
    // would fail.
    const Vector2 lo(0.0f, 0.5f);
    const Vector2 hi(1.0f, 0.7f);
    const Case cases[] = {
        { "below and inside", { -1.0f, 0.6f }, { 0.0f, 0.6f } },
        { "above both", { 2.0f, 0.9f }, { 1.0f, 0.7f } },
        { "NaN gives the lower bound", { kNaN, kNaN }, { 0.0f, 0.5f } },
        { "on the lower bound", { 0.0f, 0.5f }, { 0.0f, 0.5f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Vector2 out;
        Vector2::clamp(c.v, lo, hi, out);
        EXPECT_TRUE(bitEqual(out, c.expected));
    }
    // The lower bound wins when the bounds are crossed.
    EXPECT_TRUE(bitEqual(Vector2::clamp(Vector2(5.0f, -5.0f), 2.0f, 1.0f), Vector2(1.0f, 2.0f)));
    EXPECT_TRUE(bitEqual(Vector2::clamp(Vector2(0.5f, 3.0f), 0.0f, 1.0f), Vector2(0.5f, 1.0f)));
}

TEST(Vector2, LerpClampsTheParameter)
{
    // Components chosen so that a + (b - a) * t would not reproduce a or b exactly.
    const Vector2 a(0.1f, 1e8f);
    // Floats near 1e8 are 8 apart, so in y the difference b - a rounds to -1e8. The plain formula
    // at t = 1 would then give 0 instead of 3.
    const Vector2 b(0.7f, 3.0f);
    struct Case
    {
        const char *name;
        float t;
        Vector2 expected;
    };
    const Case cases[] = {
        { "before the start", -0.5f, a },
        { "at the start", 0.0f, a },
        { "past the end", 1.5f, b },
        { "at the end", 1.0f, b },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Vector2 out;
        Vector2::lerp(a, b, c.t, out);
        EXPECT_TRUE(bitEqual(out, c.expected));
    }
    // At the ends the interpolation formula is not used at all: an infinite span still yields a.
    const Vector2 far(-3e38f, 0.0f);
    // The span of 6e38 overflows to infinity, and infinity times 0 is NaN, which the plain formula
    // would return.
    EXPECT_TRUE(bitEqual(Vector2::lerp(far, Vector2(3e38f, 0.0f), 0.0f), far));
    const Vector2 mid = Vector2::lerp(Vector2(0.0f, 2.0f), Vector2(4.0f, 4.0f), 0.25f);
    EXPECT_TRUE(bitEqual(mid, Vector2(1.0f, 2.5f)));
}

TEST(Vector2, Reflect)
{
    // Computes v - 2 * dot(v, n) * n for a unit normal: the dot product is -1, so (0, 2) is added
    // to (1, -1).
    const Vector2 r = Vector2(1.0f, -1.0f).reflect(Vector2(0.0f, 1.0f));
    EXPECT_TRUE(bitEqual(r, Vector2(1.0f, 1.0f)));
}

TEST(Vector2, ProjectOntoLine)
{
    const Vector2 p = projectOntoLine(Vector2(3.0f, 5.0f), Vector2(0.0f, 1.0f), Vector2(10.0f, 1.0f));
    EXPECT_TRUE(bitEqual(p, Vector2(3.0f, 1.0f)));
    // Beyond the segment: the line is infinite.
    const Vector2 q = projectOntoLine(Vector2(-4.0f, 0.0f), Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    // The offset (-4, 0) dotted with (1, 1) is -4; divided by the squared length 2 this gives -2
    // steps along the line.
    EXPECT_TRUE(bitEqual(q, Vector2(-2.0f, -2.0f)));
    // Two equal points define no direction, and the zero squared length turns the result into NaN.
    // distanceToSegment, in contrast, accepts such input.
    const Vector2 degenerate = projectOntoLine(Vector2(1.0f, 1.0f), Vector2(2.0f, 2.0f), Vector2(2.0f, 2.0f));
    EXPECT_TRUE(std::isnan(degenerate.x));
}

// Outside the segment the nearest end counts: (13, -4) is 3 and 4 away from (10, 0), hence 5.
// Between the ends it is the perpendicular distance. A segment of zero length is treated as a
// point.
TEST(Vector2, DistanceToSegment)
{
    struct Case
    {
        const char *name;
        Vector2 a;
        Vector2 b;
        Vector2 p;
        float expected;
    };
    const Case cases[] = {
        { "degenerate segment", { 1.0f, 1.0f }, { 1.0f, 1.0f }, { 4.0f, 5.0f }, 5.0f },
        { "before a", { 0.0f, 0.0f }, { 10.0f, 0.0f }, { -3.0f, 4.0f }, 5.0f },
        { "beyond b", { 0.0f, 0.0f }, { 10.0f, 0.0f }, { 13.0f, -4.0f }, 5.0f },
        { "beside the middle", { 0.0f, 0.0f }, { 10.0f, 0.0f }, { 6.0f, -2.0f }, 2.0f },
        { "on the segment", { 0.0f, 0.0f }, { 10.0f, 10.0f }, { 5.0f, 5.0f }, 0.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(distanceToSegment(c.a, c.b, c.p), c.expected);
    }
}

TEST(Vector2, ProductsWithMatrices)
{
    // Columns (2, 0), (0, 3), translation (5, 7); elements 2, 5 and 8 are not read.
    const Matrix3x3 affine(2.0f, 0.0f, 99.0f, 0.0f, 3.0f, 99.0f, 5.0f, 7.0f, 99.0f);
    Vector2 v(1.0f, 1.0f);
    v.transform(affine);
    // x is 2 * 1 + 5 and y is 3 * 1 + 7. The 99s would show up if the unused elements were read.
    EXPECT_TRUE(bitEqual(v, Vector2(7.0f, 10.0f)));

    Matrix4x4 projective = Matrix4x4::translation(1.0f, 2.0f, 0.0f);
    projective.m[3] = 1.0f; // w = x + 1
    Vector2 out;
    Vector2(1.0f, 4.0f).projectPoint(projective, out);
    // The translated point is (2, 6) and w is 1 + 1 = 2, so the division gives (1, 3).
    EXPECT_TRUE(bitEqual(out, Vector2(1.0f, 3.0f)));

    // A direction ignores the translation, so the large offsets must leave no trace.
    Vector2(1.0f, 4.0f).transformDirection(Matrix4x4::translation(100.0f, 100.0f, 0.0f), out);
    EXPECT_TRUE(bitEqual(out, Vector2(1.0f, 4.0f)));
}

} // namespace
