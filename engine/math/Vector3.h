#pragma once

// Three-component companion of Vector2, used by the matrix and quaternion code and a few 3-D
// helpers. Unlike Vector2, equality compares every component exactly.

#include "math/Vector2.h"

#include <cmath>

struct Matrix4x4;
struct Quaternion;

struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue)
        : x(xValue)
        , y(yValue)
        , z(zValue)
    {
    }

    // (v.x, v.y, 0)
    static constexpr Vector3 fromVector2(const Vector2 &v) { return Vector3(v.x, v.y, 0.0f); }

    // Copies x and y; z is left unchanged.
    Vector3 &operator=(const Vector2 &v)
    {
        x = v.x;
        y = v.y;
        return *this;
    }

    static void add(const Vector3 &a, const Vector3 &b, Vector3 &out);
    static void subtract(const Vector3 &a, const Vector3 &b, Vector3 &out);
    static void multiply(const Vector3 &a, const Vector3 &b, Vector3 &out);
    static void divide(const Vector3 &a, const Vector3 &b, Vector3 &out);
    static void multiply(const Vector3 &v, float s, Vector3 &out);
    static void divide(const Vector3 &v, float s, Vector3 &out);

    void negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float squaredLength() const { return x * x + y * y + z * z; }
    float inverseLength() const { return 1.0f / std::sqrt(x * x + y * y + z * z); }

    // No guard for the zero vector.
    void normalize()
    {
        const float inv = inverseLength();
        x *= inv;
        y *= inv;
        z *= inv;
    }
    Vector3 normalized() const
    {
        Vector3 r = *this;
        r.normalize();
        return r;
    }
    void normalized(Vector3 &out) const { out = normalized(); }

    static float dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    float dot(const Vector3 &other) const { return dot(*this, other); }

    static Vector3 cross(const Vector3 &a, const Vector3 &b)
    {
        return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    static void cross(const Vector3 &a, const Vector3 &b, Vector3 &out) { out = cross(a, b); }

    static float squaredDistance(const Vector3 &a, const Vector3 &b);
    static float distance(const Vector3 &a, const Vector3 &b) { return std::sqrt(squaredDistance(a, b)); }
    float squaredDistance(const Vector3 &other) const { return squaredDistance(*this, other); }
    float distance(const Vector3 &other) const { return distance(*this, other); }

    // Length of this vector along the direction from a to b.
    float projectedLength(const Vector3 &a, const Vector3 &b) const;

    // atan2f(-x, -z)
    float heading() const { return std::atan2(-x, -z); }
    // asinf(y), y not clamped
    float pitch() const { return std::asin(y); }

    static Vector3 min(const Vector3 &a, const Vector3 &b);
    static Vector3 max(const Vector3 &a, const Vector3 &b);
    static void min(const Vector3 &a, const Vector3 &b, Vector3 &out) { out = min(a, b); }
    static void max(const Vector3 &a, const Vector3 &b, Vector3 &out) { out = max(a, b); }

    // Per component: v > lo ? min(v, hi) : lo.
    static Vector3 clamp(const Vector3 &v, const Vector3 &lo, const Vector3 &hi);
    static Vector3 clamp(const Vector3 &v, float lo, float hi);
    static void clamp(const Vector3 &v, const Vector3 &lo, const Vector3 &hi, Vector3 &out) { out = clamp(v, lo, hi); }
    static void clamp(const Vector3 &v, float lo, float hi, Vector3 &out) { out = clamp(v, lo, hi); }

    // a when t <= 0, b when t >= 1, else a + (b - a) * t.
    static Vector3 lerp(const Vector3 &a, const Vector3 &b, float t);
    static void lerp(const Vector3 &a, const Vector3 &b, float t, Vector3 &out) { out = lerp(a, b, t); }

    // v - 2 dot(v, n) n
    Vector3 reflect(const Vector3 &normal) const;
    void reflect(const Vector3 &normal, Vector3 &out) const { out = reflect(normal); }

    // Products with a Matrix4x4.
    // x, y, z of M (v, 1)
    void transformPoint(const Matrix4x4 &m, Vector3 &out) const;
    Vector3 transformPoint(const Matrix4x4 &m) const;
    // x, y, z of M (v, 1) divided by its w
    void transformCoord(const Matrix4x4 &m, Vector3 &out) const;
    Vector3 transformCoord(const Matrix4x4 &m) const;
    // upper 3x3 times v
    void transformDirection(const Matrix4x4 &m, Vector3 &out) const;
    Vector3 transformDirection(const Matrix4x4 &m) const;
    // transposed upper 3x3 times v: the inverse rotation for an orthonormal matrix
    void transposedTransformDirection(const Matrix4x4 &m, Vector3 &out) const;
    Vector3 transposedTransformDirection(const Matrix4x4 &m) const;

    // Vector part of q (v, 0) q*; a non-unit q scales the result by its squared length.
    void rotatedBy(const Quaternion &q, Vector3 &out) const;
    Vector3 rotatedBy(const Quaternion &q) const;
    // Vector part of q* (v, 0) q.
    void inverseRotatedBy(const Quaternion &q, Vector3 &out) const;
    Vector3 inverseRotatedBy(const Quaternion &q) const;

    // Each component randomSigned times its scale, x drawn first.
    void randomize(float sx, float sy, float sz);
    // Each component randomRangeSigned(lo, hi) of its own pair, x first.
    void randomizeRange(float loX, float loY, float loZ, float hiX, float hiY, float hiZ);

    Vector3 &operator+=(const Vector3 &v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3 &operator-=(const Vector3 &v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3 &operator*=(const Vector3 &v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    Vector3 &operator/=(const Vector3 &v)
    {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        return *this;
    }
    Vector3 &operator+=(float s)
    {
        x += s;
        y += s;
        z += s;
        return *this;
    }
    Vector3 &operator-=(float s)
    {
        x -= s;
        y -= s;
        z -= s;
        return *this;
    }
    Vector3 &operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3 &operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
};

inline Vector3 operator+(const Vector3 &a, const Vector3 &b)
{
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3 operator-(const Vector3 &a, const Vector3 &b)
{
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3 operator*(const Vector3 &a, const Vector3 &b)
{
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline Vector3 operator/(const Vector3 &a, const Vector3 &b)
{
    return Vector3(a.x / b.x, a.y / b.y, a.z / b.z);
}
inline Vector3 operator+(const Vector3 &v, float s)
{
    return Vector3(v.x + s, v.y + s, v.z + s);
}
inline Vector3 operator-(const Vector3 &v, float s)
{
    return Vector3(v.x - s, v.y - s, v.z - s);
}
inline Vector3 operator*(const Vector3 &v, float s)
{
    return Vector3(v.x * s, v.y * s, v.z * s);
}
inline Vector3 operator*(float s, const Vector3 &v)
{
    return Vector3(v.x * s, v.y * s, v.z * s);
}
inline Vector3 operator/(const Vector3 &v, float s)
{
    return Vector3(v.x / s, v.y / s, v.z / s);
}
inline Vector3 operator/(float s, const Vector3 &v)
{
    return Vector3(s / v.x, s / v.y, s / v.z);
}
inline Vector3 operator-(const Vector3 &v)
{
    return Vector3(-v.x, -v.y, -v.z);
}

// Exact comparison of every component; NaN compares unequal.
inline bool operator==(const Vector3 &a, const Vector3 &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const Vector3 &a, const Vector3 &b)
{
    return !(a == b);
}
