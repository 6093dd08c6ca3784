#pragma once

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace DesignTest {

// How far a point lies from a segment, and from a closed outline through the given points.
inline double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + ab * t;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

inline double distanceToOutline(const QPointF &p, const std::vector<QPointF> &outline)
{
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < outline.size(); ++i)
        best = std::min(best, distanceToSegment(p, outline[i], outline[(i + 1) % outline.size()]));
    return best;
}

} // namespace DesignTest
