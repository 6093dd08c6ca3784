/*
 * Turns a stroke into the polyline it shows and answers hit tests against that polyline. localLine
 * builds the line in the stroke's own coordinates and drawnLine maps it into the scene. strokeAt
 * then measures distance and enclosure on the same points, so both tests agree about the shape. No
 * function here keeps state between calls or takes the scene lock: every pick samples the
 * candidate strokes anew.
 */
#include "tools/OutlinePicking.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "strokes/Meshing.h"
#include "strokes/MeshingCMRSpline.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LibVellox::OutlinePicking {

namespace {

// Points of the sampled spline per span between two path points: a tooth's curve is within a fraction
// of a screen pixel of its chords at any zoom a person works at.
constexpr int samplesPerSpan = 12;
// The share of the pick tolerance within which a press counts as right on a line.
constexpr float onLineShare = 1.0f / 3.0f;

// A closed line of two or more points repeats its start at the end, so callers can walk plain
// consecutive pairs without a wrap-around case.
std::vector<Vector2> localLine(const Stroke &stroke)
{
    const Path<Vector2> &path = stroke.m_path;
    const std::uint32_t n = path.size();
    std::vector<Vector2> line;
    if (n == 0)
        return line;
    const int meshingType = stroke.meshing().type;
    if (meshingType == Meshing::Rectangle && n >= 2) {
        const Vector2 a = path[0];
        const Vector2 b = path[1];
        // The two path points are opposite corners: (0, 0) and (4, 2) give (0, 0), (4, 0), (4, 2),
        // (0, 2) and (0, 0) again.
        return { a, Vector2(b.x, a.y), b, Vector2(a.x, b.y), a };
    }
    if (meshingType == Meshing::CMRSpline && n >= 2) {
        const std::vector<Vector2> blocks = MeshingCMRSpline::blockPoints(path);
        // A closed path has one span more, from its last point back to its first. Four points give
        // 4 * 12 + 1 = 49 line points when closed and 3 * 12 + 1 = 37 when open. The loop reads
        // blocks up to index spans + 2, so blockPoints has to supply at least spans + 3 entries.
        const std::uint32_t spans = path.isClosed() ? n : n - 1;
        line.reserve(std::size_t(spans) * samplesPerSpan + 1);
        for (std::uint32_t span = 0; span < spans; ++span) {
            // t runs from 0 to 11/12. The value 1 is left out because the next span begins there;
            // the end of the last span is appended after the loop.
            for (int sample = 0; sample < samplesPerSpan; ++sample) {
                const float t = float(sample) / float(samplesPerSpan);
                line.push_back(MeshingCMRSpline::curvePoint(
                    blocks[span], blocks[span + 1], blocks[span + 2], blocks[span + 3], t));
            }
        }
        line.push_back(path.isClosed() ? path.firstPoint() : path.lastPoint());
        return line;
    }
    line.assign(path.begin(), path.end());
    // A lone point is not doubled, so distanceToLine still handles it through its single-point
    // case.
    if (path.isClosed() && n > 1)
        line.push_back(path.firstPoint());
    return line;
}

} // namespace

std::vector<Vector2> drawnLine(const Stroke &stroke)
{
    std::vector<Vector2> line = localLine(stroke);
    for (Vector2 &point : line)
        point = stroke.mapToScene(point);
    return line;
}

float distanceToLine(const std::vector<Vector2> &line, const Vector2 &point)
{
    if (line.empty())
        return std::numeric_limits<float>::infinity();
    if (line.size() == 1)
        return Vector2::distance(line.front(), point);
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, distanceToSegment(line[i], line[i + 1], point));
    return best;
}

bool encloses(const std::vector<Vector2> &line, const Vector2 &point)
{
    if (line.size() < 3)
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = line.size() - 1; i < line.size(); j = i++) {
        const Vector2 &a = line[i];
        const Vector2 &b = line[j];
        // Casts a ray towards larger x and flips on each edge it crosses. Comparing with > on both
        // ends counts a vertex at the ray's height for one side only, and drops horizontal edges,
        // so the division never meets a zero height. In the square (0, 0) to (4, 4), the point (2,
        // 1) crosses only the right edge at x = 4 and is inside. The repeated start of a closed
        // line forms a zero-length edge, which cannot flip.
        if ((a.y > point.y) != (b.y > point.y)
            && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

BoundingBox boundsOf(const std::vector<Vector2> &line)
{
    BoundingBox box;
    if (line.empty())
        return box;
    Vector2 low = line.front();
    Vector2 high = line.front();
    for (const Vector2 &p : line) {
        low = Vector2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vector2(std::max(high.x, p.x), std::max(high.y, p.y));
    }
    box.valid = true;
    box.center = (low + high) * 0.5f;
    // The offset is half the extent: corners (2, 2) and (6, 4) give center (4, 3) and offset (2,
    // 1).
    box.offset = (high - low) * 0.5f;
    return box;
}

std::shared_ptr<Stroke> strokeAt(ContentLayer &layer, const Vector2 &point, float tolerance,
    const std::function<bool(const Stroke &)> &pickable)
{
    std::shared_ptr<Stroke> nearest;
    float nearestDistance = tolerance;
    std::shared_ptr<Stroke> enclosing;
    // Topmost first: later design layers and later children draw over earlier ones.
    const std::vector<std::shared_ptr<DesignLayer>> designs = layer.designLayers();
    for (auto design = designs.rbegin(); design != designs.rend(); ++design) {
        if (!*design || !(*design)->isActive())
            continue;
        const SceneElement::ChildList &children = (*design)->children();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            const auto stroke = std::dynamic_pointer_cast<Stroke>(*child);
            if (!stroke || !stroke->isActive() || !pickable(*stroke))
                continue;
            const std::vector<Vector2> line = drawnLine(*stroke);
            const float distance = distanceToLine(line, point);
            // The first hit may lie exactly at the tolerance; later ones must be strictly nearer.
            // As the walk goes from the top down, the topmost stroke wins a tie.
            if (distance <= nearestDistance && (!nearest || distance < nearestDistance)) {
                nearest = stroke;
                nearestDistance = distance;
            }
            // Enclosure ignores the tolerance, and the first match is kept because it is the
            // topmost.
            if (!enclosing && stroke->m_path.isClosed() && encloses(line, point))
                enclosing = stroke;
        }
    }
    // A press right on a line picks that line; otherwise a press inside picks the topmost outline around it,
    // however near another line runs; only then does a line beside the press pick.
    if (nearest && nearestDistance <= tolerance * onLineShare)
        return nearest;
    return enclosing ? enclosing : nearest;
}

bool isDesignStroke(ContentLayer &layer, const Stroke &stroke)
{
    const std::shared_ptr<SceneElement> parent = stroke.parentElement();
    if (!parent)
        return false;
    // Only the direct parent is compared, by identity. Inactive design layers count here, unlike
    // in strokeAt.
    for (const std::shared_ptr<DesignLayer> &design : layer.designLayers()) {
        if (design == parent)
            return true;
    }
    return false;
}

} // namespace LibVellox::OutlinePicking
