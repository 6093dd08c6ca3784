/*
 * Holds the out-of-line part of the 2-D vector: rotation, per-component limits, matrix products,
 * random values and distances to lines. Forms with an out argument compute the whole result
 * through their returning twin before assigning it, so out may be the vector itself. The matrices
 * are read column by column, with the translation in the last column.
 */
#include "math/Vector2.h"

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Random.h"
#include "math/ScalarMath.h"

#include <algorithm>
#include <bit>
#include <cstdint>

// Signals carry Vector2 by name across queued connections.
[[maybe_unused]] static const int vector2MetaTypeId = qRegisterMetaType<Vector2>("Vector2");

namespace {

float clearSignBit(float v)
{
    // Works on the bits, so -0.0 becomes 0.0 and a NaN stays a NaN.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & 0x7fffffffu);
}

} // namespace

float Vector2::projectedLength(const Vector2 &a, const Vector2 &b) const
{
    // Dividing by the length makes the direction a unit vector; a == b gives 0 / 0 and so NaN.
    return dot(*this, (b - a) / (b - a).length());
}

void Vector2::rotate(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Both results are computed before x is overwritten, as ry needs the old x. Turning (1, 0) by
    // pi / 2 gives about (0, 1).
    const float rx = x * c - y * s;
    const float ry = x * s + y * c;
    x = rx;
    y = ry;
}

void Vector2::rotated(float angle, Vector2 &out) const
{
    out = rotated(angle);
}

Vector2 Vector2::rotated(float angle) const
{
    Vector2 r = *this;
    r.rotate(angle);
    return r;
}

Vector2 Vector2::abs() const
{
    return Vector2(clearSignBit(x), clearSignBit(y));
}

Vector2 Vector2::min(const Vector2 &a, const Vector2 &b)
{
    // std::min returns its first argument when the comparison fails, so a NaN in b is dropped but
    // one in a is kept; max() behaves alike.
    return Vector2(std::min(a.x, b.x), std::min(a.y, b.y));
}

Vector2 Vector2::max(const Vector2 &a, const Vector2 &b)
{
    return Vector2(std::max(a.x, b.x), std::max(a.y, b.y));
}

Vector2 Vector2::clamp(const Vector2 &v, const Vector2 &lo, const Vector2 &hi)
{
    return Vector2(clampComponent(v.x, lo.x, hi.x), clampComponent(v.y, lo.y, hi.y));
}

Vector2 Vector2::clamp(const Vector2 &v, float lo, float hi)
{
    return Vector2(clampComponent(v.x, lo, hi), clampComponent(v.y, lo, hi));
}

Vector2 Vector2::lerp(const Vector2 &a, const Vector2 &b, float t)
{
    // The early returns give the exact end points, which a + (b - a) * t might miss by rounding. A
    // NaN t passes both tests and gives NaN.
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    return a + (b - a) * t;
}

Vector2 Vector2::reflect(const Vector2 &normal) const
{
    // With normal (0, 1), the vector (1, -1) has dot product -1 and becomes (1, 1).
    return *this - normal * (2.0f * dot(*this, normal));
}

void Vector2::transform(const Matrix3x3 &m)
{
    const float tx = m.m[0] * x + m.m[3] * y + m.m[6];
    const float ty = m.m[1] * x + m.m[4] * y + m.m[7];
    x = tx;
    y = ty;
}

Vector2 Vector2::projectPoint(const Matrix4x4 &m) const
{
    // The perspective divisor; a w of 0 gives infinite or NaN components.
    const float w = m.m[3] * x + m.m[7] * y + m.m[15];
    return Vector2((m.m[0] * x + m.m[4] * y + m.m[12]) / w, (m.m[1] * x + m.m[5] * y + m.m[13]) / w);
}

void Vector2::projectPoint(const Matrix4x4 &m, Vector2 &out) const
{
    out = projectPoint(m);
}

Vector2 Vector2::transformDirection(const Matrix4x4 &m) const
{
    return Vector2(m.m[0] * x + m.m[4] * y, m.m[1] * x + m.m[5] * y);
}

void Vector2::transformDirection(const Matrix4x4 &m, Vector2 &out) const
{
    out = transformDirection(m);
}

void Vector2::randomize(float sx, float sy)
{
    x = randomSigned() * sx;
    y = randomSigned() * sy;
}

Vector2 projectOntoLine(const Vector2 &p, const Vector2 &a, const Vector2 &b)
{
    const Vector2 d = a - b;
    // The factor is p's position along the line, 0 at b and 1 at a. For p = (3, 4), a = (10, 0), b
    // = (0, 0) it is 0.3, giving (3, 0).
    return b + d * (Vector2::dot(p - b, d) / Vector2::dot(d, d));
}

float distanceToSegment(const Vector2 &a, const Vector2 &b, const Vector2 &p)
{
    const float e = Vector2::squaredDistance(a, b);
    // Against zero this holds just for e == 0, and it keeps the division below from being 0 / 0.
    if (almostEqual(e, 0.0f))
        return Vector2::distance(p, a);
    // Position of the nearest point on the line, 0 at a and 1 at b. For a = (0, 0), b = (10, 0), p
    // = (13, 4) it is 1.3, so the distance is taken to b and is 5.
    const float t = Vector2::dot(p - a, b - a) / e;
    if (t < 0.0f)
        return Vector2::distance(p, a);
    if (t > 1.0f)
        return Vector2::distance(p, b);
    return Vector2::distance(p, a + (b - a) * t);
}
