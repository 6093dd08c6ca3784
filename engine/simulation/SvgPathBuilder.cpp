/*
 * Gathers one element's moves, segments and arcs as lists of points and hands them over
 * transformed. Points wait in m_points, in the element's own coordinates, until a move, a close or
 * takeSubpaths commits them to m_subpaths. The two budgets are references to the caller's
 * counters, so what one builder uses up is gone for the next one given the same counters. Once a
 * point or subpath is refused for lack of budget, addPoint takes nothing more.
 */
#include "simulation/SvgPathBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace LibVellox {

namespace {

// The signed angle from u to v, in [-pi, pi].
double angleBetween(double ux, double uy, double vx, double vy)
{
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp. A vector
    // without length still gives NaN, which arcTo catches.
    const double cosine = std::clamp((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy)), -1.0, 1.0);
    const double angle = std::acos(cosine);
    return ux * vy - uy * vx < 0.0 ? -angle : angle;
}

} // namespace

SvgPathBuilder::SvgPathBuilder(const Matrix3x3 &transform, std::size_t &pointBudget, std::size_t &outlineBudget)
    : m_transform(transform)
    , m_pointBudget(pointBudget)
    , m_outlineBudget(outlineBudget)
{
}

void SvgPathBuilder::addPoint(const Vector2 &point)
{
    if (m_budgetSpent || m_outlineBudgetSpent)
        return;
    // The flag rises on the first point too many, not on the last one that fits: with 3 left, the
    // fourth point sets it and drops the subpath.
    if (m_pointBudget == 0) {
        m_budgetSpent = true;
        m_points.clear();
        return;
    }
    --m_pointBudget;
    m_points.push_back(point);
}

void SvgPathBuilder::commitSubpath()
{
    if (m_points.size() >= 2 && !m_budgetSpent && !m_outlineBudgetSpent) {
        if (m_outlineBudget == 0) {
            m_outlineBudgetSpent = true;
        } else {
            --m_outlineBudget;
            // Transforming waits until here, so that the points being collected stay in the
            // coordinates closePath takes its start from.
            for (Vector2 &point : m_points)
                point.transform(m_transform);
            m_subpaths.push_back(std::move(m_points));
        }
    }
    m_points.clear();
}

void SvgPathBuilder::moveTo(const Vector2 &point)
{
    commitSubpath();
    m_started = true;
    m_current = point;
    addPoint(point);
}

void SvgPathBuilder::segmentTo(const Vector2 &end)
{
    m_current = end;
    if (m_started)
        addPoint(end);
}

void SvgPathBuilder::closePath()
{
    if (!m_started)
        return;
    // Before the closing segment is added, so that a lone start point is no subpath.
    const bool hasSegment = m_points.size() >= 2;
    const Vector2 start = m_points.empty() ? m_current : m_points.front();
    if (hasSegment) {
        // start is a copy, as committing empties m_points. A triangle of 3 points is kept as 4,
        // the last equal to the first.
        addPoint(start);
        commitSubpath();
    }
    m_points.clear();
    m_current = start;
    addPoint(start);
}

void SvgPathBuilder::arcTo(const Vector2 &radii, float xAxisRotation, bool largeArc, bool sweep, const Vector2 &end)
{
    // The centre parameterisation of the SVG implementation notes, in double precision so that
    // large radii do not overflow their squares.
    double rx = std::fabs(double(radii.x));
    double ry = std::fabs(double(radii.y));
    const double x1 = m_current.x;
    const double y1 = m_current.y;
    const double x2 = end.x;
    const double y2 = end.y;
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    if (std::hypot(dx, dy) < 1e-6 || rx < 1e-6 || ry < 1e-6) {
        segmentTo(end);
        return;
    }
    const double rotation = double(xAxisRotation) / 180.0 * std::numbers::pi;
    const double sinR = std::sin(rotation);
    const double cosR = std::cos(rotation);
    const double x1p = cosR * dx / 2.0 + sinR * dy / 2.0;
    const double y1p = -sinR * dx / 2.0 + cosR * dy / 2.0;
    // Radii too small to reach the end grow until they just do.
    const double reach = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // From (0, 0) to (4, 0) with both radii 1 and no rotation, x1p is -2 and reach is 4, so both
    // radii double to 2.
    if (reach > 1.0) {
        rx *= std::sqrt(reach);
        ry *= std::sqrt(reach);
    }
    // After such growth the exact value is 0, and rounding may take it below, which would make the
    // root NaN.
    const double numerator = std::max(0.0, rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p);
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double factor = denominator > 0.0 ? std::sqrt(numerator / denominator) : 0.0;
    if (largeArc == sweep)
        factor = -factor;
    const double cxp = factor * rx * y1p / ry;
    const double cyp = -factor * ry * x1p / rx;
    const double cx = (x1 + x2) / 2.0 + cosR * cxp - sinR * cyp;
    const double cy = (y1 + y2) / 2.0 + sinR * cxp + cosR * cyp;
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    const double startAngle = angleBetween(1.0, 0.0, ux, uy);
    double sweepAngle = angleBetween(ux, uy, vx, vy);
    // angleBetween gives at most a half turn, so the sweep flag may ask for the other way round:
    // -160 degrees with sweep set becomes 200, which makes int(200 / 90 + 1) = 3 segments.
    if (!sweep && sweepAngle > 0.0)
        sweepAngle -= 2.0 * std::numbers::pi;
    else if (sweep && sweepAngle < 0.0)
        sweepAngle += 2.0 * std::numbers::pi;
    // This has to come before the conversion to int below, which is undefined for NaN or infinity.
    if (!std::isfinite(startAngle) || !std::isfinite(sweepAngle) || !std::isfinite(cx) || !std::isfinite(cy)) {
        segmentTo(end);
        return;
    }
    // At most 90 degrees per segment; |sweepAngle| <= 2 pi keeps this at 5 or fewer.
    const int divisions = int(std::fabs(sweepAngle) / (std::numbers::pi / 2.0) + 1.0);
    for (int i = 1; i < divisions; ++i) {
        const double angle = startAngle + sweepAngle * (double(i) / double(divisions));
        const double ex = rx * std::cos(angle);
        const double ey = ry * std::sin(angle);
        segmentTo(Vector2(float(cx + cosR * ex - sinR * ey), float(cy + sinR * ex + cosR * ey)));
    }
    // The last segment ends exactly where the path data says.
    segmentTo(end);
}

std::vector<std::vector<Vector2>> SvgPathBuilder::takeSubpaths()
{
    commitSubpath();
    // Segments are ignored again until the next moveTo, while the flags of a spent budget stay
    // set.
    m_started = false;
    std::vector<std::vector<Vector2>> subpaths = std::move(m_subpaths);
    m_subpaths.clear();
    std::reverse(subpaths.begin(), subpaths.end());
    return subpaths;
}

} // namespace LibVellox
