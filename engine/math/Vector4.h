/*
 * Defines a plain value type of four floats with its arithmetic, mostly inline so that small
 * operations need no call into the source file. The static functions and operators return or write
 * new values, while the compound operators, negate and normalize change the vector itself. Forms
 * with an out parameter mostly wrap the ones that return a value. Apart from heading, pitch and
 * the conversions from Vector3, w takes part like any other component, so callers decide whether
 * it marks a point, a direction or plain data.
 */
#pragma once

// Four-component vector. Quaternion shares its layout and its four-component operations.
// Equality compares every component exactly.

#include "math/Vector3.h"

#include <cmath>

// Declared only, since this header uses both types just by reference; code that calls the
// transforms with real matrices includes their headers itself.
struct Matrix4x4;
struct Quaternion;

struct Vector4
{
    // The default is all zeros, w included, so a default vector has no translation applied by
    // transform; a point needs w = 1 set explicitly.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float xValue, float yValue, float zValue, float wValue)
        : x(xValue)
        , y(yValue)
        , z(zValue)
        , w(wValue)
    {
    }

    // Copies x, y and z; w is left unchanged.
    Vector4 &operator=(const Vector3 &v)
    {
        x = v.x;
        y = v.y;
        z = v.z;
        return *this;
    }

    // These write to out instead of returning, and out may be a or b.
    static void add(const Vector4 &a, const Vector4 &b, Vector4 &out);
    static void subtract(const Vector4 &a, const Vector4 &b, Vector4 &out);
    static void multiply(const Vector4 &a, const Vector4 &b, Vector4 &out);
    static void divide(const Vector4 &a, const Vector4 &b, Vector4 &out);
    static void multiply(const Vector4 &v, float s, Vector4 &out);
    static void divide(const Vector4 &v, float s, Vector4 &out);

    void negate()
    {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }

    // The squares are summed in float, so components beyond about 1.8e19 overflow to infinity even
    // though the true length would fit.
    float length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    float squaredLength() const { return x * x + y * y + z * z + w * w; }
    // Infinity for the zero vector, which is what normalize then multiplies by.
    float inverseLength() const { return 1.0f / std::sqrt(x * x + y * y + z * z + w * w); }

    // No guard for the zero vector.
    void normalize()
    {
        // Taken once before x changes; recomputing it between the lines would mix scaled and
        // unscaled components. For a zero vector, 0 times infinity leaves NaN in all four.
        const float inv = inverseLength();
        x *= inv;
        y *= inv;
        z *= inv;
        w *= inv;
    }
    Vector4 normalized() const
    {
        Vector4 r = *this;
        r.normalize();
        return r;
    }
    // The result is complete before the assignment, so out may be this vector.
    void normalized(Vector4 &out) const { out = normalized(); }

