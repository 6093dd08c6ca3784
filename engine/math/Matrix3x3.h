#pragma once

// The 2-D affine transform: nine floats m0 ... m8 in column-major order (columns (m0, m1, m2),
// (m3, m4, m5), (m6, m7, m8)). A point (x, y) maps to (m0 x + m3 y + m6, m1 x + m4 y + m7), so an
// affine transform keeps column 2 = (tx, ty, 1) and m2 = m5 = 0.

#include "math/Vector2.h"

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

    // this = other this: other is applied after this transform.
    Matrix3x3 &operator*=(const Matrix3x3 &other);

    // (m6, m7)
    Vector2 translation() const { return Vector2(m[6], m[7]); }
    // atan2f(m1, m4), radians.
    float angle() const;
    // (sqrt(m0^2 + m3^2), sqrt(m1^2 + m4^2))
    Vector2 scale() const;
};
