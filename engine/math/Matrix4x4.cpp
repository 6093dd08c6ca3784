/*
 * Builds, composes and inverts 4x4 transforms stored column by column, with element (row, column)
 * at m[4 * column + row] and the translation in m[12] to m[14]. Points are column vectors, so in
 * multiply(a, b) the right-hand matrix acts first. The in-place translate, scale and rotate
 * members append on the right as well: their step takes effect before what the matrix already
 * does. The determinant and the full inverse share the same leading cofactors, and inversion
 * refuses a zero determinant.
 */
#include "math/Matrix4x4.h"

#include <QString>

#include <cmath>
#include <limits>

namespace {

// The cofactors that form column 0 of the adjugate (elements 0, 4, 8 and 12 of the inverse).
void leadingCofactors(const float *m, float *inv)
{
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14]
        + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14]
        - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13]
        + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13]
        - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
}

// Fills the twelve elements that leadingCofactors leaves unset; inverse() asks for them only once
// the determinant is known not to be zero.
void remainingCofactors(const float *m, float *inv)
{
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14]
        - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14]
        + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13]
        - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13]
        + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7]
        - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14]
        - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13]
        + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13]
        - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7]
        + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7]
        - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7]
        + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6]
        - m[8] * m[2] * m[5];
}

float determinantFromCofactors(const float *m, const float *inv)
{
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

// Columns 0 to 2 from three vectors (w = 0) and column 3 from a point (w = 1).
Matrix4x4 fromColumns(const Vector3 &c0, const Vector3 &c1, const Vector3 &c2, const Vector3 &c3)
{
    return Matrix4x4(c0.x, c0.y, c0.z, 0.0f, c1.x, c1.y, c1.z, 0.0f, c2.x, c2.y, c2.z, 0.0f, c3.x, c3.y, c3.z, 1.0f);
}

} // namespace