    // w counts too: two points with w = 1 get 1 more than their three-component dot product.
    static float dot(const Vector4 &a, const Vector4 &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float dot(const Vector4 &other) const { return dot(*this, other); }

    static float squaredDistance(const Vector4 &a, const Vector4 &b);
    // To compare or sort distances, squaredDistance gives the same order without the square root.
    static float distance(const Vector4 &a, const Vector4 &b) { return std::sqrt(squaredDistance(a, b)); }
    float squaredDistance(const Vector4 &other) const { return squaredDistance(*this, other); }
    float distance(const Vector4 &other) const { return distance(*this, other); }

    // Length of this vector along the direction from a to b.
    float projectedLength(const Vector4 &a, const Vector4 &b) const;

    // atan2f(-x, -z)
    float heading() const { return std::atan2(-x, -z); }
    // asinf(y), y not clamped
    float pitch() const { return std::asin(y); }

    static Vector4 min(const Vector4 &a, const Vector4 &b);
    static Vector4 max(const Vector4 &a, const Vector4 &b);
    static void min(const Vector4 &a, const Vector4 &b, Vector4 &out) { out = min(a, b); }
    static void max(const Vector4 &a, const Vector4 &b, Vector4 &out) { out = max(a, b); }

    // Per component: v > lo ? min(v, hi) : lo.
    static Vector4 clamp(const Vector4 &v, const Vector4 &lo, const Vector4 &hi);
    // The same two bounds apply to w as well, so clamping a point to 0..0.5 also turns its w of 1
    // into 0.5.
    static Vector4 clamp(const Vector4 &v, float lo, float hi);
    static void clamp(const Vector4 &v, const Vector4 &lo, const Vector4 &hi, Vector4 &out) { out = clamp(v, lo, hi); }
    static void clamp(const Vector4 &v, float lo, float hi, Vector4 &out) { out = clamp(v, lo, hi); }

    // a when t <= 0, b when t >= 1, else a + (b - a) * t.
    static Vector4 lerp(const Vector4 &a, const Vector4 &b, float t);
    static void lerp(const Vector4 &a, const Vector4 &b, float t, Vector4 &out) { out = lerp(a, b, t); }

    // v - 2 dot(v, n) n
    Vector4 reflect(const Vector4 &normal) const;
    void reflect(const Vector4 &normal, Vector4 &out) const { out = reflect(normal); }

    // Products with a Matrix4x4. The in-place forms replace this vector.
    // M v
    void transform(const Matrix4x4 &m);
    // Adds the translation column scaled by w: fully for w = 1, not at all for w = 0.
    void transform(const Matrix4x4 &m, Vector4 &out) const;
    // M v divided by its w, w then 1
    void transformCoord(const Matrix4x4 &m);
    void transformCoord(const Matrix4x4 &m, Vector4 &out) const;
    // transposed M times v
    void transposedTransform(const Matrix4x4 &m);
    void transposedTransform(const Matrix4x4 &m, Vector4 &out) const;

    // A direction: (upper 3x3 v, 0), or (transposed upper 3x3 v, 0).
    static Vector4 transformDirection(const Matrix4x4 &m, const Vector3 &v);
    static Vector4 transposedTransformDirection(const Matrix4x4 &m, const Vector3 &v);

    // The x, y, z of this vector rotated as in Vector3::rotatedBy / inverseRotatedBy, with w = 0.
    void rotatedBy(const Quaternion &q, Vector4 &out) const;
    // The w of this vector is not carried over; a caller that needs it must save it first, above
    // all when out is this vector.
    void inverseRotatedBy(const Quaternion &q, Vector4 &out) const;

    Vector4 &operator+=(const Vector4 &v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    Vector4 &operator-=(const Vector4 &v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    // Componentwise, not a dot product. Each line reads only its own component of v, so v may be
    // this vector.
    Vector4 &operator*=(const Vector4 &v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        w *= v.w;
        return *this;
    }
    Vector4 &operator/=(const Vector4 &v)
    {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        w /= v.w;
        return *this;
    }
    // Adds s to w too, so shifting a point this way changes its w from 1 to 1 + s.
    Vector4 &operator+=(float s)
    {
        x += s;
        y += s;
        z += s;
        w += s;
        return *this;
    }
    Vector4 &operator-=(float s)
    {
        x -= s;
        y -= s;
        z -= s;
        w -= s;
        return *this;
    }
    // s is a copy, so v *= v.x scales every component by the original x although x is overwritten
    // first.
    Vector4 &operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    // Divides each component directly instead of multiplying by 1 / s, which avoids a second
    // rounding. A zero s gives infinities, or NaN for components that are zero.
    Vector4 &operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }
};

inline Vector4 operator+(const Vector4 &a, const Vector4 &b)
{
    return Vector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vector4 operator-(const Vector4 &a, const Vector4 &b)
{
    return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
// Componentwise, as in operator*=; use dot for the scalar product.
inline Vector4 operator*(const Vector4 &a, const Vector4 &b)
{
    return Vector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}
inline Vector4 operator/(const Vector4 &a, const Vector4 &b)
{
    return Vector4(a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w);
}
inline Vector4 operator+(const Vector4 &v, float s)
{
    return Vector4(v.x + s, v.y + s, v.z + s, v.w + s);
}
inline Vector4 operator-(const Vector4 &v, float s)
{
    return Vector4(v.x - s, v.y - s, v.z - s, v.w - s);
}
inline Vector4 operator*(const Vector4 &v, float s)
{
    return Vector4(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline Vector4 operator*(float s, const Vector4 &v)
{
    return Vector4(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline Vector4 operator/(const Vector4 &v, float s)
{
    return Vector4(v.x / s, v.y / s, v.z / s, v.w / s);
}
// Divides the scalar by each component: 12 / (1, 2, 3, 4) is (12, 6, 4, 3).
inline Vector4 operator/(float s, const Vector4 &v)
{
    return Vector4(s / v.x, s / v.y, s / v.z, s / v.w);
}
// Flips w as well. A point (1, 2, 3, 1) becomes (-1, -2, -3, -1), which transformCoord maps to the
// same place as before, because the signs cancel in the division by w.
inline Vector4 operator-(const Vector4 &v)
{
    return Vector4(-v.x, -v.y, -v.z, -v.w);
}

// Exact comparison of every component; NaN compares unequal.
inline bool operator==(const Vector4 &a, const Vector4 &b)
{
    // 0 and -0 compare equal.
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
// The exact opposite of ==, so a vector holding NaN differs even from itself.
inline bool operator!=(const Vector4 &a, const Vector4 &b)
{
    return !(a == b);
}
