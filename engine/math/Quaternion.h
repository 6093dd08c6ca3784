#pragma once

// Rotation quaternion (x, y, z, w), w last: the layout of Vector4, whose four-component
// operations it shares. Most operations assume a unit quaternion and do not normalise.

#include "math/Vector4.h"

struct Matrix4x4;

struct Quaternion : Vector4
{
    // The identity rotation (0, 0, 0, 1).
    constexpr Quaternion()
        : Vector4(0.0f, 0.0f, 0.0f, 1.0f)
    {
    }
    constexpr Quaternion(float xValue, float yValue, float zValue, float wValue)
        : Vector4(xValue, yValue, zValue, wValue)
    {
    }
    // Lets the shared four-component arithmetic (sums, scalar products) produce quaternions.
    constexpr Quaternion(const Vector4 &v)
        : Vector4(v)
    {
    }

    static Quaternion identity() { return Quaternion(); }

    // (sin(a/2), 0, 0, cos(a/2)) and likewise about y and z.
    static Quaternion rotationX(float angle);
    static Quaternion rotationY(float angle);
    static Quaternion rotationZ(float angle);
    static void rotationX(float angle, Quaternion &out) { out = rotationX(angle); }
    static void rotationY(float angle, Quaternion &out) { out = rotationY(angle); }
    static void rotationZ(float angle, Quaternion &out) { out = rotationZ(angle); }

    // (axis sin(a/2), cos(a/2)); the axis is not normalised.
    static Quaternion fromAxisAngle(const Vector3 &axis, float angle);
    static void fromAxisAngle(const Vector3 &axis, float angle, Quaternion &out) { out = fromAxisAngle(axis, angle); }

    // rotationY(yaw) rotationX(pitch) rotationZ(roll): the rotation of Matrix4x4::fromEuler.
    static Quaternion fromEuler(float yaw, float pitch, float roll);
    static void fromEuler(float yaw, float pitch, float roll, Quaternion &out) { out = fromEuler(yaw, pitch, roll); }

    // Turns (0, 0, -1) onto the unit direction d.
    static Quaternion fromDirection(const Vector3 &direction);
    static void fromDirection(const Vector3 &direction, Quaternion &out) { out = fromDirection(direction); }

    // The rotation of the upper 3x3 of m.
    static Quaternion fromMatrix(const Matrix4x4 &m);
    static void fromMatrix(const Matrix4x4 &m, Quaternion &out) { out = fromMatrix(m); }

    // Hamilton product a b (b applied first when rotating vectors).
    static Quaternion multiply(const Quaternion &a, const Quaternion &b);
    static void multiply(const Quaternion &a, const Quaternion &b, Quaternion &out) { out = multiply(a, b); }
    // In place: this = this b.
    void multiply(const Quaternion &b) { *this = multiply(*this, b); }

    // (-x, -y, -z, w)
    Quaternion conjugate() const { return Quaternion(-x, -y, -z, w); }
    void conjugate(Quaternion &out) const { out = conjugate(); }

    // Scales a quaternion whose squared length is below 0.99999 to unit length; a longer one is
    // left as it is.
    void normalize();

    // q = q r, r the rotation about the axis: in place, to an out quaternion, or as a copy.
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void rotate(const Vector3 &axis, float angle);
    void rotateX(float angle, Quaternion &out) const;
    void rotateY(float angle, Quaternion &out) const;
    void rotateZ(float angle, Quaternion &out) const;
    void rotate(const Vector3 &axis, float angle, Quaternion &out) const;
    Quaternion rotatedX(float angle) const;
    Quaternion rotatedY(float angle) const;
    Quaternion rotatedZ(float angle) const;
    Quaternion rotated(const Vector3 &axis, float angle) const;

    // Euler angles of a unit quaternion, the inverse of fromEuler.
    float yaw() const;
    float pitch() const;
    float roll() const;

    // Columns 0 and 1 and the negated column 2 of the rotation matrix of a unit quaternion.
    void right(Vector3 &out) const;
    void up(Vector3 &out) const;
    void forward(Vector3 &out) const;
    Vector3 right() const;
    Vector3 up() const;
    Vector3 forward() const;

    // Spherical interpolation along the shorter arc; the result is not renormalised.
    static Quaternion slerp(const Quaternion &a, const Quaternion &b, float t);
    static void slerp(const Quaternion &a, const Quaternion &b, float t, Quaternion &out) { out = slerp(a, b, t); }
};
