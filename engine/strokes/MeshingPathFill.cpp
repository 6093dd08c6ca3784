/*
 * Builds and draws the filled interior of an outline as indexed triangles. build measures the
 * outline's box, triangulates into a temporary index list, and only then maps the shared buffers,
 * because the vertex and index counts depend on whether triangulation succeeded. Both draw calls
 * submit the same range and do nothing while indexCount is zero.
 */
#include "strokes/MeshingPathFill.h"

#include "gpu/GpuDevice.h"
#include "gpu/GraphicsShaders.h"
#include "math/Triangulation.h"

#include <cstring>
#include <vector>

namespace LibVellox {

MeshingPathFill::MeshingPathFill()
    : Meshing(PathFill, GL_TRIANGLES)
{
}

MeshingPathFill::~MeshingPathFill() = default;

void MeshingPathFill::build(const Vector2 *points, std::uint32_t count)
{
    // Zeroed first so that the early return below leaves nothing to draw.
    vertexCount = 0;
    indexCount = 0;
    if (!points || count < 2)
        return;

    Vector2 lo(1e37f, 1e37f);
    Vector2 hi(-1e37f, -1e37f);
    for (std::uint32_t i = 0; i < count; ++i) {
        lo = Vector2::min(lo, points[i]);
        hi = Vector2::max(hi, points[i]);
    }
    bounds.center = (hi + lo) * 0.5f;
    bounds.offset = (hi - lo) * 0.5f;
    const Vector2 size = hi - lo;

    // 16-bit indices address at most 65,536 vertices; the fan needs one more than the outline.
    if (count > maxIndexedVertices) {
        clearMesh();
        return;
    }
    // Six indices per point is ample: the fan, the larger layout, uses three per point.
    std::vector<std::uint16_t> indices(std::size_t(count) * 6);
    std::uint32_t producedIndices = 0;
    bool fan = false;
    if (triangulatePolygon(points, int(count), indices.data(), producedIndices)) {
        vertexCount = count;
        indexCount = producedIndices;
    } else {
        // An outline of exactly 65,536 points can be triangulated, but the fan's extra centre
        // vertex would not be addressable.
        if (count + 1 > maxIndexedVertices) {
            clearMesh();
            return;
        }
        fan = true;
        vertexCount = count + 1;
        indexCount = 3 * count;
        // Vertex 0 is the centre and outline point i sits at i + 1. Four points give (0,1,2),
        // (0,2,3), (0,3,4), and the closing triangle after the loop gives (0,4,1).
        for (std::uint32_t i = 1; i < count; ++i) {
            indices[3 * (i - 1)] = 0;
            indices[3 * (i - 1) + 1] = std::uint16_t(i);
            indices[3 * (i - 1) + 2] = std::uint16_t(i + 1);
        }
        indices[3 * (count - 1)] = 0;
        indices[3 * (count - 1) + 1] = std::uint16_t(count);
        indices[3 * (count - 1) + 2] = 1;
    }

    vertexBytes = vertexCount * 16;
    indexBytes = indexCount * 2;
    void *vertexBlock = nullptr;
    void *indexBlock = nullptr;
    if (!mapBlocks(vertexBytes, indexBytes, MapFailureReport::Silent, vertexBlock, indexBlock))
        return;
    auto *vertexData = static_cast<float *>(vertexBlock);
    auto *indexData = static_cast<std::uint16_t *>(indexBlock);
    std::memcpy(indexData, indices.data(), indexBytes);

    float *out = vertexData;
    // The centre must be written before the outline to become vertex 0. It is the middle of the
    // box, so its texture coordinates are 0.5, 0.5.
    if (fan) {
        *out++ = bounds.center.x;
        *out++ = bounds.center.y;
        *out++ = 0.5f;
        *out++ = 0.5f;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const Vector2 &p = points[i];
        // With a box from x = 10 to x = 30, a point at x = 15 gets u = 0.25.
        const Vector2 uv = (p - lo) / size;
        *out++ = p.x;
        *out++ = p.y;
        *out++ = uv.x;
        *out++ = uv.y;
    }

    commitBlocks(vertexData, indexData);
}

void MeshingPathFill::draw()
{
    if (indexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawPathFill(std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount));
}

void MeshingPathFill::drawPick()
{
    if (indexCount == 0 || !gpuDevice || !gpuDevice->shaders)
        return;
    gpuDevice->shaders->drawPathFillForced(std::uint32_t(primitiveMode), vertexOffset, indexOffset, int(indexCount));
}

} // namespace LibVellox
