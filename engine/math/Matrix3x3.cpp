#include "math/Matrix3x3.h"

#include <cmath>

Matrix3x3 Matrix3x3::fromTranslation(const Vector2 &t)
{
    return Matrix3x3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, t.x, t.y, 1.0f);
}

Matrix3x3 &Matrix3x3::operator*=(const Matrix3x3 &other)
{
    const float *a = m;
    const float *b = other.m;
    float r[9];
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k)
            r[3 * c + k] = b[k] * a[3 * c] + b[3 + k] * a[3 * c + 1] + b[6 + k] * a[3 * c + 2];
    }
    for (int i = 0; i < 9; ++i)
        m[i] = r[i];
    return *this;
}

float Matrix3x3::angle() const
{
    return std::atan2(m[1], m[4]);
}

Vector2 Matrix3x3::scale() const
{
    return Vector2(std::sqrt(m[0] * m[0] + m[3] * m[3]), std::sqrt(m[1] * m[1] + m[4] * m[4]));
}