// Writes the translation alone and relies on a new Matrix4x4 being the identity, as the scaling
// and rotation builders below do.
Matrix4x4 Matrix4x4::translation(float x, float y, float z)
{
    Matrix4x4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4x4 Matrix4x4::translation(const Vector3 &t)
{
    return translation(t.x, t.y, t.z);
}

Matrix4x4 Matrix4x4::scaling(float x, float y, float z)
{
    Matrix4x4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

Matrix4x4 Matrix4x4::scaling(const Vector3 &s)
{
    return scaling(s.x, s.y, s.z);
}

Matrix4x4 Matrix4x4::scaling(float s)
{
    return scaling(s, s, s);
}

Matrix4x4 Matrix4x4::scalingTranslation(float s, float t)
{
    return scalingTranslation(Vector3(s, s, s), Vector3(t, t, t));
}

Matrix4x4 Matrix4x4::scalingTranslation(const Vector3 &scale, const Vector3 &translation)
{
    Matrix4x4 r = scaling(scale);
    r.m[12] = translation.x;
    r.m[13] = translation.y;
    r.m[14] = translation.z;
    return r;
}

// Positive angles turn +y toward +z; rotationY turns +z toward +x and rotationZ turns +x toward
// +y. The last is opposite in sign to Matrix3x3::fromRotation, which sends (1, 0) to (cos a, -sin
// a).
Matrix4x4 Matrix4x4::rotationX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4x4 r;
    r.m[5] = c;
    r.m[6] = s;
    r.m[9] = -s;
    r.m[10] = c;
    return r;
}

Matrix4x4 Matrix4x4::rotationY(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4x4 r;
    r.m[0] = c;
    r.m[2] = -s;
    r.m[8] = s;
    r.m[10] = c;
    return r;
}

Matrix4x4 Matrix4x4::rotationZ(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix4x4 r;
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}

// The axis must have length 1, as it is not normalised here. Axis (0, 0, 1) gives the same matrix
// as rotationZ.
Matrix4x4 Matrix4x4::fromAxisAngle(const Vector3 &axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x;
    const float y = axis.y;
    const float z = axis.z;
    return fromColumns(Vector3(x * x * t + c, x * y * t + z * s, x * z * t - y * s),
        Vector3(x * y * t - z * s, y * y * t + c, y * z * t + x * s),
        Vector3(x * z * t + y * s, y * z * t - x * s, z * z * t + c), Vector3());
}

Matrix4x4 Matrix4x4::fromQuaternion(const Quaternion &q)
{
    const float sum = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Dividing by the squared length lets q have any nonzero length, and a zero q yields the
    // identity. For (0, 0, 2, 2), sum = 8 and s = 0.25, so column 0 is (0, 1, 0): a quarter turn
    // about z.
    const float s = sum > 0.0f ? 2.0f / sum : 0.0f;
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    return fromColumns(Vector3(1.0f - s * (y * y + z * z), s * (x * y + w * z), s * (x * z - w * y)),
        Vector3(s * (x * y - w * z), 1.0f - s * (x * x + z * z), s * (y * z + w * x)),
        Vector3(s * (x * z + w * y), s * (y * z - w * x), 1.0f - s * (x * x + y * y)), Vector3());
}

Matrix4x4 Matrix4x4::fromRotationTranslation(const Quaternion &q, const Vector3 &translation)
{
    Matrix4x4 r = fromQuaternion(q);
    r.m[12] = translation.x;
    r.m[13] = translation.y;
    r.m[14] = translation.z;
    return r;
}

// scale() appends on the right, so a point is scaled, then rotated, then moved, and the
// translation column stays as it was.
Matrix4x4 Matrix4x4::fromTransform(const Quaternion &q, const Vector3 &translation, const Vector3 &scale)
{
    Matrix4x4 r = fromRotationTranslation(q, translation);
    r.scale(scale);
    return r;
}

// Read from the right: roll about z acts first, then pitch about x, then yaw about y.
Matrix4x4 Matrix4x4::fromEuler(float yaw, float pitch, float roll)
{
    return multiply(multiply(rotationY(yaw), rotationX(pitch)), rotationZ(roll));
}

// The local -z axis points along forward. The vectors are used as they come, so the result is a
// pure rotation and translation only if forward and up are perpendicular unit vectors.
Matrix4x4 Matrix4x4::fromBasis(const Vector3 &position, const Vector3 &forward, const Vector3 &up)
{
    return fromColumns(Vector3::cross(forward, up), up, -forward, position);
}

Matrix4x4 Matrix4x4::fromBasisOrthonormal(const Vector3 &position, const Vector3 &forward, const Vector3 &up)
{
    const Vector3 f = forward.normalized();
    const Vector3 u = up.normalized();
    const Vector3 x = Vector3::cross(f, u);
    const Vector3 y = Vector3::cross(x, f);
    return fromColumns(x, y, -f, position);
}

// d has to be a unit vector and not vertical: r is its horizontal length, and (0, 1, 0) would
// divide by zero. Column 2 comes out as -d and column 0 is horizontal; d = (0, 0, -1) gives the
// identity.
Matrix4x4 Matrix4x4::fromDirection(const Vector3 &d)
{
    const float r = std::sqrt(d.x * d.x + d.z * d.z);
    const float a = std::sqrt(1.0f - d.y * d.y);
    return fromColumns(Vector3(-d.z / r, 0.0f, d.x / r), Vector3(-d.x * d.y / r, a, -d.y * d.z / r),
        Vector3(-a * d.x / r, -d.y, -a * d.z / r), Vector3());
}

Matrix4x4 Matrix4x4::fromDirection(const Vector3 &direction, const Vector3 &translation, const Vector3 &scale)
{
    Matrix4x4 r = fromDirection(direction);
    r.m[12] = translation.x;
    r.m[13] = translation.y;
    r.m[14] = translation.z;
    r.scale(scale);
    return r;
}

// The inverse of a camera pose: the axes lie in the rows, and the dot products bring eye to the
// origin with the view along -z. Eye (0, 0, 5), target (0, 0, 0) and up (0, 1, 0) give m[14] = -5,
// so the target lands at z = -5. Up must not be parallel to the view.
Matrix4x4 Matrix4x4::lookAt(const Vector3 &eye, const Vector3 &target, const Vector3 &up)
{
    const Vector3 z = (eye - target).normalized();
    const Vector3 x = Vector3::cross(up, z).normalized();
    const Vector3 y = Vector3::cross(z, x);
    return Matrix4x4(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -Vector3::dot(x, eye),
        -Vector3::dot(y, eye), -Vector3::dot(z, eye), 1.0f);
}

Matrix4x4 Matrix4x4::perspective(float fovY, float aspect, float nearPlane, float farPlane)
{
    const float f = std::cos(fovY / 2.0f) / std::sin(fovY / 2.0f);
    // The zeros are spelled out because m[15] has to be 0 too: w is then -z alone, which gives the
    // perspective divide.
    Matrix4x4 r(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    r.m[0] = f / aspect;
    r.m[5] = f;
    // Depth runs from -1 at the near plane to 1 at the far one. With near 1 and far 3, m[10] = -2
    // and m[14] = -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    r.m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    r.m[11] = -1.0f;
    r.m[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
    return r;
}

Matrix4x4 Matrix4x4::infinitePerspective(float fovY, float aspect)
{
    const float f = std::cos(fovY / 2.0f) / std::sin(fovY / 2.0f);
    Matrix4x4 r(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    r.m[0] = f / aspect;
    r.m[5] = f;
    // The limit of perspective for a near distance of 1 and an ever more distant far plane: z = -1
    // gives depth -1, z = -100 gives 98 / 100, and depth tends to 1.
    r.m[10] = -1.0f;
    r.m[11] = -1.0f;
    r.m[14] = -2.0f;
    return r;
}

// Maps the box linearly to -1 ... 1 on each axis, with z = -nearPlane going to -1. For left 0 and
// right 200, m[0] = 0.01 and m[12] = -1. Opposite planes must differ.
Matrix4x4 Matrix4x4::ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    Matrix4x4 r;
    r.m[0] = 2.0f / (right - left);
    r.m[5] = 2.0f / (top - bottom);
    r.m[10] = -2.0f / (farPlane - nearPlane);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    r.m[15] = 1.0f;
    return r;
}

Matrix4x4 Matrix4x4::multiply(const Matrix4x4 &a, const Matrix4x4 &b)
{
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r.m[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] + a.m[8 + row] * b.m[4 * c + 2]
                + a.m[12 + row] * b.m[4 * c + 3];
        }
    }
    return r;
}

// Equals multiply(*this, translation(x, y, z)): the step follows the matrix's own axes and scale,
// so a matrix that scales by 2 moves by 10 for x = 5.
void Matrix4x4::translate(float x, float y, float z)
{
    for (int row = 0; row < 4; ++row)
        m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
}

void Matrix4x4::scale(float x, float y, float z)
{
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
}

void Matrix4x4::rotateX(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int row = 0; row < 4; ++row) {
        // Both columns are read before either is written, since each new one mixes the two old
        // ones; rotateY and rotateZ do the same.
        const float c1 = m[4 + row];
        const float c2 = m[8 + row];
        m[4 + row] = c1 * c + c2 * s;
        m[8 + row] = c2 * c - c1 * s;
    }
}

