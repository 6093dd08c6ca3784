#pragma once

// The engine's 2-D vector: every position, size, scale, path point and offset.
//
// A plain record of two floats with value semantics. Equality is the almost-equal test (relative
// tolerance 1e-5 per component), so setters can ignore changes that are only rounding noise.
// Operations come as a returning form, a form writing to an out argument given last, and an
// in-place form; none allocates or checks its input.

#include "math/ScalarMath.h"

#include <QMetaType>

#include <cmath>

struct Matrix3x3;
struct Matrix4x4;

struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue)
        : x(xValue)
        , y(yValue)
    {
    }

    // Sum and difference written to an out vector.
    static void add(const Vector2 &a, const Vector2 &b, Vector2 &out)
    {
        out.x = a.x + b.x;
        out.y = a.y + b.y;
    }
    static void subtract(const Vector2 &a, const Vector2 &b, Vector2 &out)
    {
        out.x = a.x - b.x;
        out.y = a.y - b.y;
    }
    // (s / v.x, s / v.y)
    static Vector2 scalarDivide(const Vector2 &v, float s) { return Vector2(s / v.x, s / v.y); }

    void negate()
    {
        x = -x;
        y = -y;
    }

    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }

    float length() const { return std::sqrt(x * x + y * y); }
    float squaredLength() const { return x * x + y * y; }
    float inverseLength() const { return 1.0f / std::sqrt(x * x + y * y); }

    // No guard for the zero vector: it normalises to NaN components.
    void normalize()
    {
        const float inv = inverseLength();
        x *= inv;
        y *= inv;
    }
    Vector2 normalized() const
    {
        Vector2 r = *this;
        r.normalize();
        return r;
    }
    void normalized(Vector2 &out) const { out = normalized(); }

    static float dot(const Vector2 &a, const Vector2 &b) { return a.x * b.x + a.y * b.y; }
    float dot(const Vector2 &other) const { return dot(*this, other); }

    static float squaredDistance(const Vector2 &a, const Vector2 &b)
    {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        return dx * dx + dy * dy;
    }
    static float distance(const Vector2 &a, const Vector2 &b) { return std::sqrt(squaredDistance(a, b)); }
    float squaredDistance(const Vector2 &other) const { return squaredDistance(*this, other); }
    float distance(const Vector2 &other) const { return distance(*this, other); }

    // Length of this vector along the direction from a to b.
    float projectedLength(const Vector2 &a, const Vector2 &b) const;

    // atan2f(-x, -y): 0 for (0, -1), -pi/2 for (1, 0), pi/2 for (-1, 0), -pi for (0, 1).
    float angle() const { return std::atan2(-x, -y); }

    // Rotation by an angle in radians; a positive angle turns +x toward +y.
    void rotate(float angle);
    void rotated(float angle, Vector2 &out) const;
    Vector2 rotated(float angle) const;

    // Component magnitudes, by clearing the sign bits.
    Vector2 abs() const;
    void abs(Vector2 &out) const { out = abs(); }

    static Vector2 min(const Vector2 &a, const Vector2 &b);
    static Vector2 max(const Vector2 &a, const Vector2 &b);
    static void min(const Vector2 &a, const Vector2 &b, Vector2 &out) { out = min(a, b); }
    static void max(const Vector2 &a, const Vector2 &b, Vector2 &out) { out = max(a, b); }

    // Per component: v > lo ? min(v, hi) : lo. A NaN component yields lo; lo wins when lo > hi.
    static Vector2 clamp(const Vector2 &v, const Vector2 &lo, const Vector2 &hi);
    static Vector2 clamp(const Vector2 &v, float lo, float hi);
    static void clamp(const Vector2 &v, const Vector2 &lo, const Vector2 &hi, Vector2 &out) { out = clamp(v, lo, hi); }
    static void clamp(const Vector2 &v, float lo, float hi, Vector2 &out) { out = clamp(v, lo, hi); }

    // a when t <= 0 and b when t >= 1, exactly; a + (b - a) * t in between.
    static Vector2 lerp(const Vector2 &a, const Vector2 &b, float t);
    static void lerp(const Vector2 &a, const Vector2 &b, float t, Vector2 &out) { out = lerp(a, b, t); }

    // v - 2 dot(v, n) n; n is expected to be of unit length.
    Vector2 reflect(const Vector2 &normal) const;
    void reflect(const Vector2 &normal, Vector2 &out) const { out = reflect(normal); }

    // The almost-equal test, x first; any NaN makes the vectors unequal.
    static bool almostEqual(const Vector2 &a, const Vector2 &b)
    {
        return ::almostEqual(a.x, b.x) && ::almostEqual(a.y, b.y);
    }
    static bool differs(const Vector2 &a, const Vector2 &b) { return !almostEqual(a, b); }

    // Products with matrices.
    // Affine 2-D transform in place: (m0 x + m3 y + m6, m1 x + m4 y + m7).
    void transform(const Matrix3x3 &m);
    // (m0 x + m4 y + m12, m1 x + m5 y + m13) divided by (m3 x + m7 y + m15).
    void projectPoint(const Matrix4x4 &m, Vector2 &out) const;
    Vector2 projectPoint(const Matrix4x4 &m) const;
    // (m0 x + m4 y, m1 x + m5 y): the linear part only.
    void transformDirection(const Matrix4x4 &m, Vector2 &out) const;
    Vector2 transformDirection(const Matrix4x4 &m) const;

    // (randomSigned * sx, randomSigned * sy), x drawn first.
    void randomize(float sx, float sy);

    Vector2 &operator+=(const Vector2 &v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2 &operator-=(const Vector2 &v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    Vector2 &operator*=(const Vector2 &v)
    {
        x *= v.x;
        y *= v.y;
        return *this;
    }
    Vector2 &operator/=(const Vector2 &v)
    {
        x /= v.x;
        y /= v.y;
        return *this;
    }
    Vector2 &operator+=(float s)
    {
        x += s;
        y += s;
        return *this;
    }
    Vector2 &operator-=(float s)
    {
        x -= s;
        y -= s;
        return *this;
    }
    Vector2 &operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    Vector2 &operator/=(float s)
    {
        x /= s;
        y /= s;
        return *this;
    }
};

inline Vector2 operator+(const Vector2 &a, const Vector2 &b)
{
    return Vector2(a.x + b.x, a.y + b.y);
}
inline Vector2 operator-(const Vector2 &a, const Vector2 &b)
{
    return Vector2(a.x - b.x, a.y - b.y);
}
inline Vector2 operator*(const Vector2 &a, const Vector2 &b)
{
    return Vector2(a.x * b.x, a.y * b.y);
}
inline Vector2 operator/(const Vector2 &a, const Vector2 &b)
{
    return Vector2(a.x / b.x, a.y / b.y);
}
inline Vector2 operator+(const Vector2 &v, float s)
{
    return Vector2(v.x + s, v.y + s);
}
inline Vector2 operator-(const Vector2 &v, float s)
{
    return Vector2(v.x - s, v.y - s);
}
inline Vector2 operator*(const Vector2 &v, float s)
{
    return Vector2(v.x * s, v.y * s);
}
inline Vector2 operator*(float s, const Vector2 &v)
{
    return Vector2(v.x * s, v.y * s);
}
inline Vector2 operator/(const Vector2 &v, float s)
{
    return Vector2(v.x / s, v.y / s);
}
inline Vector2 operator/(float s, const Vector2 &v)
{
    return Vector2(s / v.x, s / v.y);
}
inline Vector2 operator-(const Vector2 &v)
{
    return Vector2(-v.x, -v.y);
}

inline bool operator==(const Vector2 &a, const Vector2 &b)
{
    return Vector2::almostEqual(a, b);
}
inline bool operator!=(const Vector2 &a, const Vector2 &b)
{
    return !Vector2::almostEqual(a, b);
}

// The closest point to p on the infinite line through a and b; a == b yields NaN.
Vector2 projectOntoLine(const Vector2 &p, const Vector2 &a, const Vector2 &b);

// Distance from p to the segment from a to b.
float distanceToSegment(const Vector2 &a, const Vector2 &b, const Vector2 &p);

Q_DECLARE_METATYPE(Vector2)
