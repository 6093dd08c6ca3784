/*
 * Meshes a path as one quad per segment plus one triangle per inner corner, and hit-tests the same
 * segments on the CPU. build first tabulates the angle and length of each segment, then emits
 * vertices and indices together, with the vertex numbering tied to the order of the putVertex
 * calls. The sizes reserved come from verticesFor and indicesFor, which must match exactly what
 * the loop writes. The path's closed flag is not read here: the segments are those between
 * consecutive points.
 */
#include "strokes/MeshingPolyline.h"

#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "math/ScalarMath.h"
#include "strokes/Stroke.h"

#include <cmath>
#include <vector>

namespace LibVellox {

namespace {

struct SegmentAngle
{
    float angle = 0.0f;
    float length = 0.0f;
};

// Angles and lengths of the segments being meshed: allocated once per process, grown only.
std::vector<SegmentAngle> &segmentScratch(std::uint32_t points)
{
    // All builds share this vector, so they must not overlap. Growing discards the old contents,
    // which is fine because build fills the entries it needs before reading them; 1,500 points
    // grow it to 3,000 entries.
    static std::vector<SegmentAngle> scratch(1024);
    if (points > scratch.size())
        scratch.assign(std::size_t(points) * 2, SegmentAngle());
    return scratch;
}

void putVertex(float *&out, const Vector2 &p, float ex, float ey, float distance)
{
    *out++ = p.x;
    *out++ = p.y;
    *out++ = ex;
    *out++ = ey;
    *out++ = distance;
}

void putTriangle(std::uint16_t *&out, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    *out++ = std::uint16_t(a);
    *out++ = std::uint16_t(b);
    *out++ = std::uint16_t(c);
}

} // namespace

MeshingPolyline::MeshingPolyline()
    : MeshingStroke(Polyline, GL_TRIANGLES)
{
}

MeshingPolyline::~MeshingPolyline() = default;

std::uint32_t MeshingPolyline::verticesFor(std::uint32_t points)
{
    // Four vertices for each of n - 1 segments plus one for each of n - 2 joins: 3 points need 8 +
    // 1 = 9.
    return points <= 1 ? 4 : 5 * points - 6;
}

std::uint32_t MeshingPolyline::indicesFor(std::uint32_t points)
{
    // Six indices per segment and three per join: 3 points need 12 + 3 = 15.
    return points <= 1 ? 6 : 9 * points - 12;
}

void MeshingPolyline::build(const std::shared_ptr<Stroke> &stroke)
{
    const Path<Vector2> &path = stroke->m_path;
    const std::uint32_t n = path.size();
    if (n == 0) {
        // An emptied path must not go on drawing the segments it had.
        clearMesh();
        return;
    }
    bounds = path.aabb();

    // Past this size the 16-bit indices would wrap onto the wrong vertices.
    if (n > maxPoints) {
        clearMesh();
        return;
    }
    const std::uint32_t vertices = verticesFor(n);
    const std::uint32_t indices = indicesFor(n);
    void *vertexBlock = nullptr;
    void *indexBlock = nullptr;
    if (!mapBlocks(vertices * 20, indices * 2, MapFailureReport::Warn, vertexBlock, indexBlock))
        return;
    auto *vertexData = static_cast<float *>(vertexBlock);
    auto *indexData = static_cast<std::uint16_t *>(indexBlock);
    vertexCount = vertices;
    indexCount = indices;
    vertexBytes = vertices * 20;
    indexBytes = indices * 2;

    float *vertexOut = vertexData;
    std::uint16_t *indexOut = indexData;
    // A single point has no direction, so it becomes a square whose four corners are extruded
    // diagonally from the same position.
    if (n == 1) {
        const Vector2 &p = path[0];
        putVertex(vertexOut, p, -1.0f, -1.0f, 0.0f);
        putVertex(vertexOut, p, -1.0f, 1.0f, 0.0f);
        putVertex(vertexOut, p, 1.0f, -1.0f, 0.0f);
        putVertex(vertexOut, p, 1.0f, 1.0f, 0.0f);
        putTriangle(indexOut, 0, 1, 2);
        putTriangle(indexOut, 1, 2, 3);
    } else {
        std::vector<SegmentAngle> &segments = segmentScratch(n);
        // A separate pass is needed because the join after segment i compares its angle with that
        // of segment i + 1. The added quarter turn serves the normal and cancels out in that
        // comparison.
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            const Vector2 d = path[i + 1] - path[i];
            segments[i].angle = d.angle() + 1.5707964f;
            segments[i].length = d.length();
        }
        float distance = 0.0f;
        std::uint32_t k = 0;
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            const float a = segments[i].angle;
            // The segment's normal: to the right of the direction of travel on a y-down screen.
            const Vector2 s(std::sin(a), std::cos(a));
            putVertex(vertexOut, path[i], s.x, s.y, distance);
            putVertex(vertexOut, path[i], -s.x, -s.y, distance);
            // Advanced between the two ends of the quad, so segments of length 3 and 4 carry 0 to
            // 3 and 3 to 7, and the pattern along the path stays continuous.
            distance += segments[i].length;
            putVertex(vertexOut, path[i + 1], s.x, s.y, distance);
            putVertex(vertexOut, path[i + 1], -s.x, -s.y, distance);
            putTriangle(indexOut, k, k + 1, k + 2);
            putTriangle(indexOut, k + 1, k + 2, k + 3);
            if (i + 2 < n) {
                // The join: a wedge on the outside of the turn, between this segment's end and
                // the next segment's start.
                putVertex(vertexOut, path[i + 1], 0.0f, 0.0f, distance);
                // The sign of the turn tells which side is open. The difference is wrapped because
                // a raw value such as 6.0 radians really stands for a small turn the other way,
                // about -0.28.
                const float turn = wrapAngle(a - segments[i + 1].angle);
                // Vertex k + 4 is the join's centre, left on the path by its zero extrusion. k + 5
                // and k + 6 are the next segment's first two vertices, not yet written but certain
                // to follow because i + 2 < n. The wedge uses either the two -s vertices, k + 3
                // and k + 6, or the two +s ones, k + 2 and k + 5.
                if (turn >= 0.0f)
                    putTriangle(indexOut, k + 3, k + 4, k + 6);
                else
                    putTriangle(indexOut, k + 2, k + 4, k + 5);
                k += 5;
            } else {
                k += 4;
            }
        }
    }

    commitBlocks(vertexData, indexData);
}

