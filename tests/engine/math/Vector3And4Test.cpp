/*
 * Tests the three- and four-component vectors together, as they share most of their operations.
 * Unlike the two-component type they compare exactly, so results that are exact in binary use
 * EXPECT_EQ directly, and rotations go through a helper with a tolerance. The matrix tests
 * separate points, directions, projective division and transposed products, mostly by choosing
 * translations and w rows that would show in a wrong result. Quaternion rotation is cross-checked
 * against the matrix built from the same quaternion.
 */
#include "MathPrinters.h"
#include "MathTestValues.h"

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mathtest::kHalfPi;
using mathtest::kNaN;

// Applies an absolute tolerance to each component. The default suits values near 1; the calls that
// gather more rounding pass 1e-5.
void expectNear(const Vector3 &actual, const Vector3 &expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The literals 3.0000002f and 4.0000005f are the next floats after 3 and 4, the smallest
// differences that can be told apart there. NaN equals nothing, itself included, so != must be
// true for it.
TEST(Vector3, EqualityIsExact)
{
    // The Vector2 test would call these components equal.
    EXPECT_FALSE(Vector3(1.0f, 2.0f, 3.0f) == Vector3(1.0f, 2.0f, 3.0000002f));
    EXPECT_TRUE(Vector3(1.0f, 2.0f, 3.0f) != Vector3(1.0f, 2.0f, 3.0000002f));
    EXPECT_TRUE(Vector3(1.0f, 2.0f, 3.0f) == Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(Vector3(kNaN, 0.0f, 0.0f) == Vector3(kNaN, 0.0f, 0.0f));
    EXPECT_FALSE(Vector4(1.0f, 2.0f, 3.0f, 4.0f) == Vector4(1.0f, 2.0f, 3.0f, 4.0000005f));
    EXPECT_TRUE(Vector4(1.0f, 2.0f, 3.0f, 4.0f) == Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_TRUE(Vector4(0.0f, 0.0f, 0.0f, kNaN) != Vector4(0.0f, 0.0f, 0.0f, kNaN));
}

// Building from a shorter vector fills z with 0, but assigning one keeps the components it lacks:
// z stays 9 and w stays 10.
TEST(Vector3, ConversionsFromShorterVectors)
{
    EXPECT_EQ(Vector3::fromVector2(Vector2(1.0f, 2.0f)), Vector3(1.0f, 2.0f, 0.0f));

    Vector3 v(7.0f, 8.0f, 9.0f);
    v = Vector2(1.0f, 2.0f);
    EXPECT_EQ(v, Vector3(1.0f, 2.0f, 9.0f));

    Vector4 w(7.0f, 8.0f, 9.0f, 10.0f);
    w = Vector3(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(w, Vector4(1.0f, 2.0f, 3.0f, 10.0f));
}

TEST(Vector3, ArithmeticInAllForms)
{
    const Vector3 a(1.0f, 2.0f, 3.0f);
    const Vector3 b(2.0f, 4.0f, -6.0f);
    Vector3 out;
    Vector3::add(a, b, out);
    EXPECT_EQ(out, Vector3(3.0f, 6.0f, -3.0f));
    Vector3::subtract(a, b, out);
    EXPECT_EQ(out, Vector3(-1.0f, -2.0f, 9.0f));
    Vector3::multiply(a, b, out);
    EXPECT_EQ(out, Vector3(2.0f, 8.0f, -18.0f));
    Vector3::divide(a, b, out);
    EXPECT_EQ(out, Vector3(0.5f, 0.5f, -0.5f));
    Vector3::multiply(a, 2.0f, out);
    EXPECT_EQ(out, Vector3(2.0f, 4.0f, 6.0f));
    EXPECT_EQ(12.0f / b, Vector3(6.0f, 3.0f, -2.0f));
    // Goes through (3, 6, -3) and (1.5, 3, -1.5) before the sign change.
    Vector3 c = a;
    c += b;
    c *= 0.5f;
    c.negate();
    EXPECT_EQ(c, Vector3(-1.5f, -3.0f, 1.5f));

    EXPECT_EQ(Vector3(2.0f, 3.0f, 6.0f).length(), 7.0f);
    EXPECT_EQ(Vector3::dot(a, b), -8.0f);
    EXPECT_EQ(Vector3::distance(Vector3(), Vector3(2.0f, 3.0f, 6.0f)), 7.0f);
    // The direction is +z once its length of 2 is divided out, so the result is just the z
    // component.
    EXPECT_EQ(Vector3(5.0f, 1.0f, 1.0f).projectedLength(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 2.0f)), 1.0f);
    EXPECT_EQ(Vector3::clamp(Vector3(kNaN, 5.0f, 0.5f), 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.5f));
    // Outside 0 to 1 the parameter is clamped and the end itself is returned.
    EXPECT_EQ(Vector3::lerp(a, b, -1.0f), a);
    EXPECT_EQ(Vector3::lerp(a, b, 2.0f), b);
    EXPECT_EQ(Vector3::min(a, b), Vector3(1.0f, 2.0f, -6.0f));
    EXPECT_EQ(Vector3::max(a, b), Vector3(2.0f, 4.0f, 3.0f));
    EXPECT_EQ(Vector3(1.0f, -1.0f, 0.0f).reflect(Vector3(0.0f, 1.0f, 0.0f)), Vector3(1.0f, 1.0f, 0.0f));
}

// Heading is zero along -z and grows towards -x. Pitch is the arcsine of y, so it expects a unit
// vector. The Vector4 versions must ignore w, which is why it is 9 here.
TEST(Vector3, CrossHeadingPitch)
{
    EXPECT_EQ(Vector3::cross(Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Vector3::cross(Vector3(1.0f, 2.0f, 3.0f), Vector3(4.0f, 5.0f, 6.0f)), Vector3(-3.0f, 6.0f, -3.0f));

    EXPECT_EQ(Vector3(0.0f, 0.0f, -1.0f).heading(), 0.0f);
    EXPECT_FLOAT_EQ(Vector3(-1.0f, 0.0f, 0.0f).heading(), kHalfPi);
    EXPECT_FLOAT_EQ(Vector3(0.0f, 1.0f, 0.0f).pitch(), kHalfPi);
    // y is not clamped.
    EXPECT_TRUE(std::isnan(Vector3(0.0f, 1.5f, 0.0f).pitch()));
    EXPECT_FLOAT_EQ(Vector4(-1.0f, 0.0f, 0.0f, 9.0f).heading(), kHalfPi);
    EXPECT_FLOAT_EQ(Vector4(0.0f, -1.0f, 0.0f, 9.0f).pitch(), -kHalfPi);
}

TEST(Vector3, ProductsWithMatrices)
{
    // Translation (10, 20, 30) after a scale (2, 3, 4).
    const Matrix4x4 m
        = Matrix4x4::multiply(Matrix4x4::translation(10.0f, 20.0f, 30.0f), Matrix4x4::scaling(2.0f, 3.0f, 4.0f));
    const Vector3 v(1.0f, 1.0f, 1.0f);
    // The right-hand factor acts first: 1 * 2 + 10 = 12. Scaling after translating would give 22.
    // The direction below takes only the scale.
    EXPECT_EQ(v.transformPoint(m), Vector3(12.0f, 23.0f, 34.0f));
    EXPECT_EQ(v.transformDirection(m), Vector3(2.0f, 3.0f, 4.0f));

    Matrix4x4 projective;
    projective.m[11] = 1.0f; // w = z + 1
    Vector3 out;
    Vector3(2.0f, 4.0f, 1.0f).transformCoord(projective, out);
    // w is 1 + 1 = 2, and all three components are divided by it.
    EXPECT_EQ(out, Vector3(1.0f, 2.0f, 0.5f));

    // The transposed direction product undoes a rotation.
    const Matrix4x4 r = Matrix4x4::rotationZ(0.7f);
    expectNear(v.transformDirection(r).transposedTransformDirection(r), v);
    // A vector on the left of the matrix means the transposed product, so this must undo the
    // rotation as well.
    expectNear(v.transformDirection(r) * r, v);
}

TEST(Vector3, RotationByQuaternion)
{
    const Quaternion q = Quaternion::rotationZ(kHalfPi);
    expectNear(Vector3(1.0f, 0.0f, 0.0f).rotatedBy(q), Vector3(0.0f, 1.0f, 0.0f));
    expectNear(Vector3(0.0f, 1.0f, 0.0f).inverseRotatedBy(q), Vector3(1.0f, 0.0f, 0.0f));

    // Agrees with the matrix of the same quaternion.
    const Quaternion general = Quaternion::fromEuler(0.3f, -0.5f, 0.8f);
    const Vector3 v(1.0f, -2.0f, 0.5f);
    expectNear(v.rotatedBy(general), v.transformDirection(Matrix4x4::fromQuaternion(general)), 1e-5f);

    // A non-unit quaternion scales by its squared length.
    const Quaternion doubled(q.x * 2.0f, q.y * 2.0f, q.z * 2.0f, q.w * 2.0f);
    // Doubling each component makes the squared length 4, so the unit vector comes out with length
    // 4.
    expectNear(Vector3(1.0f, 0.0f, 0.0f).rotatedBy(doubled), Vector3(0.0f, 4.0f, 0.0f), 1e-5f);

    Vector4 out;
    Vector4(1.0f, 0.0f, 0.0f, 7.0f).rotatedBy(q, out);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    // The input w of 7 is dropped, not carried over.
    EXPECT_EQ(out.w, 0.0f);
}

TEST(Vector4, ProductsWithMatrices)
{
    const Matrix4x4 m
        = Matrix4x4::multiply(Matrix4x4::translation(10.0f, 20.0f, 30.0f), Matrix4x4::scaling(2.0f, 3.0f, 4.0f));
    Vector4 v(1.0f, 1.0f, 1.0f, 1.0f);
    Vector4 out;
    v.transform(m, out);
    // The input w of 1 is what lets the translation in; with w = 0 only the scale would remain.
    EXPECT_EQ(out, Vector4(12.0f, 23.0f, 34.0f, 1.0f));
    v.transform(m);
    EXPECT_EQ(v, out);

    Matrix4x4 projective;
    projective.m[15] = 2.0f;
    Vector4 p(2.0f, 4.0f, 6.0f, 1.0f);
    p.transformCoord(projective);
    // w starts as 2 * 1, divides the other components and ends up as 1.
    EXPECT_EQ(p, Vector4(1.0f, 2.0f, 3.0f, 1.0f));

    // Transposed: the translation column becomes the bottom row, read into w.
    Vector4 t(1.0f, 1.0f, 1.0f, 1.0f);
    t.transposedTransform(m, out);
    // w is 10 + 20 + 30 + 1 = 61, while x, y and z see only the scale.
    EXPECT_EQ(out, Vector4(2.0f, 3.0f, 4.0f, 61.0f));
    EXPECT_EQ(t * m, out);
    Vector4 outStatic;
    Matrix4x4::multiply(t, m, outStatic);
    EXPECT_EQ(outStatic, out);

    EXPECT_EQ(Vector4::transformDirection(m, Vector3(1.0f, 1.0f, 1.0f)), Vector4(2.0f, 3.0f, 4.0f, 0.0f));
    // Elements are listed column by column, so the 5 belongs to the first column. The transposed
    // product dots that column with the vector, 1 + 5 = 6 in x; the plain product would put the 6
    // in y.
    const Matrix4x4 shear(
        1.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(Vector4::transposedTransformDirection(shear, Vector3(1.0f, 1.0f, 0.0f)), Vector4(6.0f, 1.0f, 0.0f, 0.0f));
}

TEST(Vector4, ArithmeticAndClamp)
{
    const Vector4 a(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(a + a, Vector4(2.0f, 4.0f, 6.0f, 8.0f));
    EXPECT_EQ(a * 0.5f, Vector4(0.5f, 1.0f, 1.5f, 2.0f));
    EXPECT_EQ(a.squaredLength(), 30.0f);
    EXPECT_EQ(Vector4::dot(a, a), 30.0f);
    // The first two components meet the lower bound and the last two the upper one; 2 and 3
    // already sit on a bound and stay as they are.
    EXPECT_EQ(Vector4::clamp(a, Vector4(2.0f, 2.0f, 2.0f, 2.0f), Vector4(3.0f, 3.0f, 3.0f, 3.0f)),
        Vector4(2.0f, 2.0f, 3.0f, 3.0f));
    EXPECT_EQ(Vector4::lerp(Vector4(), a, 0.5f), Vector4(0.5f, 1.0f, 1.5f, 2.0f));
    Vector4 out;
    Vector4::subtract(a, a, out);
    EXPECT_EQ(out, Vector4());
}

} // namespace
