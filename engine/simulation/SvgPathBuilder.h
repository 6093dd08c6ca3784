#pragma once

#include "math/Matrix3x3.h"
#include "math/Vector2.h"

#include <cstddef>
#include <vector>

namespace LibVellox {

// Collects the outline of one SVG element as subpaths of on-curve points: each subpath's start
// and the end point of each of its segments. A segment is a line or a Bézier curve; the curves'
// control points shape the drawing but not the outline kept here, so only their ends count. An
// arc is split into int(|sweep| / 90° + 1) segments whose ends lie on the ellipse.
//
// Points come in the element's own coordinates and leave through its transform. Subpaths without
// a segment are dropped. Every point taken counts against a budget shared by the whole document;
// once it is spent nothing more is added and the subpath under way is dropped. Every subpath kept
// counts against a second shared budget, of outlines: a subpath past it is not kept, and nothing
// is collected after it.
class SvgPathBuilder
{
public:
    SvgPathBuilder(const Matrix3x3 &transform, std::size_t &pointBudget, std::size_t &outlineBudget);

    // Ends the subpath under way and starts a new one at point.
    void moveTo(const Vector2 &point);
    // One segment to end. Ignored before the first moveTo.
    void segmentTo(const Vector2 &end);
    // An elliptical arc to end, as SVG path data gives it (radii, x-axis rotation in degrees and
    // the two flags). Zero radii or an end on the current point make it one straight segment.
    void arcTo(const Vector2 &radii, float xAxisRotation, bool largeArc, bool sweep, const Vector2 &end);
    // Adds a segment back to the subpath's start, also when it has no length, and ends the
    // subpath; the next one begins at that start unless a moveTo follows.
    void closePath();

    // The end of the last segment, or the last moveTo.
    const Vector2 &currentPoint() const { return m_current; }
    bool budgetSpent() const { return m_budgetSpent; }
    // A subpath came after the outline budget was spent.
    bool outlineBudgetSpent() const { return m_outlineBudgetSpent; }

    // Ends the subpath under way and hands over the element's subpaths, transformed, the last
    // one first.
    std::vector<std::vector<Vector2>> takeSubpaths();

private:
    void addPoint(const Vector2 &point);
    void commitSubpath();

    Matrix3x3 m_transform;
    std::size_t &m_pointBudget;
    std::size_t &m_outlineBudget;
    bool m_budgetSpent = false;
    bool m_outlineBudgetSpent = false;
    bool m_started = false;
    Vector2 m_current;
    std::vector<Vector2> m_points;
    std::vector<std::vector<Vector2>> m_subpaths;
};

} // namespace LibVellox
