/*
 * Checks the 3x3 matrix that transforms 2D points. Points act as row vectors: x' = x*m[0] + y*m[3]
 * + m[6] and y' = x*m[1] + y*m[4] + m[7], so the translation sits in elements 6 and 7, and a
 * product applies its left factor first. The helper elementTransform supplies general matrices,
 * and mapped applies them to points. Exact comparisons are kept for results that need no rounding;
 * the rest use tolerances.
 */
#include "MathPrinters.h"

#include "math/Matrix3x3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// An element's own transform from its angle, scale and position.
Matrix3x3 elementTransform(float angle, float sx, float sy, float tx, float ty)
{
    // Rotates first, then scales each axis, then translates: x' = sx*(c*x - s*y) + tx and y' =
    // sy*(s*x + c*y) + ty. A positive angle turns +x towards +y.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix3x3(c * sx, s * sy, 0.0f, -s * sx, c * sy, 0.0f, tx, ty, 1.0f);
}

// Vector2::transform changes the point in place, so it works on the by-value copy and the caller's
// point stays as it was.
Vector2 mapped(const Matrix3x3 &m, Vector2 p)
{
    p.transform(m);
    return p;
}

TEST(Matrix3x3, ConstructionAndTranslation)
{
    // Nine floats with no padding or further members, so the array m is the whole object.
    static_assert(sizeof(Matrix3x3) == 9 * sizeof(float));
    const Matrix3x3 identity;
    const float expectedIdentity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(identity.m[i], expectedIdentity[i]);

    const Matrix3x3 byElements(1, 2, 3, 4, 5, 6, 7, 8, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(byElements.m[i], float(i + 1));

    const Matrix3x3 t = Matrix3x3::fromTranslation(Vector2(5.0f, 7.0f));
    const float expectedTranslation[9] = { 1, 0, 0, 0, 1, 0, 5, 7, 1 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t.m[i], expectedTranslation[i]);
    EXPECT_EQ(t.translation().x, 5.0f);
    EXPECT_EQ(t.translation().y, 7.0f);
    const Vector2 p = mapped(t, Vector2(1.0f, -1.0f));
    EXPECT_EQ(p.x, 6.0f);
    EXPECT_EQ(p.y, 6.0f);
}

TEST(Matrix3x3, CompoundProductAppliesTheOtherTransformAfter)
{
    Matrix3x3 a = Matrix3x3::fromTranslation(Vector2(1.0f, 0.0f));
    // A quarter turn taking +x to +y.
    const Matrix3x3 b(0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    a *= b;
    // The translation takes (1, 0) to (2, 0) and the turn takes that to (0, 2); in the other order
    // the result would be (1, 1).
    const Vector2 p = mapped(a, Vector2(1.0f, 0.0f));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 2.0f);

    // For general transforms too: (a *= b)(p) == b(a(p)).
    Matrix3x3 first = elementTransform(0.4f, 2.0f, 0.5f, 3.0f, -1.0f);
    const Matrix3x3 second = elementTransform(-1.2f, 1.5f, 3.0f, -7.0f, 2.0f);
    const Vector2 q(0.25f, 4.0f);
    // Worked out before the compound product below overwrites first.
    const Vector2 expected = mapped(second, mapped(first, q));
    first *= second;
    const Vector2 actual = mapped(first, q);
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

// Angle, scale and translation must come back out of a matrix built from them, uneven scales
// included. The angles stay inside a half turn either way, where the value is unique, and the
// scales are positive.
TEST(Matrix3x3, DecompositionOfElementTransforms)
{
    struct Case
    {
        const char *name;
        float angle;
        float sx;
        float sy;
    };
    const Case cases[] = {
        { "unrotated", 0.0f, 1.0f, 1.0f },
        { "turned and stretched", 0.7f, 2.0f, 0.5f },
        { "turned back", -2.5f, 0.25f, 3.0f },
        { "almost a half turn", 3.1f, 1.0f, 4.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix3x3 m = elementTransform(c.angle, c.sx, c.sy, 10.0f, -20.0f);
        EXPECT_NEAR(m.angle(), c.angle, 1e-6f);
        EXPECT_NEAR(m.scale().x, c.sx, 1e-6f);
        EXPECT_NEAR(m.scale().y, c.sy, 1e-6f);
        EXPECT_EQ(m.translation().x, 10.0f);
        EXPECT_EQ(m.translation().y, -20.0f);
    }
}

// Compares element by element; the trace adds the index of the element that is off.
void expectElementsNear(const Matrix3x3 &actual, const Matrix3x3 &expected, float tolerance)
{
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance);
    }
}

// Detects the infinity or NaN that a division by a zero determinant leaves behind.
bool hasNonFiniteElement(const Matrix3x3 &m)
{
    for (const float element : m.m) {
        if (!std::isfinite(element))
            return true;
    }
    return false;
}

TEST(Matrix3x3, StandardTransforms)
{
    struct Case
    {
        const char *name;
        Matrix3x3 matrix;
        Vector2 point;
        Vector2 expected;
    };
    // As a float this is not exactly a quarter turn, so its cosine is a tiny non-zero number and
    // the mapped points are compared with a tolerance.
    const float quarter = 1.5707964f;
    const Case cases[] = {
        { "rotation takes (1, 0) to (cos a, -sin a)", Matrix3x3::fromRotation(quarter), { 1.0f, 0.0f },
            { 0.0f, -1.0f } },
        { "rotation takes (0, 1) to (sin a, cos a)", Matrix3x3::fromRotation(quarter), { 0.0f, 1.0f }, { 1.0f, 0.0f } },
        { "scale", Matrix3x3::fromScale({ 2.0f, -3.0f }), { 1.5f, 2.0f }, { 3.0f, -6.0f } },
        { "translation", Matrix3x3::fromTranslation({ -1.0f, 4.0f }), { 1.5f, 2.0f }, { 0.5f, 6.0f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Vector2 p = mapped(c.matrix, c.point);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-6f);
        // The last column must stay exactly 0, 0, 1, which is what makes the matrix a plain 2D
        // transform.
        EXPECT_EQ(c.matrix.m[2], 0.0f);
        EXPECT_EQ(c.matrix.m[5], 0.0f);
        EXPECT_EQ(c.matrix.m[8], 1.0f);
    }
}

// fromRotation turns +x towards -y for a positive angle, while angle() measures the turn towards
// +y, so the sign flips: a rotation by 0.25 reads back as -0.25.
TEST(Matrix3x3, AngleOfARotationIsItsNegative)
{
    for (const float a : { -3.1f, -2.0f, -0.5f, 0.0f, 0.25f, 1.5f, 3.0f }) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(Matrix3x3::fromRotation(a).angle(), -a, 1e-6f);
        // The factor is degrees per radian; it also magnifies the rounding error, hence the wider
        // tolerance.
        EXPECT_NEAR(Matrix3x3::fromRotation(a).angleDegrees(), -a * 57.29578f, 1e-4f);
    }
}

// fromTriangles finds the transform that takes three source points to three destination points.
// Three pairs give six equations for the six free elements, so the fit is unique unless the source
// points lie on one line.
TEST(Matrix3x3, TrianglesFit)
{
    // The unit triangle onto the same triangle shifted by (5, 7) is exactly that translation.
    const Matrix3x3 shift = Matrix3x3::fromTriangles({ 0, 0 }, { 1, 0 }, { 0, 1 }, { 5, 7 }, { 6, 7 }, { 5, 8 });
    const Matrix3x3 translation = Matrix3x3::fromTranslation({ 5.0f, 7.0f });
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(shift.m[i], translation.m[i]) << i;

    const Vector2 p1(2.0f, -1.0f), p2(7.0f, 3.0f), p3(-4.0f, 6.0f);
    expectElementsNear(Matrix3x3::fromTriangles(p1, p2, p3, p1, p2, p3), Matrix3x3(), 1e-6f);

    // Three points mapped through any affine transform give that transform back.
    const Matrix3x3 general = elementTransform(0.6f, 1.5f, 0.75f, -3.0f, 12.0f);
    // Maps the triangle through a known transform and fits it again, so the expected matrix is the
    // transform itself.
    const Matrix3x3 fitted
        = Matrix3x3::fromTriangles(p1, p2, p3, mapped(general, p1), mapped(general, p2), mapped(general, p3));
    expectElementsNear(fitted, general, 1e-5f);

    // Collinear source points have no fit.
    EXPECT_TRUE(
        hasNonFiniteElement(Matrix3x3::fromTriangles({ 0, 0 }, { 1, 1 }, { 2, 2 }, { 0, 0 }, { 1, 0 }, { 0, 1 })));
}

// Pins down two conventions: a * b applies a and then b, and relative(a, b) takes a point already
// mapped by b to where a would have put it.
TEST(Matrix3x3, CompositionOrderAndRelativeTransform)
{
    const Matrix3x3 a = elementTransform(0.4f, 2.0f, 0.5f, 3.0f, -1.0f);
    const Matrix3x3 b = elementTransform(-1.2f, 1.5f, 3.0f, -7.0f, 2.0f);
    const Vector2 p(0.25f, 4.0f);

    const Vector2 product = mapped(a * b, p);
    const Vector2 bAfterA = mapped(b, mapped(a, p));
    EXPECT_NEAR(product.x, bAfterA.x, 1e-5f);
    EXPECT_NEAR(product.y, bAfterA.y, 1e-5f);

    const Vector2 relative = mapped(Matrix3x3::relative(a, b), mapped(b, p));
    const Vector2 viaA = mapped(a, p);
    EXPECT_NEAR(relative.x, viaA.x, 1e-4f);
    EXPECT_NEAR(relative.y, viaA.y, 1e-4f);
}

// Multiplying by the inverse must give the identity, and mapping there and back must return the
// point. invert() has to agree exactly with inverse(), element by element.
TEST(Matrix3x3, InverseUndoesTheTransform)
{
    const Matrix3x3 cases[] = {
        Matrix3x3(),
        Matrix3x3::fromTranslation({ 5.0f, -7.0f }),
        elementTransform(0.4f, 2.0f, 0.5f, 3.0f, -1.0f),
        elementTransform(-2.9f, 0.1f, 8.0f, 100.0f, 250.0f),
    };
    for (const auto &m : cases) {
        SCOPED_TRACE(m.toString().toStdString());
        EXPECT_TRUE(m.isInvertible());
        expectElementsNear(m.inverse() * m, Matrix3x3(), 1e-5f);
        Matrix3x3 inPlace = m;
        inPlace.invert();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(inPlace.m[i], m.inverse().m[i]);
        const Vector2 p(3.5f, -2.0f);
        const Vector2 back = mapped(m.inverse(), mapped(m, p));
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
    }
}

// isInvertible must refuse more than a zero determinant: it also has to refuse matrices whose
// inverse cannot be held in floats. For the line case the determinant is 1*4 - 2*2 = 0.
TEST(Matrix3x3, SingularTransformsAreNotInvertible)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        Matrix3x3 matrix;
    };
    const Case cases[] = {
        { "no linear part", Matrix3x3(0, 0, 0, 0, 0, 0, 5, 7, 1) },
        { "zero width", Matrix3x3::fromScale({ 0.0f, 2.0f }) },
        { "collapsed onto a line", Matrix3x3(1, 2, 0, 2, 4, 0, 0, 0, 1) },
        { "determinant below float range", Matrix3x3::fromScale({ 1e-30f, 1e-30f }) },
        { "inverse beyond float range", Matrix3x3::fromScale({ 1e-39f, 1.0f }) },
        { "infinite element", Matrix3x3::fromTranslation({ infinity, 0.0f }) },
        { "degenerate triangles",
            Matrix3x3::fromTriangles({ 1, 1 }, { 1, 1 }, { 2, 2 }, { 0, 0 }, { 1, 0 }, { 0, 1 }) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.matrix.isInvertible());
    }
    // Nothing stops the inversion itself: it gives non-finite elements.
    EXPECT_TRUE(hasNonFiniteElement(Matrix3x3(0, 0, 0, 0, 0, 0, 5, 7, 1).inverse()));
}

TEST(Matrix3x3, DebugText)
{
    EXPECT_EQ(Matrix3x3().toString(), QStringLiteral("Transform (translation: (0,0) rotation: (0) scale: (1,1)"));
    // Scaling comes first, so the translation is printed unscaled; the other order would give
    // (10,-3.75).
    EXPECT_EQ((Matrix3x3::fromScale({ 2.0f, 0.5f }) * Matrix3x3::fromTranslation({ 5.0f, -7.5f })).toString(),
        QStringLiteral("Transform (translation: (5,-7.5) rotation: (0) scale: (2,0.5)"));
}

} // namespace