void Matrix4x4::rotateY(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int row = 0; row < 4; ++row) {
        const float c0 = m[row];
        const float c2 = m[8 + row];
        m[row] = c0 * c - c2 * s;
        m[8 + row] = c0 * s + c2 * c;
    }
}

void Matrix4x4::rotateZ(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int row = 0; row < 4; ++row) {
        const float c0 = m[row];
        const float c1 = m[4 + row];
        m[row] = c0 * c + c1 * s;
        m[4 + row] = c1 * c - c0 * s;
    }
}

void Matrix4x4::rotate(float axisX, float axisY, float axisZ, float angle)
{
    *this = multiply(*this, fromAxisAngle(Vector3(axisX, axisY, axisZ), angle));
}

void Matrix4x4::rotate(const Vector3 &axis, float angle)
{
    rotate(axis.x, axis.y, axis.z, angle);
}

Matrix4x4 Matrix4x4::translated(float x, float y, float z) const
{
    Matrix4x4 r = *this;
    r.translate(x, y, z);
    return r;
}

Matrix4x4 Matrix4x4::scaled(float x, float y, float z) const
{
    Matrix4x4 r = *this;
    r.scale(x, y, z);
    return r;
}

Matrix4x4 Matrix4x4::rotatedX(float angle) const
{
    Matrix4x4 r = *this;
    r.rotateX(angle);
    return r;
}

Matrix4x4 Matrix4x4::rotatedY(float angle) const
{
    Matrix4x4 r = *this;
    r.rotateY(angle);
    return r;
}

