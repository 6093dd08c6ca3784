/*
 * Computes unions, overlap and rectangles of boxes held as centre and half extents, going through
 * corners for the work.
 */
#include "math/BoundingBox.h"

#include <QPointF>
#include <QRectF>

#include <algorithm>

// An invalid own box borrows the corners of other, so a first union needs no separate branch.
// Centre (0, 0) with half extents (1, 1), united with centre (3, 0) of the same size, spans (-1,
// -1) to (4, 1): centre (1.5, 0), half extents (2.5, 1).
void BoundingBox::unite(const BoundingBox &other)
{
    if (!other.valid)
        return;
    const Vector2 otherLo = other.center - other.offset;
    const Vector2 otherHi = other.center + other.offset;
    const Vector2 ownLo = valid ? center - offset : otherLo;
    const Vector2 ownHi = valid ? center + offset : otherHi;
    const Vector2 lo = Vector2::min(ownLo, otherLo);
    const Vector2 hi = Vector2::max(ownHi, otherHi);
    center = (hi + lo) * 0.5f;
    offset = (hi - lo) * 0.5f;
    valid = true;
}

QRectF BoundingBox::toRect() const
{
    // Corners in float, as the box itself is; the extent is then taken in double.
    const QPointF topLeft(center.x - offset.x, center.y - offset.y);
    const QPointF bottomRight(center.x + offset.x, center.y + offset.y);
    return QRectF(topLeft, bottomRight);
}

bool BoundingBox::intersects(const BoundingBox &other) const
{
    const Vector2 lo = center - offset;
    const Vector2 hi = center + offset;
    const Vector2 otherLo = other.center - other.offset;
    const Vector2 otherHi = other.center + other.offset;
    if (lo.x > otherHi.x || otherLo.x > hi.x)
        return false;
    if (lo.y > otherHi.y || otherLo.y > hi.y)
        return false;
    return true;
}

float BoundingBox::maxHalfExtent() const
{
    return std::max(offset.x, offset.y);
}

float BoundingBox3D::maxHalfExtent() const
{
    return std::max(std::max(offset.x, offset.y), offset.z);
}
