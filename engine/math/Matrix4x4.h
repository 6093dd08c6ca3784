#pragma once

// 4x4 transform: sixteen floats in column-major order (row r, column c is element 4c + r).
// Points are column vectors (p' = M p), so an affine matrix keeps its translation in elements 12 to
// 14, and a product A B applies B first. Rotations follow the right-hand rule.

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

class QString;

struct Matrix4x4
{
    float m[16] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };

    // The identity.
    constexpr Matrix4x4() = default;
    // Sixteen elements in storage order, column after column.
    constexpr Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
        float m9, float m10, float m11, float m12, float m13, float m14, float m15)
        : m { m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15 }
    {
    }

    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    const float *data() const { return m; }
    float *data() { return m; }

    static Matrix4x4 identity() { return Matrix4x4(); }

    // Constructors; each also writes to an out matrix given last.
    static Matrix4x4 translation(float x, float y, float z);
    static Matrix4x4 translation(const Vector3 &t);
    static void translation(float x, float y, float z, Matrix4x4 &out) { out = translation(x, y, z); }
    static void translation(const Vector3 &t, Matrix4x4 &out) { out = translation(t); }

    // Diagonal (x, y, z, 1).
    static Matrix4x4 scaling(float x, float y, float z);
    static Matrix4x4 scaling(const Vector3 &s);
    static Matrix4x4 scaling(float s);
    static void scaling(float x, float y, float z, Matrix4x4 &out) { out = scaling(x, y, z); }
    static void scaling(const Vector3 &s, Matrix4x4 &out) { out = scaling(s); }
    static void scaling(float s, Matrix4x4 &out) { out = scaling(s); }

    // Diagonal (s, s, s, 1) with column 3 = (t, t, t, 1); or per axis from two vectors.
    static Matrix4x4 scalingTranslation(float s, float t);
    static Matrix4x4 scalingTranslation(const Vector3 &scale, const Vector3 &translation);
    static void scalingTranslation(float s, float t, Matrix4x4 &out) { out = scalingTranslation(s, t); }
    static void scalingTranslation(const Vector3 &scale, const Vector3 &translation, Matrix4x4 &out)
    {
        out = scalingTranslation(scale, translation);
    }

    static Matrix4x4 rotationX(float angle);
    static Matrix4x4 rotationY(float angle);
    static Matrix4x4 rotationZ(float angle);
    static void rotationX(float angle, Matrix4x4 &out) { out = rotationX(angle); }
    static void rotationY(float angle, Matrix4x4 &out) { out = rotationY(angle); }
    static void rotationZ(float angle, Matrix4x4 &out) { out = rotationZ(angle); }

    // Rotation about an axis used as given (not normalised).
    static Matrix4x4 fromAxisAngle(const Vector3 &axis, float angle);
    static void fromAxisAngle(const Vector3 &axis, float angle, Matrix4x4 &out) { out = fromAxisAngle(axis, angle); }

    // A non-unit quaternion still gives a rotation; a zero one gives the identity.
    static Matrix4x4 fromQuaternion(const Quaternion &q);
    static void fromQuaternion(const Quaternion &q, Matrix4x4 &out) { out = fromQuaternion(q); }

    static Matrix4x4 fromRotationTranslation(const Quaternion &q, const Vector3 &translation);
    static void fromRotationTranslation(const Quaternion &q, const Vector3 &translation, Matrix4x4 &out)
    {
        out = fromRotationTranslation(q, translation);
    }

    // T(translation) R(q) S(scale)
    static Matrix4x4 fromTransform(const Quaternion &q, const Vector3 &translation, const Vector3 &scale);
    static void fromTransform(const Quaternion &q, const Vector3 &translation, const Vector3 &scale, Matrix4x4 &out)
    {
        out = fromTransform(q, translation, scale);
    }

    // rotationY(yaw) rotationX(pitch) rotationZ(roll)
    static Matrix4x4 fromEuler(float yaw, float pitch, float roll);
    static void fromEuler(float yaw, float pitch, float roll, Matrix4x4 &out) { out = fromEuler(yaw, pitch, roll); }

    // Columns cross(forward, up), up, -forward, (position, 1), not normalised.
    static Matrix4x4 fromBasis(const Vector3 &position, const Vector3 &forward, const Vector3 &up);
    static void fromBasis(const Vector3 &position, const Vector3 &forward, const Vector3 &up, Matrix4x4 &out)
    {
        out = fromBasis(position, forward, up);
    }
    // The same with an orthonormalised basis.
    static Matrix4x4 fromBasisOrthonormal(const Vector3 &position, const Vector3 &forward, const Vector3 &up);

    // The rotation whose -z axis is the unit direction d and whose x axis lies in the x-z plane;
    // a vertical d divides by zero.
    static Matrix4x4 fromDirection(const Vector3 &direction);
    static void fromDirection(const Vector3 &direction, Matrix4x4 &out) { out = fromDirection(direction); }
    // T(translation) R(direction) S(scale)
    static Matrix4x4 fromDirection(const Vector3 &direction, const Vector3 &translation, const Vector3 &scale);
    static void fromDirection(
        const Vector3 &direction, const Vector3 &translation, const Vector3 &scale, Matrix4x4 &out)
    {
        out = fromDirection(direction, translation, scale);
    }

    static Matrix4x4 lookAt(const Vector3 &eye, const Vector3 &target, const Vector3 &up);
    static void lookAt(const Vector3 &eye, const Vector3 &target, const Vector3 &up, Matrix4x4 &out)
    {
        out = lookAt(eye, target, up);
    }

    static Matrix4x4 perspective(float fovY, float aspect, float nearPlane, float farPlane);
    static void perspective(float fovY, float aspect, float nearPlane, float farPlane, Matrix4x4 &out)
    {
        out = perspective(fovY, aspect, nearPlane, farPlane);
    }
    static Matrix4x4 infinitePerspective(float fovY, float aspect);
    static void infinitePerspective(float fovY, float aspect, Matrix4x4 &out)
    {
        out = infinitePerspective(fovY, aspect);
    }

    static Matrix4x4 ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    static void ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane, Matrix4x4 &out)
    {
        out = ortho(left, right, bottom, top, nearPlane, farPlane);
    }

    // A B: B applied first.
    static Matrix4x4 multiply(const Matrix4x4 &a, const Matrix4x4 &b);
    static void multiply(const Matrix4x4 &a, const Matrix4x4 &b, Matrix4x4 &out) { out = multiply(a, b); }

    // In place, M = M T / M S / M R.
    void translate(float x, float y, float z);
    void translate(const Vector3 &t) { translate(t.x, t.y, t.z); }
    void scale(float x, float y, float z);
    void scale(const Vector3 &s) { scale(s.x, s.y, s.z); }
    void scale(float s) { scale(s, s, s); }
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void rotate(float axisX, float axisY, float axisZ, float angle);
    void rotate(const Vector3 &axis, float angle);

    // The same products on a copy; the source is unchanged.
    Matrix4x4 translated(float x, float y, float z) const;
    Matrix4x4 translated(const Vector3 &t) const { return translated(t.x, t.y, t.z); }
    void translated(float x, float y, float z, Matrix4x4 &out) const { out = translated(x, y, z); }
    void translated(const Vector3 &t, Matrix4x4 &out) const { out = translated(t); }
    Matrix4x4 scaled(float x, float y, float z) const;
    Matrix4x4 scaled(const Vector3 &s) const { return scaled(s.x, s.y, s.z); }
    Matrix4x4 scaled(float s) const { return scaled(s, s, s); }
    void scaled(float x, float y, float z, Matrix4x4 &out) const { out = scaled(x, y, z); }
    void scaled(const Vector3 &s, Matrix4x4 &out) const { out = scaled(s); }
    void scaled(float s, Matrix4x4 &out) const { out = scaled(s); }
    Matrix4x4 rotatedX(float angle) const;
    Matrix4x4 rotatedY(float angle) const;
    Matrix4x4 rotatedZ(float angle) const;
    void rotatedX(float angle, Matrix4x4 &out) const { out = rotatedX(angle); }
    void rotatedY(float angle, Matrix4x4 &out) const { out = rotatedY(angle); }
    void rotatedZ(float angle, Matrix4x4 &out) const { out = rotatedZ(angle); }

    void transpose();
    Matrix4x4 transposed() const;
    void transposed(Matrix4x4 &out) const { out = transposed(); }

    float determinant() const;

    // Writes the inverse to out and returns true, or returns false when the determinant is exactly
    // 0. On false every element of out is NaN: callers that keep the result without testing it
    // (an element's inverse-world matrix) then map no point into a collapsed transform, rather than
    // reusing a stale inverse. out may be this matrix.
    bool inverse(Matrix4x4 &out) const;
    // Inverts in place; a singular matrix is left unchanged.
    Matrix4x4 &invert();
    // Elements 12, 13 and 14 of the inverse; out is written only when the determinant is not 0.
    bool inverseTranslation(Vector3 &out) const;
    // Inverse of the upper-left 3x3 with the translation dropped; false (nothing written) when that
    // 3x3 is singular.
    bool inverseLinear(Matrix4x4 &out) const;
    Matrix4x4 &invertLinear();

    // "{m0,m1,...,m15}", each element as a double in 'g' format with precision 6.
    QString toString() const;

    // (m0 x + m4 y + m12, m1 x + m5 y + m13): z and w ignored.
    static Vector2 mapPoint(const Matrix4x4 &m, const Vector2 &p)
    {
        return Vector2(m.m[0] * p.x + m.m[4] * p.y + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[13]);
    }
    static void mapPoint(const Matrix4x4 &m, const Vector2 &p, Vector2 &out) { out = mapPoint(m, p); }
    Vector2 mapPoint(const Vector2 &p) const { return mapPoint(*this, p); }

    // Row vector times matrix: the transposed product (transposed upper 3x3 for a Vector3).
    static Vector3 multiply(const Vector3 &v, const Matrix4x4 &m);
    static void multiply(const Vector3 &v, const Matrix4x4 &m, Vector3 &out) { out = multiply(v, m); }
    static Vector4 multiply(const Vector4 &v, const Matrix4x4 &m);
    static void multiply(const Vector4 &v, const Matrix4x4 &m, Vector4 &out) { out = multiply(v, m); }
};

inline Matrix4x4 operator*(const Matrix4x4 &a, const Matrix4x4 &b)
{
    return Matrix4x4::multiply(a, b);
}
inline Vector3 operator*(const Vector3 &v, const Matrix4x4 &m)
{
    return Matrix4x4::multiply(v, m);
}
inline Vector4 operator*(const Vector4 &v, const Matrix4x4 &m)
{
    return Matrix4x4::multiply(v, m);
}
