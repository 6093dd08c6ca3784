/*
 * Checks quaternion construction, products, interpolation and conversion to and from matrices and
 * angles. Components are stored x, y, z, w with w as the real part, and a product applies its
 * right operand first, as the matrices do. Several rotations are built both here and through
 * Matrix4x4, so the two classes hold each other to one convention for signs, angle order and axes.
 */
#include "MathPrinters.h"
#include "MathTestValues.h"

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mathtest::kHalfPi;

// Compares component by component, so q and -q count as different although they are the same
// rotation. Expected values must have the right sign.
void expectQuaternionNear(const Quaternion &actual, const Quaternion &expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(Quaternion, IdentityAndAxisRotations)
{
    static_assert(sizeof(Quaternion) == sizeof(Vector4));
    const Quaternion identity;
    EXPECT_EQ(identity, Vector4(0, 0, 0, 1));

    // A quaternion holds half the angle, so a turn of 0.5 uses the sine and cosine of 0.25.
    const float s = std::sin(0.25f);
    const float c = std::cos(0.25f);
    EXPECT_EQ(Quaternion::rotationX(0.5f), Vector4(s, 0, 0, c));
    EXPECT_EQ(Quaternion::rotationY(0.5f), Vector4(0, s, 0, c));
    EXPECT_EQ(Quaternion::rotationZ(0.5f), Vector4(0, 0, s, c));
    // The axis is used as given.
    EXPECT_EQ(Quaternion::fromAxisAngle(Vector3(0, 0, 2), 0.5f), Vector4(0, 0, 2 * s, c));
}

TEST(Quaternion, HamiltonProduct)
{
    const Quaternion i(1, 0, 0, 0);
    const Quaternion j(0, 1, 0, 0);
    const Quaternion k(0, 0, 1, 0);
    // i j = k but j i = -k, which pins down the operand order; k k = -1 checks the real part.
    EXPECT_EQ(Quaternion::multiply(i, j), Vector4(0, 0, 1, 0));
    EXPECT_EQ(Quaternion::multiply(j, i), Vector4(0, 0, -1, 0));
    EXPECT_EQ(Quaternion::multiply(k, k), Vector4(0, 0, 0, -1));

    // In place: a = a b; and rotating composes like the matrices.
    Quaternion a = Quaternion::rotationY(0.3f);
    a.multiply(Quaternion::rotationX(0.2f));
    Quaternion out;
    // out is the reference for the in-place, returning and out-parameter forms below, which must
    // all match it bit for bit.
    Quaternion::multiply(Quaternion::rotationY(0.3f), Quaternion::rotationX(0.2f), out);
    EXPECT_EQ(a, out);

    Quaternion r = Quaternion::rotationY(0.3f);
    r.rotateX(0.2f);
    EXPECT_EQ(r, out);
    EXPECT_EQ(Quaternion::rotationY(0.3f).rotatedX(0.2f), out);
    Quaternion viaOut;
    Quaternion::rotationY(0.3f).rotateX(0.2f, viaOut);
    EXPECT_EQ(viaOut, out);

    Quaternion z = Quaternion::rotationX(0.4f);
    z.rotate(Vector3(0, 0, 1), 0.6f);
    // The tolerance allows for the general axis form rounding differently from rotationZ.
    expectQuaternionNear(z, Quaternion::multiply(Quaternion::rotationX(0.4f), Quaternion::rotationZ(0.6f)));
}

TEST(Quaternion, ConjugateAndDot)
{
    const Quaternion q(1, 2, 3, 4);
    // Only the vector part changes sign. For a unit quaternion this is the inverse, but q here has
    // a squared length of 30.
    EXPECT_EQ(q.conjugate(), Vector4(-1, -2, -3, 4));
    EXPECT_EQ(Quaternion::dot(q, q), 30.0f);
}

TEST(Quaternion, NormalizeOnlyLengthensShortQuaternions)
{
    // The length is sqrt(4 * 0.01) = 0.2, so each component is scaled by 5 to 0.5.
    Quaternion shortOne(0.1f, 0.1f, 0.1f, 0.1f);
    shortOne.normalize();
    EXPECT_FLOAT_EQ(shortOne.x, 0.5f);
    EXPECT_FLOAT_EQ(shortOne.y, 0.5f);
    EXPECT_FLOAT_EQ(shortOne.z, 0.5f);
    EXPECT_FLOAT_EQ(shortOne.w, 0.5f);

    Quaternion longOne(1, 1, 0, 0);
    longOne.normalize();
    // The length is sqrt(2), above 1, and the quaternion comes back unchanged. Callers must not
    // count on normalize() to shorten one.
    EXPECT_EQ(longOne, Vector4(1, 1, 0, 0));
}

TEST(Quaternion, EulerAnglesRoundTrip)
{
    // The arguments are yaw, pitch, roll. The angles come back as given because the pitch stays
    // well inside a quarter turn either way, where the split into three angles is unique.
    const Quaternion q = Quaternion::fromEuler(0.3f, -0.5f, 0.8f);
    EXPECT_NEAR(q.yaw(), 0.3f, 1e-6f);
    EXPECT_NEAR(q.pitch(), -0.5f, 1e-6f);
    EXPECT_NEAR(q.roll(), 0.8f, 1e-6f);
    // The same rotation as the matrix form.
    const Matrix4x4 fromQ = Matrix4x4::fromQuaternion(q);
    const Matrix4x4 fromE = Matrix4x4::fromEuler(0.3f, -0.5f, 0.8f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(fromQ.m[i], fromE.m[i], 1e-6f) << "element " << i;
}

TEST(Quaternion, BasisVectorsAreTheMatrixColumns)
{
    const Quaternion q = Quaternion::fromEuler(0.3f, -0.5f, 0.8f);
    const Matrix4x4 m = Matrix4x4::fromQuaternion(q);
    Vector3 right;
    Vector3 up;
    Vector3 forward;
    q.right(right);
    q.up(up);
    q.forward(forward);
    // Right and up are the first two columns. Forward is the negated third, because an unrotated
    // object faces -z.
    const Vector3 expected[3]
        = { { m.m[0], m.m[1], m.m[2] }, { m.m[4], m.m[5], m.m[6] }, { -m.m[8], -m.m[9], -m.m[10] } };
    const Vector3 actual[3] = { right, up, forward };
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(actual[c].x, expected[c].x, 1e-6f);
        EXPECT_NEAR(actual[c].y, expected[c].y, 1e-6f);
        EXPECT_NEAR(actual[c].z, expected[c].z, 1e-6f);
    }
    EXPECT_EQ(q.forward(), forward);
}

TEST(Quaternion, FromDirectionTurnsMinusZOntoTheDirection)
{
    const Vector3 d = Vector3(0.3f, 0.6f, -0.2f).normalized();
    const Vector3 turned = Vector3(0, 0, -1).rotatedBy(Quaternion::fromDirection(d));
    EXPECT_NEAR(turned.x, d.x, 1e-6f);
    EXPECT_NEAR(turned.y, d.y, 1e-6f);
    EXPECT_NEAR(turned.z, d.z, 1e-6f);
}

TEST(Quaternion, FromMatrixRecoversUnitQuaternions)
{
    // Every case has w above 0 (for the 2.5 turn it is cos(1.25), about 0.315), so the
    // sign-sensitive comparison expects the form with positive w. In that last case the trace of
    // the upper 3x3 is already negative, about -0.6, yet 1 + trace stays positive.
    const Quaternion cases[] = {
        Quaternion(),
        Quaternion::rotationZ(0.5f),
        Quaternion::fromEuler(0.3f, -0.5f, 0.8f),
        Quaternion::fromAxisAngle(Vector3(0.6f, 0.0f, 0.8f), 2.5f),
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        expectQuaternionNear(Quaternion::fromMatrix(Matrix4x4::fromQuaternion(cases[i])), cases[i], 2e-6f);
    }
}

TEST(Quaternion, FromMatrixOfAnExactHalfTurn)
{
    struct Case
    {
        const char *name;
        Matrix4x4 m;
        Quaternion expected;
    };
    // Half turns about unit axes u: the upper 3x3 is 2 u u^T - I, with a trace of exactly -1.
    const float h = std::sqrt(0.5f);
    // With w = 0 the vector part cannot be found by dividing by w. The diagonal gives sizes only,
    // as in x * x = (m0 + 1) / 2, and the signs must come from the other elements. For (h, -h, 0),
    // m0 = 0 gives x = h, and m4 = 2 x y = -1 makes y negative.
    const Case cases[] = {
        { "about x", Matrix4x4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(1, 0, 0, 0) },
        { "about (h, h, 0)", Matrix4x4(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), Quaternion(h, h, 0, 0) },
        { "about (h, -h, 0): y takes the sign of m4", Matrix4x4(0, -1, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1),
            Quaternion(h, -h, 0, 0) },
        { "about (h, 0, -h): z takes the sign of m8", Matrix4x4(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1),
            Quaternion(h, 0, -h, 0) },
        { "about (0, h, -h): z takes the sign of m9", Matrix4x4(-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1),
            Quaternion(0, h, -h, 0) },
        { "about (0, 0, 1)", Matrix4x4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), Quaternion(0, 0, 1, 0) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Quaternion q = Quaternion::fromMatrix(c.m);
        expectQuaternionNear(q, c.expected);
        // Exactly 0, with no rounding left over from 1 + trace.
        EXPECT_EQ(q.w, 0.0f);
    }
}

TEST(Quaternion, Slerp)
{
    const Quaternion a = Quaternion::rotationZ(0.2f);
    const Quaternion b = Quaternion::rotationZ(1.0f);
    // A t outside 0 to 1 is clamped, and the ends return the inputs bit for bit.
    EXPECT_EQ(Quaternion::slerp(a, b, -1.0f), a);
    EXPECT_EQ(Quaternion::slerp(a, b, 0.0f), a);
    EXPECT_EQ(Quaternion::slerp(a, b, 1.0f), b);
    EXPECT_EQ(Quaternion::slerp(a, b, 3.0f), b);
    // A quarter of the way from 0.2 to 1.0 is 0.2 + 0.25 * 0.8 = 0.4.
    expectQuaternionNear(Quaternion::slerp(a, b, 0.25f), Quaternion::rotationZ(0.4f));

    // The opposite sign is the same rotation: the shorter arc is taken.
    const Quaternion minusB(-b.x, -b.y, -b.z, -b.w);
    expectQuaternionNear(Quaternion::slerp(a, minusB, 0.25f), Quaternion::rotationZ(0.4f));

    // q and -q: weights (0.5, 0.5) with -q flipped back gives q itself.
    const Quaternion q = Quaternion::fromEuler(0.3f, -0.5f, 0.8f);
    const Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
    Quaternion out;
    // Once -q is flipped, the angle between the ends is 0, where weights based on sines would be 0
    // / 0. Plain linear weights avoid that.
    Quaternion::slerp(q, minusQ, 0.5f, out);
    EXPECT_EQ(out, q);
}

TEST(Quaternion, RotatesLikeItsMatrix)
{
    const Quaternion q = Quaternion::rotationZ(kHalfPi);
    // A quarter turn about z carries x onto y, the same direction as Matrix4x4::rotationZ.
    const Vector3 v = Vector3(1, 0, 0).rotatedBy(q);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
}

} // namespace
