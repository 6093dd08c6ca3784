#pragma once

// The 2-D affine transform: nine floats m0 ... m8 in column-major order (columns (m0, m1, m2),
// (m3, m4, m5), (m6, m7, m8)). A point (x, y) maps to (m0 x + m3 y + m6, m1 x + m4 y + m7), so an
// affine transform keeps column 2 = (tx, ty, 1) and m2 = m5 = 0.
//
// No operation checks its input: inverting a singular matrix, or fitting a degenerate source triangle,
// gives non-finite elements. Code that writes a transform into a scene tests isInvertible first.

#include "math/Vector2.h"

#include <QString>

struct Matrix3x3
{
    float m[9] = { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f };

    // The identity.
    constexpr Matrix3x3() = default;
    // Nine elements in storage order, column after column.
    constexpr Matrix3x3(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8)
        : m { m0, m1, m2, m3, m4, m5, m6, m7, m8 }
    {
    }

    float &operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    // The identity with column 2 = (t.x, t.y, 1).
    static Matrix3x3 fromTranslation(const Vector2 &t);
    // Radians; (1, 0) goes to (cos a, -sin a).
    static Matrix3x3 fromRotation(float angle);
    static Matrix3x3 fromScale(const Vector2 &s);
    // An element's placement: (cos a sx, sin a sy, 0, -sin a sx, cos a sy, 0, px, py, 1); angle(),
    // scale() and translation() give the three back.
    static Matrix3x3 fromPlacement(float angle, const Vector2 &scale, const Vector2 &position);
    // The affine transform that maps p1, p2, p3 onto q1, q2, q3.
    static Matrix3x3 fromTriangles(const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &q1,
        const Vector2 &q2, const Vector2 &q3);
    // The transform that applies the inverse of b first, then a: it maps b(p) to a(p).
    static Matrix3x3 relative(const Matrix3x3 &a, const Matrix3x3 &b);

    float determinant() const;
    // Every element finite and a determinant that is neither 0 nor too small for the inverse to be finite.
    bool isInvertible() const;
    // m2 = m5 = 0 and m8 = 1.
    bool isAffine() const { return m[2] == 0.0f && m[5] == 0.0f && m[8] == 1.0f; }
    void invert();
    Matrix3x3 inverse() const;

    // this = other this: other is applied after this transform.
    Matrix3x3 &operator*=(const Matrix3x3 &other);

    // (m6, m7)
    Vector2 translation() const { return Vector2(m[6], m[7]); }
    // atan2f(m1, m4), radians.
    float angle() const;
    float angleDegrees() const;
    // (sqrt(m0^2 + m3^2), sqrt(m1^2 + m4^2))
    Vector2 scale() const;

    // "Transform (translation: (tx,ty) rotation: (degrees) scale: (sx,sy)", for logs.
    QString toString() const;
};

// The transform that applies a first, then b.
Matrix3x3 operator*(const Matrix3x3 &a, const Matrix3x3 &b);
