/*
 * Computes the longer Vector4 operations: componentwise arithmetic, interpolation, reflection and
 * products with matrices and quaternions. Each function with an out parameter finishes its result
 * in a temporary before assigning it, so out may be one of the inputs, and the in-place forms
 * depend on this by passing *this. Matrices are read as sixteen floats in column order, with
 * elements 12 to 15 multiplying w. Direction and rotation work is handed to Vector3.
 */
#include "math/Vector4.h"

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/ScalarMath.h"

#include <algorithm>

void Vector4::add(const Vector4 &a, const Vector4 &b, Vector4 &out)
{
    out = a + b;
}

void Vector4::subtract(const Vector4 &a, const Vector4 &b, Vector4 &out)
{
    out = a - b;
}

void Vector4::multiply(const Vector4 &a, const Vector4 &b, Vector4 &out)
{
    out = a * b;
}

void Vector4::divide(const Vector4 &a, const Vector4 &b, Vector4 &out)
{
    out = a / b;
}

void Vector4::multiply(const Vector4 &v, float s, Vector4 &out)
{
    out = v * s;
}

void Vector4::divide(const Vector4 &v, float s, Vector4 &out)
{
    out = v / s;
}

float Vector4::squaredDistance(const Vector4 &a, const Vector4 &b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

// Signed: negative when this vector points against b - a. With this = (3, 4, 0, 0), a = 0 and b =
// (10, 0, 0, 0) the result is 3. Equal a and b divide zero by zero and give NaN.
float Vector4::projectedLength(const Vector4 &a, const Vector4 &b) const
{
    return dot(*this, (b - a) / (b - a).length());
}

// std::min keeps its first argument when the comparison fails, so a NaN in a survives while a NaN
// in b is dropped; max does the same.
Vector4 Vector4::min(const Vector4 &a, const Vector4 &b)
{
    return Vector4(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

Vector4 Vector4::max(const Vector4 &a, const Vector4 &b)
{
    return Vector4(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

Vector4 Vector4::clamp(const Vector4 &v, const Vector4 &lo, const Vector4 &hi)
{
    return Vector4(clampComponent(v.x, lo.x, hi.x), clampComponent(v.y, lo.y, hi.y), clampComponent(v.z, lo.z, hi.z),
        clampComponent(v.w, lo.w, hi.w));
}

Vector4 Vector4::clamp(const Vector4 &v, float lo, float hi)
{
    return Vector4(clampComponent(v.x, lo, hi), clampComponent(v.y, lo, hi), clampComponent(v.z, lo, hi),
        clampComponent(v.w, lo, hi));
}

Vector4 Vector4::lerp(const Vector4 &a, const Vector4 &b, float t)
{
    // The early returns give the exact end points, without the rounding of the formula below.
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    return a + (b - a) * t;
}

Vector4 Vector4::reflect(const Vector4 &normal) const
{
    // A mirror image only for a unit normal: (1, -1, 0, 0) with normal (0, 1, 0, 0) has dot -1 and
    // becomes (1, 1, 0, 0).
    return *this - normal * (2.0f * dot(*this, normal));
}

void Vector4::transform(const Matrix4x4 &m, Vector4 &out) const
{
    const float *e = m.m;
    out = Vector4(e[0] * x + e[4] * y + e[8] * z + e[12] * w, e[1] * x + e[5] * y + e[9] * z + e[13] * w,
        e[2] * x + e[6] * y + e[10] * z + e[14] * w, e[3] * x + e[7] * y + e[11] * z + e[15] * w);
}

void Vector4::transform(const Matrix4x4 &m)
{
    transform(m, *this);
}

void Vector4::transformCoord(const Matrix4x4 &m, Vector4 &out) const
{
    Vector4 r;
    transform(m, r);
    // With r = (4, 2, 6, 2) the result is (2, 1, 3, 1). A zero r.w gives infinities or NaN.
    out = Vector4(r.x / r.w, r.y / r.w, r.z / r.w, 1.0f);
}

void Vector4::transformCoord(const Matrix4x4 &m)
{
    transformCoord(m, *this);
}

void Vector4::transposedTransform(const Matrix4x4 &m, Vector4 &out) const
{
    const float *e = m.m;
    out = Vector4(e[0] * x + e[1] * y + e[2] * z + e[3] * w, e[4] * x + e[5] * y + e[6] * z + e[7] * w,
        e[8] * x + e[9] * y + e[10] * z + e[11] * w, e[12] * x + e[13] * y + e[14] * z + e[15] * w);
}

void Vector4::transposedTransform(const Matrix4x4 &m)
{
    transposedTransform(m, *this);
}

Vector4 Vector4::transformDirection(const Matrix4x4 &m, const Vector3 &v)
{
    const Vector3 r = v.transformDirection(m);
    // With w = 0, a later transform ignores the translation column.
    return Vector4(r.x, r.y, r.z, 0.0f);
}

Vector4 Vector4::transposedTransformDirection(const Matrix4x4 &m, const Vector3 &v)
{
    const Vector3 r = v.transposedTransformDirection(m);
    return Vector4(r.x, r.y, r.z, 0.0f);
}

void Vector4::rotatedBy(const Quaternion &q, Vector4 &out) const
{
    const Vector3 r = Vector3(x, y, z).rotatedBy(q);
    out = Vector4(r.x, r.y, r.z, 0.0f);
}

void Vector4::inverseRotatedBy(const Quaternion &q, Vector4 &out) const
{
    const Vector3 r = Vector3(x, y, z).inverseRotatedBy(q);
    out = Vector4(r.x, r.y, r.z, 0.0f);
}
