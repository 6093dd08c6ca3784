/*
 * Holds the out-of-line part of the 3-D vector: arithmetic into out arguments, per-component
 * limits, matrix products, quaternion rotation and random values. The matrix functions differ in
 * how much of the 4x4 matrix they use: directions take the upper 3x3 block, transformPoint() adds
 * the translation, and transformCoord() also divides by w. Rotation runs through sandwich(), whose
 * two callers swap the quaternion and its conjugate to turn one way or back.
 */
#include "math/Vector3.h"

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Random.h"
#include "math/ScalarMath.h"

#include <algorithm>

namespace {

// The vector part of a (v, 0) b for quaternions a and b, v = (x, y, z).
Vector3 sandwich(const Quaternion &a, const Vector3 &v, const Quaternion &b)
{
    // The vector rides as a quaternion with w = 0. Quaternion products do not commute, so the
    // order a, v, b must be kept.
    const Quaternion av = Quaternion::multiply(a, Quaternion(v.x, v.y, v.z, 0.0f));
    const Quaternion r = Quaternion::multiply(av, b);
    return Vector3(r.x, r.y, r.z);
}

} // namespace

void Vector3::add(const Vector3 &a, const Vector3 &b, Vector3 &out)
{
    out = a + b;
}

void Vector3::subtract(const Vector3 &a, const Vector3 &b, Vector3 &out)
{
    out = a - b;
}

void Vector3::multiply(const Vector3 &a, const Vector3 &b, Vector3 &out)
{
    out = a * b;
}

void Vector3::divide(const Vector3 &a, const Vector3 &b, Vector3 &out)
{
    out = a / b;
}

void Vector3::multiply(const Vector3 &v, float s, Vector3 &out)
{
    out = v * s;
}

void Vector3::divide(const Vector3 &v, float s, Vector3 &out)
{
    out = v / s;
}

float Vector3::squaredDistance(const Vector3 &a, const Vector3 &b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    // No square root is taken, so compare the result with a squared limit: 25 for a distance of 5.
    return dx * dx + dy * dy + dz * dz;
}

float Vector3::projectedLength(const Vector3 &a, const Vector3 &b) const
{
    // The result is signed: (3, 4, 0) measured from (0, 0, 0) toward (2, 0, 0) gives 3, and toward
    // (-2, 0, 0) gives -3. Equal points give no direction.
    return dot(*this, (b - a) / (b - a).length());
}

Vector3 Vector3::min(const Vector3 &a, const Vector3 &b)
{
    return Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
}

Vector3 Vector3::max(const Vector3 &a, const Vector3 &b)
{
    return Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
}

Vector3 Vector3::clamp(const Vector3 &v, const Vector3 &lo, const Vector3 &hi)
{
    return Vector3(clampComponent(v.x, lo.x, hi.x), clampComponent(v.y, lo.y, hi.y), clampComponent(v.z, lo.z, hi.z));
}

Vector3 Vector3::clamp(const Vector3 &v, float lo, float hi)
{
    return Vector3(clampComponent(v.x, lo, hi), clampComponent(v.y, lo, hi), clampComponent(v.z, lo, hi));
}

Vector3 Vector3::lerp(const Vector3 &a, const Vector3 &b, float t)
{
    // Both ends are returned exactly, free of the rounding in the formula below, and t outside [0,
    // 1] never extrapolates.
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    return a + (b - a) * t;
}

Vector3 Vector3::reflect(const Vector3 &normal) const
{
    // Removing the part along the normal twice flips it, which needs a unit normal; a normal of
    // length 2 would remove four times as much.
    return *this - normal * (2.0f * dot(*this, normal));
}

Vector3 Vector3::transformPoint(const Matrix4x4 &m) const
{
    const float *e = m.m;
    // Elements 3, 7, 11 and 15 are ignored, so this suits affine matrices; a projection needs
    // transformCoord().
    return Vector3(e[0] * x + e[4] * y + e[8] * z + e[12], e[1] * x + e[5] * y + e[9] * z + e[13],
        e[2] * x + e[6] * y + e[10] * z + e[14]);
}

void Vector3::transformPoint(const Matrix4x4 &m, Vector3 &out) const
{
    out = transformPoint(m);
}

Vector3 Vector3::transformCoord(const Matrix4x4 &m) const
{
    // For an affine matrix w is 1 and the result equals transformPoint(). With w = 2 the
    // transformed point is halved.
    const float w = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
    return transformPoint(m) / w;
}

void Vector3::transformCoord(const Matrix4x4 &m, Vector3 &out) const
{
    out = transformCoord(m);
}

Vector3 Vector3::transformDirection(const Matrix4x4 &m) const
{
    const float *e = m.m;
    // Leaving out elements 12 to 14 keeps a direction unaffected by translation.
    return Vector3(e[0] * x + e[4] * y + e[8] * z, e[1] * x + e[5] * y + e[9] * z, e[2] * x + e[6] * y + e[10] * z);
}

void Vector3::transformDirection(const Matrix4x4 &m, Vector3 &out) const
{
    out = transformDirection(m);
}

Vector3 Vector3::transposedTransformDirection(const Matrix4x4 &m) const
{
    const float *e = m.m;
    // Reads the 3x3 block with rows and columns swapped. For a pure rotation the transpose is the
    // inverse, so this undoes transformDirection(); with scaling in the matrix it does not.
    return Vector3(e[0] * x + e[1] * y + e[2] * z, e[4] * x + e[5] * y + e[6] * z, e[8] * x + e[9] * y + e[10] * z);
}

void Vector3::transposedTransformDirection(const Matrix4x4 &m, Vector3 &out) const
{
    out = transposedTransformDirection(m);
}

Vector3 Vector3::rotatedBy(const Quaternion &q) const
{
    // The conjugate stands in for the inverse, which is right just for a unit quaternion; callers
    // must pass q normalised.
    return sandwich(q, *this, q.conjugate());
}

void Vector3::rotatedBy(const Quaternion &q, Vector3 &out) const
{
    out = rotatedBy(q);
}

Vector3 Vector3::inverseRotatedBy(const Quaternion &q) const
{
    // Swapping the two factors reverses the turn, so for a unit q this undoes rotatedBy() up to
    // rounding.
    return sandwich(q.conjugate(), *this, q);
}

void Vector3::inverseRotatedBy(const Quaternion &q, Vector3 &out) const
{
    out = inverseRotatedBy(q);
}

void Vector3::randomize(float sx, float sy, float sz)
{
    // Three draws, x first, the same order as randomVector3(), so equal seeds and scales give
    // equal vectors.
    x = randomSigned() * sx;
    y = randomSigned() * sy;
    z = randomSigned() * sz;
}

void Vector3::randomizeRange(float loX, float loY, float loZ, float hiX, float hiY, float hiZ)
{
    // Each component takes two draws, one for size and one for sign, six in all. Limits 1 and 2
    // give a value in [1, 2] or [-2, -1]. The three low limits come before the three high ones in
    // the argument list.
    x = randomRangeSigned(loX, hiX);
    y = randomRangeSigned(loY, hiY);
    z = randomRangeSigned(loZ, hiZ);
}