Matrix4x4 Matrix4x4::rotatedZ(float angle) const
{
    Matrix4x4 r = *this;
    r.rotateZ(angle);
    return r;
}

void Matrix4x4::transpose()
{
    *this = transposed();
}

Matrix4x4 Matrix4x4::transposed() const
{
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row)
            r.m[4 * row + c] = m[4 * c + row];
    }
    return r;
}

float Matrix4x4::determinant() const
{
    float inv[16];
    leadingCofactors(m, inv);
    return determinantFromCofactors(m, inv);
}

// Only an exactly zero determinant is refused, and out is then filled with NaN, losing its old
// content. out may be this matrix, because the cofactors are complete before it is written.
bool Matrix4x4::inverse(Matrix4x4 &out) const
{
    float inv[16];
    leadingCofactors(m, inv);
    const float det = determinantFromCofactors(m, inv);
    if (det == 0.0f) {
        for (float &e : out.m)
            e = std::numeric_limits<float>::quiet_NaN();
        return false;
    }
    remainingCofactors(m, inv);
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out.m[i] = inv[i] * invDet;
    return true;
}

// Goes through a local result, so a singular matrix is left unchanged instead of turned into NaN.
Matrix4x4 &Matrix4x4::invert()
{
    Matrix4x4 result;
    if (inverse(result))
        *this = result;
    return *this;
}

// For a matrix from lookAt this is the eye position. A singular matrix leaves out untouched.
bool Matrix4x4::inverseTranslation(Vector3 &out) const
{
    Matrix4x4 result;
    if (!inverse(result))
        return false;
    out = Vector3(result.m[12], result.m[13], result.m[14]);
    return true;
}

// Inverts the upper-left 3x3 alone and drops the translation. Unlike inverse(), a zero determinant
// leaves out untouched, and the local r lets out be this matrix, which invertLinear relies on.
bool Matrix4x4::inverseLinear(Matrix4x4 &out) const
{
    // The upper-left 3x3 as rows: (m0 m4 m8), (m1 m5 m9), (m2 m6 m10).
    const float c00 = m[5] * m[10] - m[9] * m[6];
    const float c01 = m[9] * m[2] - m[1] * m[10];
    const float c02 = m[1] * m[6] - m[5] * m[2];
    const float det = m[0] * c00 + m[4] * c01 + m[8] * c02;
    if (det == 0.0f)
        return false;
    const float invDet = 1.0f / det;
    Matrix4x4 r;
    r.m[0] = c00 * invDet;
    r.m[1] = c01 * invDet;
    r.m[2] = c02 * invDet;
    r.m[4] = (m[8] * m[6] - m[4] * m[10]) * invDet;
    r.m[5] = (m[0] * m[10] - m[8] * m[2]) * invDet;
    r.m[6] = (m[4] * m[2] - m[0] * m[6]) * invDet;
    r.m[8] = (m[4] * m[9] - m[8] * m[5]) * invDet;
    r.m[9] = (m[8] * m[1] - m[0] * m[9]) * invDet;
    r.m[10] = (m[0] * m[5] - m[4] * m[1]) * invDet;
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    out = r;
    return true;
}

// A singular matrix stays whole, translation included, while an invertible one loses its
// translation; the caller is not told which happened.
Matrix4x4 &Matrix4x4::invertLinear()
{
    inverseLinear(*this);
    return *this;
}

QString Matrix4x4::toString() const
{
    QString head = QStringLiteral("{%1,%2,%3,%4,%5,%6,%7,%8,");
    QString tail = QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8}");
    for (int i = 0; i < 8; ++i) {
        // Each arg() fills the lowest-numbered marker left, so head takes m[0] to m[7] and tail
        // m[8] to m[15] in storage order.
        head = head.arg(double(m[i]), 0, 'g', 6);
        tail = tail.arg(double(m[8 + i]), 0, 'g', 6);
    }
    return head + tail;
}

// With the vector on the left it counts as a row, which amounts to transforming it by the
// transpose of m.
Vector3 Matrix4x4::multiply(const Vector3 &v, const Matrix4x4 &m)
{
    return v.transposedTransformDirection(m);
}

Vector4 Matrix4x4::multiply(const Vector4 &v, const Matrix4x4 &m)
{
    Vector4 r;
    v.transposedTransform(m, r);
    return r;
}
