/*
 * Gives googletest a PrintTo overload for each math record, found by argument-dependent lookup,
 * which is why they stand in the global namespace beside the types. They are inline so that
 * several test sources can include them.
 */
#pragma once

// Readable failure messages for the math records.

#include "math/BoundingBox.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"

#include <QString>

#include <ostream>

inline void PrintTo(const Vector2 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}

inline void PrintTo(const Vector3 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const Vector4 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

inline void PrintTo(const Quaternion &q, std::ostream *os)
{
    *os << "q(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

inline void PrintTo(const Matrix4x4 &m, std::ostream *os)
{
    *os << m.toString().toStdString();
}

// The flag is printed first, since two boxes with equal numbers may differ in it alone.
inline void PrintTo(const BoundingBox &b, std::ostream *os)
{
    *os << (b.valid ? "valid" : "invalid") << " centre (" << b.center.x << ", " << b.center.y << ") offset ("
        << b.offset.x << ", " << b.offset.y << ")";
}