bool MeshingPolyline::hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance)
{
    const Path<Vector2> &path = stroke->m_path;
    if (path.size() < 2)
        return false;
    const float h = tolerance * stroke->m_brushRadius;
    const BoundingBox box = path.aabb();
    // A cheap rejection before the segment loop: a square with the box's larger half extent, grown
    // by h, is used for both axes.
    const float e = std::max(box.offset.x, box.offset.y);
    const Vector2 d = point - box.center;
    if (!(std::fabs(d.x) < e + h && std::fabs(d.y) < e + h))
        return false;
    for (std::uint32_t i = 0; i + 1 < path.size(); ++i) {
        const Vector2 &a = path[i];
        const Vector2 &b = path[i + 1];
        const float length = Vector2::distance(a, b);
        const Vector2 u = (a - b) / length;
        const Vector2 v = point - (a + b) * 0.5f;
        // The first test is the distance across the segment, the second the distance along it from
        // its middle, which lets the hit area run h past each end.
        if (std::fabs(v.x * u.y - u.x * v.y) < h && std::fabs(Vector2::dot(v, u)) < length * 0.5f + h)
            return true;
    }
    return false;
}

void MeshingPolyline::draw(const std::shared_ptr<Stroke> &stroke)
{
    if (indexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawStrokeElements(
        stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount), false);
}

void MeshingPolyline::drawPick(const std::shared_ptr<Stroke> &stroke, unsigned)
{
    if (indexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawStrokeElements(
        stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount), true);
}

} // namespace LibVellox
