/*
 * Draws, hit-tests and exports the outline of an axis-aligned box. build and writeSTL walk the
 * corners in the same order, an outer and an inner vertex at each, and return to the first corner
 * to close the band. The mesh stores unit extrusions and leaves the width to the draw, while the
 * export applies the width itself. hitTest works from the path alone and needs no mesh.
 */
#include "strokes/MeshingRectangle.h"

#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "math/Matrix4x4.h"
#include "strokes/StlTriangle.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {

constexpr std::uint32_t rectangleVertices = 10;

void cornersOf(const Path<Vector2> &path, Vector2 &lo, Vector2 &hi)
{
    // Sorts the coordinates so that the two points may be any opposite corners: (5, 1) and (2, 4)
    // give lo = (2, 1) and hi = (5, 4). The path must hold at least two points, which each caller
    // checks.
    lo = Vector2::min(path[0], path[1]);
    hi = Vector2::max(path[0], path[1]);
}

} // namespace

MeshingRectangle::MeshingRectangle()
    : MeshingStroke(Rectangle, GL_TRIANGLE_STRIP)
{
}

MeshingRectangle::~MeshingRectangle() = default;

void MeshingRectangle::build(const std::shared_ptr<Stroke> &stroke)
{
    const Path<Vector2> &path = stroke->m_path;
    if (path.size() < 2)
        return;
    Vector2 lo;
    Vector2 hi;
    cornersOf(path, lo, hi);
    const float w = hi.x - lo.x;
    const float h = hi.y - lo.y;
    bounds.center = (lo + hi) * 0.5f;
    bounds.offset = (hi - lo) * 0.5f;

    void *vertexBlock = nullptr;
    void *indexBlock = nullptr;
    if (!mapBlocks(rectangleVertices * 20, rectangleVertices * 2, MapFailureReport::Warn, vertexBlock, indexBlock))
        return;
    auto *vertexData = static_cast<float *>(vertexBlock);
    auto *indexData = static_cast<std::uint16_t *>(indexBlock);
    vertexCount = rectangleVertices;
    indexCount = rectangleVertices;
    vertexBytes = rectangleVertices * 20;
    indexBytes = rectangleVertices * 2;

    // In each pair the first row points away from the box and the second into it. The last value
    // is the distance along the outline: for w = 3 and h = 2 it runs 0, 3, 5, 8, 10. The first
    // corner appears again at the end because its closing pair needs the full perimeter instead of
    // 0.
    const float rows[rectangleVertices][5] = {
        { lo.x, lo.y, -1.0f, -1.0f, 0.0f },
        { lo.x, lo.y, 1.0f, 1.0f, 0.0f },
        { hi.x, lo.y, 1.0f, -1.0f, w },
        { hi.x, lo.y, -1.0f, 1.0f, w },
        { hi.x, hi.y, 1.0f, 1.0f, w + h },
        { hi.x, hi.y, -1.0f, -1.0f, w + h },
        { lo.x, hi.y, -1.0f, 1.0f, 2.0f * w + h },
        { lo.x, hi.y, 1.0f, -1.0f, 2.0f * w + h },
        { lo.x, lo.y, -1.0f, -1.0f, 2.0f * w + 2.0f * h },
        { lo.x, lo.y, 1.0f, 1.0f, 2.0f * w + 2.0f * h },
    };
    float *out = vertexData;
    for (const auto &row : rows) {
        for (float value : row)
            *out++ = value;
    }
    // The strip is already in drawing order, so the indices simply count up; they exist because
    // the draw call takes indexed elements.
    for (std::uint32_t i = 0; i < rectangleVertices; ++i)
        indexData[i] = std::uint16_t(i);

    commitBlocks(vertexData, indexData);
}

bool MeshingRectangle::hitTest(const std::shared_ptr<Stroke> &stroke, const Vector2 &point, float tolerance)
{
    const Path<Vector2> &path = stroke->m_path;
    if (path.size() < 2)
        return false;
    Vector2 lo;
    Vector2 hi;
    cornersOf(path, lo, hi);
    const float h = stroke->m_brushRadius * 0.5f * tolerance;
    // With lo = (0, 0), hi = (10, 6) and h = 1, the point (5, 0.5) hits and (5, 3) misses, being
    // inside the grown box but near no side. A box thinner than 2h hits throughout its interior,
    // and h = 0 hits nowhere, since the comparisons are strict.
    const bool insideGrown = point.x > lo.x - h && point.x < hi.x + h && point.y > lo.y - h && point.y < hi.y + h;
    const bool nearSide = point.x < lo.x + h || point.x > hi.x - h || point.y < lo.y + h || point.y > hi.y - h;
    return insideGrown && nearSide;
}

void MeshingRectangle::draw(const std::shared_ptr<Stroke> &stroke)
{
    if (indexCount == 0 || stroke->m_path.size() < 2 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawStrokeElements(
        stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount), false);
}

void MeshingRectangle::drawPick(const std::shared_ptr<Stroke> &stroke, unsigned)
{
    if (indexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawStrokeElements(
        stroke->drawParams(), std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount), true);
}

bool MeshingRectangle::writeSTL(const std::shared_ptr<Stroke> &stroke, IOBuffer &buffer)
{
    const Path<Vector2> &path = stroke->m_path;
    if (path.size() < 2)
        return true;
    Vector2 lo;
    Vector2 hi;
    cornersOf(path, lo, hi);
    const float e = stroke->m_brushRadius * stroke->m_zoom;
    // The same vertex order as in build, with the extrusion applied in path units before the world
    // matrix. For lo = (0, 0), hi = (10, 6) and e = 1, the outer edge runs from (-1, -1) to (11,
    // 7) and the inner from (1, 1) to (9, 5).
    const Vector2 ring[rectangleVertices] = {
        lo + Vector2(-e, -e),
        lo + Vector2(e, e),
        Vector2(hi.x + e, lo.y - e),
        Vector2(hi.x - e, lo.y + e),
        hi + Vector2(e, e),
        hi - Vector2(e, e),
        Vector2(lo.x - e, hi.y + e),
        Vector2(lo.x + e, hi.y - e),
        lo - Vector2(e, e),
        lo + Vector2(e, e),
    };
    Vector2 mapped[rectangleVertices];
    for (std::uint32_t i = 0; i < rectangleVertices; ++i)
        mapped[i] = Matrix4x4::mapPoint(stroke->worldMatrix(), ring[i]);

    bool written = true;
    // Each window of three neighbouring vertices is one triangle of the strip, two per side of the
    // box, eight in all.
    for (std::uint32_t i = 0; i + 2 < rectangleVertices; ++i) {
        StlTriangle triangle;
        for (int corner = 0; corner < 3; ++corner)
            triangle.vertices[corner] = { mapped[i + corner].x, mapped[i + corner].y, 0.0f };
        // The write comes before the && so that one failure does not skip the later triangles.
        written = triangle.writeTo(buffer) && written;
    }
    return written;
}

unsigned MeshingRectangle::stlTriangleCount(const std::shared_ptr<Stroke> &stroke)
{
    // Has to agree with the number of records writeSTL emits: 10 - 2 = 8, or none when the path is
    // too short.
    return stroke->m_path.size() < 2 ? 0u : rectangleVertices - 2;
}

} // namespace LibVellox
