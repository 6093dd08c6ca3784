/*
 * Builds, composes and inverts 2-D affine transforms and reads angle and scale back out of them.
 * Composition runs through operator*=, which appends the other transform after this one; relative
 * and operator* are built on it. Inversion divides by the determinant unchecked, so isInvertible
 * is the test to make beforehand.
 */
#include "math/Matrix3x3.h"

#include <cmath>

Matrix3x3 Matrix3x3::fromTranslation(const Vector2 &t)
{
    return Matrix3x3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, t.x, t.y, 1.0f);
}

// The sense is opposite to fromPlacement: a quarter turn sends (1, 0) to (0, -1), and angle() of
// the result is -angle for turns below half a circle.
Matrix3x3 Matrix3x3::fromRotation(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix3x3(c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

Matrix3x3 Matrix3x3::fromScale(const Vector2 &s)
{
    return Matrix3x3(s.x, 0.0f, 0.0f, 0.0f, s.y, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Rotation acts first, then the scale along the outer axes. Each row of the linear part thus
// carries one scale factor, which is why scale() measures rows.
Matrix3x3 Matrix3x3::fromPlacement(float angle, const Vector2 &scale, const Vector2 &position)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix3x3(c * scale.x, s * scale.y, 0.0f, -s * scale.x, c * scale.y, 0.0f, position.x, position.y, 1.0f);
}

// Mapping (0, 0), (40, 0), (40, 40) onto (0, 0), (80, 0), (80, 40) gives d = 1600, m0 = 3200 /
// 1600 = 2 and m4 = 1600 / 1600 = 1. Source points on one line make d zero.
Matrix3x3 Matrix3x3::fromTriangles(
    const Vector2 &p1, const Vector2 &p2, const Vector2 &p3, const Vector2 &q1, const Vector2 &q2, const Vector2 &q3)
{
    // Cramer's rule on the systems relative to the first point; d is twice the source triangle's area.
    const float dx2 = p2.x - p1.x;
    const float dy2 = p2.y - p1.y;
    const float dx3 = p3.x - p1.x;
    const float dy3 = p3.y - p1.y;
    const float d = dx2 * dy3 - dx3 * dy2;

    const float du2 = q2.x - q1.x;
    const float du3 = q3.x - q1.x;
    const float dv2 = q2.y - q1.y;
    const float dv3 = q3.y - q1.y;

    const float m0 = (du2 * dy3 - du3 * dy2) / d;
    const float m3 = (dx2 * du3 - dx3 * du2) / d;
    const float m1 = (dv2 * dy3 - dv3 * dy2) / d;
    const float m4 = (dx2 * dv3 - dx3 * dv2) / d;
    const float m6 = q1.x - m0 * p1.x - m3 * p1.y;
    const float m7 = q1.y - m1 * p1.x - m4 * p1.y;
    return Matrix3x3(m0, m1, 0.0f, m3, m4, 0.0f, m6, m7, 1.0f);
}

Matrix3x3 Matrix3x3::relative(const Matrix3x3 &a, const Matrix3x3 &b)
{
    Matrix3x3 result = b.inverse();
    result *= a;
    return result;
}

float Matrix3x3::determinant() const
{
    return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] - m[2] * m[4] * m[6] - m[1] * m[3] * m[8]
        - m[0] * m[5] * m[7];
}

bool Matrix3x3::isInvertible() const
{
    for (const float element : m) {
        if (!std::isfinite(element))
            return false;
    }
    const float det = determinant();
    if (det == 0.0f || !std::isfinite(det))
        return false;
    // A nonzero determinant is not enough: a scale of (1e-39, 1) passes the test above, but its
    // inverse needs 1e39, beyond the float range.
    for (const float element : inverse().m) {
        if (!std::isfinite(element))
            return false;
    }
    return true;
}

void Matrix3x3::invert()
{
    // Element (row r, column c) is m[3 c + r]; the inverse is the adjugate over the determinant.
    const float a00 = m[0], a10 = m[1], a20 = m[2];
    const float a01 = m[3], a11 = m[4], a21 = m[5];
    const float a02 = m[6], a12 = m[7], a22 = m[8];
    const float det = determinant();
    m[0] = (a11 * a22 - a12 * a21) / det;
    m[1] = (a12 * a20 - a10 * a22) / det;
    m[2] = (a10 * a21 - a11 * a20) / det;
    m[3] = (a02 * a21 - a01 * a22) / det;
    m[4] = (a00 * a22 - a02 * a20) / det;
    m[5] = (a01 * a20 - a00 * a21) / det;
    m[6] = (a01 * a12 - a02 * a11) / det;
    m[7] = (a02 * a10 - a00 * a12) / det;
    m[8] = (a00 * a11 - a01 * a10) / det;
}

Matrix3x3 Matrix3x3::inverse() const
{
    Matrix3x3 result = *this;
    result.invert();
    return result;
}

Matrix3x3 &Matrix3x3::operator*=(const Matrix3x3 &other)
{
    const float *a = m;
    const float *b = other.m;
    // Results are collected apart from m, so a matrix can be multiplied by itself.
    float r[9];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k)
            r[3 * c + k] = b[k] * a[3 * c] + b[3 + k] * a[3 * c + 1] + b[6 + k] * a[3 * c + 2];
    }
    for (int i = 0; i < 9; ++i)
        m[i] = r[i];
    return *this;
}

// The order reads left to right, whereas Matrix4x4::multiply(a, b) applies b first.
Matrix3x3 operator*(const Matrix3x3 &a, const Matrix3x3 &b)
{
    Matrix3x3 result = a;
    result *= b;
    return result;
}

// Both elements carry the factor scale.y, which cancels as long as it is positive.
float Matrix3x3::angle() const
{
    return std::atan2(m[1], m[4]);
}

float Matrix3x3::angleDegrees() const
{
    return std::atan2(m[1], m[4]) * 57.29578f;
}

Vector2 Matrix3x3::scale() const
{
    return Vector2(std::sqrt(m[0] * m[0] + m[3] * m[3]), std::sqrt(m[1] * m[1] + m[4] * m[4]));
}

QString Matrix3x3::toString() const
{
    const Vector2 s = scale();
    const QLatin1Char space(' ');
    return QStringLiteral("Transform (translation: (%1,%2) rotation: (%3) scale: (%4,%5)")
        .arg(double(m[6]), 0, 'g', -1, space)
        .arg(double(m[7]), 0, 'g', -1, space)
        .arg(double(angleDegrees()), 0, 'g', -1, space)
        .arg(double(s.x), 0, 'g', -1, space)
        .arg(double(s.y), 0, 'g', -1, space);
}
