#include "MathPrinters.h"

#include "math/Matrix3x3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An element's own transform from its angle, scale and position.
Matrix3x3 elementTransform(float angle, float sx, float sy, float tx, float ty)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix3x3(c * sx, s * sy, 0.0f, -s * sx, c * sy, 0.0f, tx, ty, 1.0f);
}

Vector2 mapped(const Matrix3x3 &m, Vector2 p)
{
    p.transform(m);
    return p;
}

TEST(Matrix3x3, ConstructionAndTranslation)
{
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
    const Vector2 p = mapped(a, Vector2(1.0f, 0.0f));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 2.0f);

    // For general transforms too: (a *= b)(p) == b(a(p)).
    Matrix3x3 first = elementTransform(0.4f, 2.0f, 0.5f, 3.0f, -1.0f);
    const Matrix3x3 second = elementTransform(-1.2f, 1.5f, 3.0f, -7.0f, 2.0f);
    const Vector2 q(0.25f, 4.0f);
    const Vector2 expected = mapped(second, mapped(first, q));
    first *= second;
    const Vector2 actual = mapped(first, q);
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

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

} // namespace
