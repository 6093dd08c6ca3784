/*
 * Checks the 4x4 float matrix against hand-written element lists, against products of simpler
 * matrices and against points mapped through it. Elements are stored column by column and vectors
 * are columns, so m[12] to m[14] hold the translation and the right operand of a product acts
 * first. The tests share one exact and one tolerant comparer, plus a sample transform that has no
 * special symmetry to hide a wrong multiplication order. No test leaves state behind for another.
 */
#include "MathPrinters.h"
#include "MathTestValues.h"

#include "math/Matrix4x4.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mathtest::kHalfPi;

// The tolerance is absolute and applies to each element. EXPECT keeps going after a mismatch, so
// one run reports every wrong element, and a NaN in either matrix fails.
void expectMatrixNear(const Matrix4x4 &actual, const Matrix4x4 &expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// Plain float equality: 0 and -0 count as equal, and a NaN never matches, not even another NaN.
void expectMatrixEq(const Matrix4x4 &actual, const Matrix4x4 &expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

// A general affine matrix with rotation, non-uniform scale and translation.
Matrix4x4 sampleAffine()
{
    // The arguments are rotation, translation, scale. The determinant is 2 * 0.5 * 1.5 = 1.5, so
    // the matrix can be inverted.
    return Matrix4x4::fromTransform(
        Quaternion::fromEuler(0.4f, -0.2f, 1.1f), Vector3(3.0f, -2.0f, 5.0f), Vector3(2.0f, 0.5f, 1.5f));
}

TEST(Matrix4x4, LayoutAndDefault)
{
    static_assert(sizeof(Matrix4x4) == 16 * sizeof(float));
    const Matrix4x4 identity;
    expectMatrixEq(identity, Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    // The sixteen constructor arguments fill m in order, so each group of four is one column and
    // the last group is the translation.
    const Matrix4x4 t = Matrix4x4::translation(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(t.m[12], 1.0f);
    EXPECT_EQ(t.m[13], 2.0f);
    EXPECT_EQ(t.m[14], 3.0f);
    EXPECT_EQ(t.m[15], 1.0f);
}

TEST(Matrix4x4, ProductAppliesRightOperandFirst)
{
    const Matrix4x4 t = Matrix4x4::translation(1.0f, 0.0f, 0.0f);
    const Matrix4x4 r = Matrix4x4::rotationZ(kHalfPi);
    // r acts first: (1, 0) turns to (0, 1), then moves to (1, 1).
    const Vector2 rotateThenMove = Matrix4x4::mapPoint(Matrix4x4::multiply(t, r), Vector2(1.0f, 0.0f));
    EXPECT_NEAR(rotateThenMove.x, 1.0f, 1e-6f);
    EXPECT_NEAR(rotateThenMove.y, 1.0f, 1e-6f);
    Vector2 moveThenRotate;
    // With the operands swapped, (1, 0) moves to (2, 0) first and then turns to (0, 2).
    Matrix4x4::mapPoint(Matrix4x4::multiply(r, t), Vector2(1.0f, 0.0f), moveThenRotate);
    EXPECT_NEAR(moveThenRotate.x, 0.0f, 1e-6f);
    EXPECT_NEAR(moveThenRotate.y, 2.0f, 1e-6f);
    expectMatrixEq(t * r, Matrix4x4::multiply(t, r));
}

TEST(Matrix4x4, RotationsFollowTheRightHandRule)
{
    const float a = 0.3f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Each column is the image of an axis: x goes to (c, s, 0), so a positive angle turns x
    // towards y. The comparison is exact, so the elements must be the very std::cos and std::sin
    // values.
    expectMatrixEq(Matrix4x4::rotationZ(a), Matrix4x4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    expectMatrixEq(Matrix4x4::rotationX(a), Matrix4x4(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1));
    // About y, a positive angle turns z towards x and x towards -z. That puts the minus sign in
    // the first column, above the diagonal's mirror position used by the other two.
    expectMatrixEq(Matrix4x4::rotationY(a), Matrix4x4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1));
    // The axis-angle form agrees with the axis rotations.
    expectMatrixNear(Matrix4x4::fromAxisAngle(Vector3(0, 0, 1), a), Matrix4x4::rotationZ(a), 1e-6f);
    expectMatrixNear(Matrix4x4::fromAxisAngle(Vector3(1, 0, 0), a), Matrix4x4::rotationX(a), 1e-6f);
    expectMatrixNear(Matrix4x4::fromAxisAngle(Vector3(0, 1, 0), a), Matrix4x4::rotationY(a), 1e-6f);
}

TEST(Matrix4x4, InPlaceOperationsMultiplyOnTheRight)
{
    const Matrix4x4 base = sampleAffine();
    struct Case
    {
        const char *name;
        Matrix4x4 inPlace;
        Matrix4x4 product;
    };
    // Copies base before applying the operation, so every case starts from the same matrix and
    // base stays as the reference.
    auto apply = [&base](auto op) {
        Matrix4x4 m = base;
        op(m);
        return m;
    };
    // The checks after the loop pick cases by index (0 translate, 1 scale, 2 to 4 the rotations
    // about x, y and z), so a new case belongs at the end. The free axis (0, 0.6, 0.8) has length
    // 1.
    const Case cases[] = {
        { "translate", apply([](Matrix4x4 &m) { m.translate(1.0f, 2.0f, 3.0f); }),
            base * Matrix4x4::translation(1.0f, 2.0f, 3.0f) },
        { "scale", apply([](Matrix4x4 &m) { m.scale(2.0f, 3.0f, 4.0f); }),
            base * Matrix4x4::scaling(2.0f, 3.0f, 4.0f) },
        { "rotateX", apply([](Matrix4x4 &m) { m.rotateX(0.5f); }), base * Matrix4x4::rotationX(0.5f) },
        { "rotateY", apply([](Matrix4x4 &m) { m.rotateY(0.5f); }), base * Matrix4x4::rotationY(0.5f) },
        { "rotateZ", apply([](Matrix4x4 &m) { m.rotateZ(0.5f); }), base * Matrix4x4::rotationZ(0.5f) },
        { "rotate about an axis", apply([](Matrix4x4 &m) { m.rotate(Vector3(0.0f, 0.6f, 0.8f), 0.5f); }),
            base * Matrix4x4::fromAxisAngle(Vector3(0.0f, 0.6f, 0.8f), 0.5f) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A tolerance is needed because the in-place form may round differently from a full
        // product.
        expectMatrixNear(c.inPlace, c.product);
    }

    // The copying forms leave the source alone.
    Matrix4x4 out;
    base.translated(1.0f, 2.0f, 3.0f, out);
    // Exact this time: the copying form must give the same bits as the in-place one. out is reused
    // without a reset, so each call has to overwrite every element.
    expectMatrixEq(out, cases[0].inPlace);
    base.scaled(2.0f, 3.0f, 4.0f, out);
    expectMatrixEq(out, cases[1].inPlace);
    base.rotatedZ(0.5f, out);
    expectMatrixEq(out, cases[4].inPlace);
    expectMatrixEq(base.rotatedX(0.5f), cases[2].inPlace);
    expectMatrixEq(base.rotatedY(0.5f), cases[3].inPlace);
    // Checked after all the copying calls, so a write to base by one of them shows up here.
    expectMatrixEq(base, sampleAffine());
}

TEST(Matrix4x4, Constructors)
{
    // The scalar form scales by 2 on each axis and then moves by 5 on each axis, so the offset
    // itself is not scaled.
    expectMatrixEq(
        Matrix4x4::scalingTranslation(2.0f, 5.0f), Matrix4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 5, 5, 1));
    expectMatrixEq(Matrix4x4::scalingTranslation(Vector3(1, 2, 3), Vector3(4, 5, 6)),
        Matrix4x4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1));
    expectMatrixEq(Matrix4x4::scaling(3.0f), Matrix4x4::scaling(3.0f, 3.0f, 3.0f));

    const Quaternion q = Quaternion::fromEuler(0.4f, -0.2f, 1.1f);
    // Read right to left: scale, then rotate, then translate. Any other order would scale or turn
    // the offset (3, -2, 5).
    const Matrix4x4 expectedTransform = Matrix4x4::translation(3.0f, -2.0f, 5.0f) * Matrix4x4::fromQuaternion(q)
        * Matrix4x4::scaling(2.0f, 0.5f, 1.5f);
    expectMatrixNear(sampleAffine(), expectedTransform, 1e-6f);
    expectMatrixNear(Matrix4x4::fromEuler(0.4f, -0.2f, 1.1f), Matrix4x4::fromQuaternion(q));

    // A non-unit quaternion still gives the rotation; a zero one gives the identity.
    const Quaternion longer(q.x * 3.0f, q.y * 3.0f, q.z * 3.0f, q.w * 3.0f);
    expectMatrixNear(Matrix4x4::fromQuaternion(longer), Matrix4x4::fromQuaternion(q));
    // A zero quaternion has no length to divide by, so the identity stands in for it and no NaN
    // appears.
    expectMatrixEq(Matrix4x4::fromQuaternion(Quaternion(0, 0, 0, 0)), Matrix4x4());

    // The arguments are position, forward, up. The z column is -forward = (0, 0, 2), the x column
    // is forward x up = (2, 0, 0), and up is the y column as given. Nothing is normalised, so the
    // lengths carry through as scale.
    expectMatrixEq(Matrix4x4::fromBasis(Vector3(7, 8, 9), Vector3(0, 0, -2), Vector3(0, 1, 0)),
        Matrix4x4(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1));
    expectMatrixNear(Matrix4x4::fromBasisOrthonormal(Vector3(7, 8, 9), Vector3(0, 0, -2), Vector3(0, 3, 0)),
        Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1), 1e-6f);
    // Forward and up are normalised, but their cross product is used as it comes: with a tilted up
    // the side axes are shorter than 1.
    const float k = Vector3(0, 3, 0.5f).normalized().y;
    // k is 3 / sqrt(9.25), about 0.986. Forward (0, 0, -1) crossed with the unit up gives an x
    // axis of length k, and x crossed with forward gives a y axis of the same length.
    expectMatrixNear(Matrix4x4::fromBasisOrthonormal(Vector3(7, 8, 9), Vector3(0, 0, -2), Vector3(0, 3, 0.5f)),
        Matrix4x4(k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1), 1e-6f);

    // fromDirection turns -z onto d and keeps x in the x-z plane.
    const Vector3 d = Vector3(0.3f, -0.4f, -0.5f).normalized();
    const Matrix4x4 fd = Matrix4x4::fromDirection(d);
    const Vector3 minusZ = Vector3(0, 0, -1).transformDirection(fd);
    EXPECT_NEAR(minusZ.x, d.x, 1e-6f);
    EXPECT_NEAR(minusZ.y, d.y, 1e-6f);
    EXPECT_NEAR(minusZ.z, d.z, 1e-6f);
    // m[1] is the y part of the turned x axis. It must be exactly 0, which means the direction
    // adds no roll.
    EXPECT_EQ(fd.m[1], 0.0f);
    expectMatrixNear(fd, Matrix4x4::fromQuaternion(Quaternion::fromDirection(d)));
    // The extra arguments are position and scale, and the position is not affected by the scale.
    expectMatrixNear(Matrix4x4::fromDirection(d, Vector3(1, 2, 3), Vector3(2, 2, 2)),
        Matrix4x4::translation(1, 2, 3) * fd * Matrix4x4::scaling(2.0f), 1e-6f);
}

TEST(Matrix4x4, Projections)
{
    // The arguments are left, right, bottom, top, near, far. The scales are 2 / 4, 2 / 7 and -2 /
    // 9.5, and the offsets are -(3 - 1) / 4, -(5 - 2) / 7 and -(10 + 0.5) / 9.5. Depth -0.5 lands
    // on -1 and -10 on 1.
    const Matrix4x4 o = Matrix4x4::ortho(-1.0f, 3.0f, -2.0f, 5.0f, 0.5f, 10.0f);
    expectMatrixEq(o,
        Matrix4x4(0.5f, 0, 0, 0, 0, 2.0f / 7.0f, 0, 0, 0, 0, -2.0f / 9.5f, 0, -0.5f, -3.0f / 7.0f, -10.5f / 9.5f, 1));

    const Matrix4x4 p = Matrix4x4::perspective(kHalfPi, 2.0f, 1.0f, 11.0f);
    // Worked out with the same cos over sin as the expected bits require; a literal 1 could differ
    // in the last place.
    const float f = std::cos(kHalfPi / 2.0f) / std::sin(kHalfPi / 2.0f);
    // With near 1 and far 11, the depth terms are -(11 + 1) / 10 = -1.2 and -2 * 11 * 1 / 10 =
    // -2.2. The aspect ratio divides x only, and the -1 in m[11] puts -z into w for the
    // perspective divide.
    expectMatrixEq(p, Matrix4x4(f / 2.0f, 0, 0, 0, 0, f, 0, 0, 0, 0, -1.2f, -1, 0, 0, -2.2f, 0));
    // As far grows without bound the depth terms tend to -1 and -2 * near, which is -2 for a near
    // distance of 1.
    expectMatrixEq(Matrix4x4::infinitePerspective(kHalfPi, 2.0f),
        Matrix4x4(f / 2.0f, 0, 0, 0, 0, f, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0));

    // A camera at (0, 0, 5) looking at the origin moves the origin to (0, 0, -5).
    const Matrix4x4 view = Matrix4x4::lookAt(Vector3(0, 0, 5), Vector3(0, 0, 0), Vector3(0, 1, 0));
    EXPECT_EQ(Vector3(0, 0, 0).transformPoint(view), Vector3(0, 0, -5));
    const Matrix4x4 side = Matrix4x4::lookAt(Vector3(4, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 0));
    const Vector3 seen = Vector3(0, 0, 0).transformPoint(side);
    // The origin lies 4 units straight ahead of this camera, and a view looks along -z, so it
    // appears at z = -4 with no sideways offset.
    EXPECT_NEAR(seen.z, -4.0f, 1e-6f);
    EXPECT_NEAR(seen.x, 0.0f, 1e-6f);
}

TEST(Matrix4x4, TransposeAndDeterminant)
{
    const Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const Matrix4x4 t = m.transposed();
    expectMatrixEq(t, Matrix4x4(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16));
    Matrix4x4 inPlace = m;
    inPlace.transpose();
    expectMatrixEq(inPlace, t);

    // The first and third columns add up to twice the second, so the columns are dependent. The
    // small whole numbers multiply without rounding, which allows an exact 0.
    EXPECT_EQ(m.determinant(), 0.0f);
    EXPECT_EQ(Matrix4x4::scaling(2.0f, 3.0f, 4.0f).determinant(), 24.0f);
    // Rotation contributes 1 and translation nothing, which leaves the product of the scales, 2 *
    // 0.5 * 1.5.
    EXPECT_NEAR(sampleAffine().determinant(), 1.5f, 1e-5f);
    EXPECT_NEAR(Matrix4x4::rotationX(0.2f).determinant(), 1.0f, 1e-6f);
}

TEST(Matrix4x4, InverseOfInvertibleMatrices)
{
    // The perspective case has a last row other than (0, 0, 0, 1), so a shortcut meant for affine
    // matrices would fail on it.
    const Matrix4x4 cases[] = {
        Matrix4x4(),
        Matrix4x4::translation(3, -4, 5),
        Matrix4x4::scaling(2, 4, 8),
        sampleAffine(),
        Matrix4x4::perspective(1.0f, 1.5f, 0.1f, 100.0f),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Matrix4x4 inv;
        // ASSERT rather than EXPECT, because after a failed inverse the comparisons below mean
        // nothing.
        ASSERT_TRUE(cases[i].inverse(inv));
        expectMatrixNear(cases[i] * inv, Matrix4x4(), 1e-5f);
        Matrix4x4 inPlace = cases[i];
        inPlace.invert();
        expectMatrixEq(inPlace, inv);
    }
    // The out matrix may be the source.
    Matrix4x4 aliased = Matrix4x4::scaling(2, 4, 8);
    // The inverse must finish reading the source before it writes the result. Powers of two have
    // exact reciprocals, so the check can be exact.
    ASSERT_TRUE(aliased.inverse(aliased));
    expectMatrixEq(aliased, Matrix4x4::scaling(0.5f, 0.25f, 0.125f));
}

TEST(Matrix4x4, SingularMatrixIsNotInverted)
{
    Matrix4x4 singular = sampleAffine();
    // A zero column puts a factor of 0 into every term of the determinant, both for the whole
    // matrix and for its upper 3x3.
    singular.m[0] = singular.m[1] = singular.m[2] = singular.m[3] = 0.0f;
    const Matrix4x4 before = singular;

    // Starts as a valid matrix, so the NaNs below can only come from the failed call.
    Matrix4x4 out = Matrix4x4::translation(1, 2, 3);
    EXPECT_FALSE(singular.inverse(out));
    // A caller that keeps the out matrix regardless maps no point anywhere with it.
    for (float e : out.m)
        EXPECT_TRUE(std::isnan(e));
    EXPECT_TRUE(std::isnan(out.mapPoint(Vector2(1.0f, 1.0f)).x));

    // In place, a failure leaves the matrix as it was; it is not filled with NaN like the separate
    // out matrix above.
    singular.invert();
    expectMatrixEq(singular, before);

    Vector3 translation(9, 9, 9);
    // The partial inverses leave their out argument untouched on failure, unlike inverse(), so a
    // caller can preset a fallback.
    EXPECT_FALSE(singular.inverseTranslation(translation));
    EXPECT_EQ(translation, Vector3(9, 9, 9));

    Matrix4x4 linear = Matrix4x4::translation(1, 2, 3);
    EXPECT_FALSE(singular.inverseLinear(linear));
    expectMatrixEq(linear, Matrix4x4::translation(1, 2, 3));
    singular.invertLinear();
    expectMatrixEq(singular, before);
}

TEST(Matrix4x4, InverseTranslationAndLinear)
{
    const Matrix4x4 m = sampleAffine();
    Matrix4x4 inv;
    ASSERT_TRUE(m.inverse(inv));
    Vector3 t;
    ASSERT_TRUE(m.inverseTranslation(t));
    // Exact equality: the translation must carry the same bits as the one in the full inverse.
    EXPECT_EQ(t, Vector3(inv.m[12], inv.m[13], inv.m[14]));

    Matrix4x4 linear;
    ASSERT_TRUE(m.inverseLinear(linear));
    // These are the indices of the upper 3x3. For an affine matrix that block of the full inverse
    // is the inverse of the block itself, so the two must agree.
    for (int i : { 0, 1, 2, 4, 5, 6, 8, 9, 10 })
        EXPECT_NEAR(linear.m[i], inv.m[i], 1e-6f) << "element " << i;
    for (int i : { 3, 7, 11, 12, 13, 14 })
        EXPECT_EQ(linear.m[i], 0.0f) << "element " << i;
    EXPECT_EQ(linear.m[15], 1.0f);

    // Only the upper 3x3 matters: a matrix singular as a whole can still have a linear inverse.
    Matrix4x4 flat = Matrix4x4::scaling(2.0f);
    // The last row and column are now all zero, so the 4x4 determinant is 0 while the upper 3x3 is
    // still 2 times the identity.
    flat.m[15] = 0.0f;
    Matrix4x4 full;
    EXPECT_FALSE(flat.inverse(full));
    Matrix4x4 flatInPlace = flat;
    flatInPlace.invertLinear();
    // The result has m[15] = 1 although the input had 0: everything outside the 3x3 is reset to
    // the identity.
    expectMatrixEq(flatInPlace, Matrix4x4::scaling(0.5f));
}

TEST(Matrix4x4, NaNDeterminantStillInverts)
{
    Matrix4x4 m;
    m.m[0] = std::numeric_limits<float>::quiet_NaN();
    Matrix4x4 out;
    // The determinant is NaN, which does not compare equal to 0, so the matrix is not reported as
    // singular. A true result therefore does not promise finite elements.
    EXPECT_TRUE(m.inverse(out));
}

TEST(Matrix4x4, ToString)
{
    EXPECT_EQ(Matrix4x4().toString(), QStringLiteral("{1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1}"));
    Matrix4x4 m;
    m.m[0] = 0.1f;
    m.m[9] = 1234567.0f;
    m.m[15] = -2.5f;
    // Elements print in storage order with six significant digits, so 1234567 becomes 1.23457e+06.
    EXPECT_EQ(m.toString(), QStringLiteral("{0.1,0,0,0,0,1,0,0,0,1.23457e+06,1,0,0,0,0,-2.5}"));
}

TEST(Matrix4x4, VectorProducts)
{
    // z and w play no part in mapping a 2-D point.
    Matrix4x4 m = Matrix4x4::translation(5.0f, 6.0f, 7.0f) * Matrix4x4::scaling(2.0f, 3.0f, 4.0f);
    // m[3] would feed x into w and m[8] would feed z into x. The large values make it obvious if
    // either is used.
    m.m[3] = 100.0f;
    m.m[8] = 100.0f;
    Vector2 mapped;
    Matrix4x4::mapPoint(m, Vector2(1.0f, 1.0f), mapped);
    // 1 * 2 + 5 = 7 and 1 * 3 + 6 = 9, with no division by w.
    EXPECT_EQ(mapped.x, 7.0f);
    EXPECT_EQ(mapped.y, 9.0f);
    const Vector2 member = m.mapPoint(Vector2(-1.0f, 2.0f));
    EXPECT_EQ(member.x, 3.0f);
    EXPECT_EQ(member.y, 12.0f);
}

} // namespace
