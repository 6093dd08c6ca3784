/*
 * Builds unit quaternions from angles, axes, directions and matrices, combines them, and reads
 * angles and basis vectors back out. Composition goes through the static multiply, whose right
 * operand acts first, so argument order matters throughout. Angles are in radians. The readers use
 * the rotation-matrix formulas for a unit quaternion and do not normalise, so a drifted length
 * skews their results.
 */
#include "math/Quaternion.h"

#include "math/Matrix4x4.h"

#include <algorithm>
#include <cmath>

Quaternion Quaternion::rotationX(float angle)
{
    return Quaternion(std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f));
}

Quaternion Quaternion::rotationY(float angle)
{
    return Quaternion(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
}

Quaternion Quaternion::rotationZ(float angle)
{
    return Quaternion(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
}

Quaternion Quaternion::fromAxisAngle(const Vector3 &axis, float angle)
{
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

Quaternion Quaternion::fromEuler(float yaw, float pitch, float roll)
{
    return multiply(multiply(rotationY(yaw), rotationX(pitch)), rotationZ(roll));
}

// Yaw then pitch with no roll, so the x axis stays horizontal. For d = (-1, 0, 0) yaw is 90
// degrees and pitch 0. d must be unit length: asin gives NaN once d.y leaves [-1, 1].
Quaternion Quaternion::fromDirection(const Vector3 &d)
{
    return multiply(rotationY(std::atan2(-d.x, -d.z)), rotationX(std::asin(d.y)));
}

// Expects a pure rotation, since scale would enter the trace and distort w. The off-diagonal
// differences equal 4wx, 4wy and 4wz, hence the division by w4, which loses precision as w nears
// 0.
Quaternion Quaternion::fromMatrix(const Matrix4x4 &matrix)
{
    const float *m = matrix.m;
    Quaternion q;
    q.w = std::sqrt(m[0] + m[5] + m[10] + 1.0f) / 2.0f;
    if (q.w > 0.0001f) {
        const float w4 = 4.0f * q.w;
        q.x = (m[6] - m[9]) / w4;
        q.y = (m[8] - m[2]) / w4;
        q.z = (m[1] - m[4]) / w4;
        return q;
    }
    // Near a half turn the axis comes from the diagonal, its signs from the off-diagonal elements.
    q.x = std::sqrt(m[0] / 2.0f + 0.5f);
    q.y = std::sqrt(m[5] / 2.0f + 0.5f);
    q.z = std::sqrt(m[10] / 2.0f + 0.5f);
    // With w near 0, m[4], m[8] and m[9] are about 2xy, 2xz and 2yz. One component that is clearly
    // non-zero is kept positive and fixes the other signs. A half turn about (0.6, -0.8, 0) has
    // m[4] = -0.96, so y becomes -0.8.
    if (q.x > 0.0001f) {
        q.y = std::copysign(q.y, m[4]);
        q.z = std::copysign(q.z, m[8]);
    } else if (q.y > 0.0001f) {
        q.x = std::copysign(q.x, m[4]);
        q.z = std::copysign(q.z, m[9]);
    } else if (q.z > 0.0001f) {
        q.x = std::copysign(q.x, m[8]);
        q.y = std::copysign(q.y, m[9]);
    }
    return q;
}

// Not commutative: (1, 0, 0, 0) times (0, 1, 0, 0) is (0, 0, 1, 0), and swapped it is (0, 0, -1,
// 0).
Quaternion Quaternion::multiply(const Quaternion &a, const Quaternion &b)
{
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

void Quaternion::normalize()
{
    const float sum = x * x + y * y + z * z + w * w;
    if (sum < 0.99999f) {
        const float inv = 1.0f / std::sqrt(sum);
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
}

// Multiplying on the right turns about the rotated object's own axis, not the world's.
void Quaternion::rotateX(float angle)
{
    multiply(rotationX(angle));
}

void Quaternion::rotateY(float angle)
{
    multiply(rotationY(angle));
}

void Quaternion::rotateZ(float angle)
{
    multiply(rotationZ(angle));
}

void Quaternion::rotate(const Vector3 &axis, float angle)
{
    multiply(fromAxisAngle(axis, angle));
}

void Quaternion::rotateX(float angle, Quaternion &out) const
{
    out = multiply(*this, rotationX(angle));
}

void Quaternion::rotateY(float angle, Quaternion &out) const
{
    out = multiply(*this, rotationY(angle));
}

void Quaternion::rotateZ(float angle, Quaternion &out) const
{
    out = multiply(*this, rotationZ(angle));
}

void Quaternion::rotate(const Vector3 &axis, float angle, Quaternion &out) const
{
    out = multiply(*this, fromAxisAngle(axis, angle));
}

Quaternion Quaternion::rotatedX(float angle) const
{
    return multiply(*this, rotationX(angle));
}

Quaternion Quaternion::rotatedY(float angle) const
{
    return multiply(*this, rotationY(angle));
}

Quaternion Quaternion::rotatedZ(float angle) const
{
    return multiply(*this, rotationZ(angle));
}

Quaternion Quaternion::rotated(const Vector3 &axis, float angle) const
{
    return multiply(*this, fromAxisAngle(axis, angle));
}

// Yaw and roll each take atan2 of two terms sharing the factor cos(pitch), which cancels. Near a
// pitch of 90 degrees both terms vanish and the split between yaw and roll becomes ill-defined.
float Quaternion::yaw() const
{
    return std::atan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y));
}

float Quaternion::pitch() const
{
    // Rounding can push the sine just past 1, where asin would return NaN.
    return std::asin(std::clamp(2.0f * (x * w - y * z), -1.0f, 1.0f));
}

float Quaternion::roll() const
{
    return std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
}

Vector3 Quaternion::right() const
{
    return Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
}

Vector3 Quaternion::up() const
{
    return Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
}

Vector3 Quaternion::forward() const
{
    return Vector3(-2.0f * (x * z + w * y), -2.0f * (y * z - w * x), 2.0f * (x * x + y * y) - 1.0f);
}

void Quaternion::right(Vector3 &out) const
{
    out = right();
}

void Quaternion::up(Vector3 &out) const
{
    out = up();
}

void Quaternion::forward(Vector3 &out) const
{
    out = forward();
}

Quaternion Quaternion::slerp(const Quaternion &a, const Quaternion &b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    const float d = dot(a, b);
    const float c = std::abs(d);
    float weightA = 1.0f - t;
    float weightB = t;
    // Nearly parallel inputs keep the linear weights, because sinTheta would be close to 0.
    // Otherwise, from the identity to 90 degrees about z at t = 0.5, theta is 45 degrees, both
    // weights are 0.5412 and the result is a 45 degree turn.
    if (!(c > 0.9999f)) {
        const float theta = std::acos(c);
        const float sinTheta = std::sin(theta);
        weightA = std::sin((1.0f - t) * theta) / sinTheta;
        weightB = std::sin(t * theta) / sinTheta;
    }
    // Take the shorter arc.
    const Quaternion other = d < 0.0f ? Quaternion(-b.x, -b.y, -b.z, -b.w) : b;
    return Quaternion(weightA * a.x + weightB * other.x, weightA * a.y + weightB * other.y,
        weightA * a.z + weightB * other.z, weightA * a.w + weightB * other.w);
}
