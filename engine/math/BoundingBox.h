#pragma once

// Axis-aligned 2-D box of elements, paths, layers and selections: a centre and half extents.
// A box whose valid flag is false stands for "no box" and takes no part in a union.

#include "math/Vector2.h"
#include "math/Vector3.h"

class QRectF;

struct BoundingBox
{
    bool valid = false;
    Vector2 center;
    // Half extents; not negative for a box built from corners.
    Vector2 offset;

    // Grows this box to also cover other; an invalid other changes nothing, and uniting into an
    // invalid box yields other.
    void unite(const BoundingBox &other);

    // The covered rectangle (the valid flag is not consulted).
    QRectF toRect() const;

    // False only when the boxes are separated along x or y; touching boxes intersect. The valid
    // flags are not consulted.
    bool intersects(const BoundingBox &other) const;

    float maxHalfExtent() const;
};

// The 3-D box of the same shape.
struct BoundingBox3D
{
    bool valid = false;
    Vector3 center;
    Vector3 offset;

    float maxHalfExtent() const;
};
