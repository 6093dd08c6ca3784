/*
 * Tests how strokes become vertex and index data inside two shared buffers. A stroke's mesher
 * reserves a block at the shared cursors and writes its mesh there, so the expected offsets depend
 * on what was built before. Cursors, buffers and last owners are static state of Meshing, and
 * tests that build case after case rewind them with ResetGlobal. Other tests cover hit testing,
 * STL records, refusals when a buffer or the 16-bit index range runs out, and the choice of mesher
 * by type number.
 */
#include "StrokeTestSupport.h"

#include "buffers/MemBuffer.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "strokes/MeshingCMRSpline.h"
#include "strokes/MeshingPathFill.h"
#include "strokes/MeshingPolyline.h"
#include "strokes/MeshingRectangle.h"
#include "strokes/StlTriangle.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace LibVellox;

namespace {

// Mirrors the 20-byte vertex of polylines and rectangles: position, extrusion direction, and
// distance along the outline. Splines use six floats per vertex and path fills four, so their
// tests index the raw floats instead.
struct Vertex20
{
    float x, y, ex, ey, distance;
};

// Steps five floats per vertex, so vertex 4 starts at float 20. The caller must keep i below the
// mesh's vertexCount, as nothing here checks it.
Vertex20 vertex20(const float *floats, std::uint32_t i)
{
    const float *v = floats + i * 5;
    return { v[0], v[1], v[2], v[3], v[4] };
}

// Copies the indices out of the shared buffer so that they can be compared with a literal list and
// printed by gtest on failure.
std::vector<std::uint16_t> indexList(const std::uint16_t *first, std::uint32_t count)
{
    return std::vector<std::uint16_t>(first, first + count);
}

// The type number picks the mesher that stroke->meshing() works with: 0 for a polyline, 1 for a
// rectangle, 2 for a spline. Nothing is built yet; that takes a call to build.
std::shared_ptr<Stroke> strokeWithPoints(int type, const std::vector<Vector2> &points, bool closed = false)
{
    auto stroke = std::make_shared<Stroke>(type);
    for (const Vector2 &p : points)
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(closed);
    return stroke;
}

// Makes a zigzag, (0, 0), (3, 2), (6, 0), (9, 2) and so on, so that each inner point is a real
// turn and no segment has zero length.
std::vector<Vector2> linePoints(std::uint32_t count)
{
    std::vector<Vector2> points;
    for (std::uint32_t i = 0; i < count; ++i)
        points.emplace_back(float(i) * 3.0f, float(i % 2) * 2.0f);
    return points;
}

// Copies the bytes rather than casting the pointer, because STL records are 50 bytes long and the
// floats of the second one, from byte 50 on, are not 4-byte aligned. The bytes are taken in host
// order, so the little-endian records read correctly on a little-endian host.
float readFloat(const std::uint8_t *bytes)
{
    float value = 0.0f;
    std::memcpy(&value, bytes, 4);
    return value;
}

} // namespace

// Tests such as the block growth one expect their first vertex block at offset 128 without
// rewinding anything themselves, so each test has to start with rewound cursors.
class MeshingTest : public StrokeGlTest
{
};

// Each buffer must be created under the flag of its own case, hence the release before the flag is
// set and the init after it. The constrained vertex buffer is exactly half the desktop one, while
// the index buffer keeps its size.
TEST_F(MeshingTest, SharedBuffersHaveTheirSizesAndTheQuadsAtTheStart)
{
    struct Case
    {
        const char *name;
        bool constrained;
        std::uint32_t vertexBytes;
    };
    const Case cases[] = { { "desktop", false, 43554432u }, { "constrained device", true, 21777216u } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Meshing::releaseSharedBuffers();
        gpuDevice->constrainedDevice = c.constrained;
        // A stale cursor, to show that init itself rewinds it. It must come back as 128 and not 0,
        // because the first 128 bytes hold the quads and a mesh written there would overwrite
        // them.
        Meshing::vertexCursor = 4096;
        Meshing::initSharedBuffers();
        ASSERT_NE(Meshing::sharedVertexBuffer, nullptr);
        ASSERT_NE(Meshing::sharedIndexBuffer, nullptr);
        EXPECT_EQ(Meshing::sharedVertexBuffer->size, c.vertexBytes);
        EXPECT_EQ(Meshing::sharedIndexBuffer->size, 10048576u);
        EXPECT_EQ(Meshing::vertexCursor, 128u);
        EXPECT_EQ(Meshing::indexCursor, 0u);

        // Two quads of four vertices, each vertex a position and a texture coordinate: the first
        // spans -1 to 1, the second 0 to 1. That is 32 floats of 4 bytes, which gives the 128
        // bytes the cursor starts after.
        const float expectedQuads[32]
            = { -1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1 };
        const auto *quads = reinterpret_cast<const float *>(Meshing::sharedVertexBuffer->cpuData);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(quads[i], expectedQuads[i]) << "float " << i;
    }
    // The flag and the buffers outlive this test, so the desktop setup is put back; otherwise
    // later tests would run with the half-size vertex buffer.
    Meshing::releaseSharedBuffers();
    gpuDevice->constrainedDevice = false;
    Meshing::initSharedBuffers();
}

// The shared buffers are sized for the largest design, most of which no design writes: their CPU copies
// must not take memory for bytes that were never written.
TEST_F(MeshingTest, EngineStartLeavesTheSharedBuffersCopiesUntouched)
{
    // Fresh buffers are needed here, since pages written by earlier meshes would count as
    // resident.
    Meshing::releaseSharedBuffers();
    Meshing::initSharedBuffers();
    const long page = sysconf(_SC_PAGESIZE);
    for (const BufferObject *buffer : { Meshing::sharedVertexBuffer, Meshing::sharedIndexBuffer }) {
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer->cpuData, nullptr);
        // mincore only accepts a page-aligned address, so the start is rounded down: with
        // 4096-byte pages, address 10000 becomes 8192.
        const auto first = reinterpret_cast<std::uintptr_t>(buffer->cpuData) / page * page;
        const auto end = reinterpret_cast<std::uintptr_t>(buffer->cpuData) + buffer->size;
        // One byte per page, rounded up so that a partly covered last page gets its entry too. A
        // shorter vector would let mincore write past its end.
        std::vector<unsigned char> resident((end - first + page - 1) / page);
        // mincore returns 0 on success and sets the low bit of a page's byte when the page is in
        // memory. The other bits carry no promise, so the count below masks them off.
        ASSERT_EQ(mincore(reinterpret_cast<void *>(first), end - first, resident.data()), 0);
        // The vertex buffer's first page holds the quads.
        EXPECT_LE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 1)
            << "of " << resident.size() << " pages";
    }
}

// Clearing the owners matters as much as the cursors: a block may grow in place only while its
// mesh is the last owner, and after a rewind no earlier mesh may claim that.
TEST_F(MeshingTest, ResetGlobalRewindsBothCursors)
{
    auto stroke = strokeWithPoints(0, { { 0, 0 }, { 5, 0 }, { 5, 5 } });
    stroke->meshing().build(stroke);
    ASSERT_GT(Meshing::vertexCursor, 128u);
    ASSERT_GT(Meshing::indexCursor, 0u);
    Meshing::ResetGlobal();
    EXPECT_EQ(Meshing::vertexCursor, 128u);
    EXPECT_EQ(Meshing::indexCursor, 0u);
    EXPECT_EQ(Meshing::lastVertexOwner, nullptr);
    EXPECT_EQ(Meshing::lastIndexOwner, nullptr);
}

// Each segment takes 4 vertices and 6 indices, and each inner point adds a join of 1 vertex and 3
// indices. Four points make 3 segments and 2 joins: 3 * 4 + 2 = 14 vertices and 3 * 6 + 2 * 3 = 24
// indices. A single point still gets one quad.
TEST_F(MeshingTest, PolylineCountsFollowThePointCount)
{
    struct Case
    {
        std::uint32_t points;
        std::uint32_t vertices;
        std::uint32_t indices;
    };
    const Case cases[] = { { 1, 4, 6 }, { 2, 4, 6 }, { 3, 9, 15 }, { 4, 14, 24 }, { 10, 44, 78 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        // Without the rewind the second case would start behind the first one's block, and the
        // offsets of 128 and 0 expected below would not hold.
        Meshing::ResetGlobal();
        auto stroke = strokeWithPoints(0, linePoints(c.points));
        MeshingStroke &meshing = stroke->meshing();
        meshing.resetReservation();
        meshing.build(stroke);
        EXPECT_EQ(meshing.vertexCount, c.vertices);
        EXPECT_EQ(meshing.indexCount, c.indices);
        EXPECT_EQ(meshing.vertexBytes, c.vertices * 20);
        EXPECT_EQ(meshing.indexBytes, c.indices * 2);
        EXPECT_EQ(meshing.vertexOffset, 128u);
        EXPECT_EQ(meshing.indexOffset, 0u);
        // The cursor ends right behind the block: three points give 9 vertices of 20 bytes, so 128
        // + 180 = 308.
        EXPECT_EQ(Meshing::vertexCursor, 128u + c.vertices * 20);
        // Every index stays within the mesh's own vertices.
        for (std::uint16_t index : indexList(indices(meshing), meshing.indexCount))
            EXPECT_LT(index, c.vertices);
    }
}

// All four vertices share the position (3, 4), and only the extrusion tells the corners apart. Its
// two triangles, 0 1 2 and 1 2 3, share the edge between vertices 1 and 2.
TEST_F(MeshingTest, SinglePointPolylineIsAQuadAroundThePoint)
{
    auto stroke = strokeWithPoints(0, { { 3, 4 } });
    stroke->meshing().build(stroke);
    const float *v = vertexFloats(stroke->meshing());
    const float expected[4][5] = { { 3, 4, -1, -1, 0 }, { 3, 4, -1, 1, 0 }, { 3, 4, 1, -1, 0 }, { 3, 4, 1, 1, 0 } };
    for (std::uint32_t i = 0; i < 4; ++i) {
        const Vertex20 got = vertex20(v, i);
        EXPECT_EQ(got.x, expected[i][0]);
        EXPECT_EQ(got.y, expected[i][1]);
        EXPECT_EQ(got.ex, expected[i][2]);
        EXPECT_EQ(got.ey, expected[i][3]);
        EXPECT_EQ(got.distance, expected[i][4]);
    }
    EXPECT_EQ(indexList(indices(stroke->meshing()), 6), (std::vector<std::uint16_t> { 0, 1, 2, 1, 2, 3 }));
}

TEST_F(MeshingTest, PolylineJoinFillsTheOutsideOfTheTurn)
{
    struct Case
    {
        const char *name;
        Vector2 third;
        // Vertices 0 to 3 belong to the first segment, 4 is the join at the corner and 5 to 8
        // belong to the second segment. The even-numbered start vertex 0 lies on the +y side, so a
        // turn toward +y opens its gap on the other side, between 3 and 6, and a turn toward -y
        // opens it between 2 and 5.
        std::vector<std::uint16_t> joinTriangle;
    };
    // From (0, 0) along +x to (10, 0), then down the screen (+y) or up it (-y).
    const Case cases[]
        = { { "turn toward +y", { 10, 10 }, { 3, 4, 6 } }, { "turn toward -y", { 10, -10 }, { 2, 4, 5 } } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Meshing::ResetGlobal();
        auto stroke = strokeWithPoints(0, { { 0, 0 }, { 10, 0 }, c.third });
        MeshingStroke &meshing = stroke->meshing();
        meshing.resetReservation();
        meshing.build(stroke);
        // The slices below take fixed positions out of 15 indices, so a different count has to
        // stop the test here.
        ASSERT_EQ(meshing.indexCount, 15u);
        const std::vector<std::uint16_t> list = indexList(indices(meshing), 15);
        EXPECT_EQ(std::vector<std::uint16_t>(list.begin(), list.begin() + 6),
            (std::vector<std::uint16_t> { 0, 1, 2, 1, 2, 3 }));
        EXPECT_EQ(std::vector<std::uint16_t>(list.begin() + 6, list.begin() + 9), c.joinTriangle);
        EXPECT_EQ(std::vector<std::uint16_t>(list.begin() + 9, list.end()),
            (std::vector<std::uint16_t> { 5, 6, 7, 6, 7, 8 }));

        const float *v = vertexFloats(meshing);
        // First segment's normal points to +y; the join vertex has no extrusion.
        const Vertex20 start = vertex20(v, 0);
        EXPECT_NEAR(start.ex, 0.0f, 1e-6f);
        EXPECT_NEAR(start.ey, 1.0f, 1e-6f);
        const Vertex20 join = vertex20(v, 4);
        EXPECT_EQ(join.x, 10.0f);
        EXPECT_EQ(join.ex, 0.0f);
        EXPECT_EQ(join.ey, 0.0f);
        EXPECT_FLOAT_EQ(join.distance, 10.0f);
        // The distance runs on through the corner: 10 for the first segment plus 10 for the
        // second.
        EXPECT_FLOAT_EQ(vertex20(v, 8).distance, 20.0f);
    }
}

// Follows one stroke as its need changes. With two points it takes 80 bytes at 128, and with three
// it grows in place to 180, ending at 308. After another stroke has taken 80 bytes there, a fourth
// point raises the need to 280, which no longer fits at 128, so the block moves to 388.
TEST_F(MeshingTest, BlocksGrowInPlaceOnlyForTheMostRecentReservation)
{
    auto a = strokeWithPoints(0, { { 0, 0 }, { 5, 0 } });
    a->meshing().build(a);
    EXPECT_EQ(a->meshing().vertexOffset, 128u);

    // Still the most recent reservation: the block grows where it is.
    a->m_path.addPoint({ 5, 5 });
    a->meshing().build(a);
    EXPECT_EQ(a->meshing().vertexOffset, 128u);
    EXPECT_EQ(a->meshing().indexOffset, 0u);
    EXPECT_EQ(Meshing::vertexCursor, 128u + 9 * 20);
    EXPECT_EQ(Meshing::indexCursor, 15u * 2);

    auto b = strokeWithPoints(0, { { 0, 0 }, { 1, 1 } });
    b->meshing().build(b);
    EXPECT_EQ(b->meshing().vertexOffset, 128u + 9 * 20);
    const std::uint32_t vertexCursorAfterB = Meshing::vertexCursor;
    const std::uint32_t indexCursorAfterB = Meshing::indexCursor;

    // Someone else reserved since: the grown block moves to the cursor.
    a->m_path.addPoint({ 0, 5 });
    a->meshing().build(a);
    EXPECT_EQ(a->meshing().vertexOffset, vertexCursorAfterB);
    EXPECT_EQ(a->meshing().indexOffset, indexCursorAfterB);
    // The cursor advances by the whole new block, not by the growth alone, so the 180 bytes at the
    // old place are not handed back.
    EXPECT_EQ(Meshing::vertexCursor, vertexCursorAfterB + 14 * 20);
    EXPECT_EQ(Meshing::indexCursor, indexCursorAfterB + 24 * 2);

    // A smaller need keeps the block.
    a->m_path.erasePoint(3);
    a->meshing().build(a);
    EXPECT_EQ(a->meshing().vertexOffset, vertexCursorAfterB);
    // Three points need only 180 bytes, but the reservation stays at 280, so adding the point
    // again would not need another move.
    EXPECT_EQ(a->meshing().reservedVertexBytes, 14u * 20);
}

// The corners come in reverse order and with a third point, to show that the box is the min and
// max of the first two: (2, 3) to (12, 8). Five corners of two vertices each, outer side first,
// make the outline; the fifth repeats the first so that the band closes, but with distance 10 + 5
// + 10 + 5 = 30 instead of 0.
TEST_F(MeshingTest, RectangleOutlinesTheBoxOfTheFirstTwoPoints)
{
    auto stroke = strokeWithPoints(1, { { 12, 8 }, { 2, 3 }, { 100, 100 } });
    MeshingStroke &meshing = stroke->meshing();
    meshing.build(stroke);
    ASSERT_EQ(meshing.vertexCount, 10u);
    ASSERT_EQ(meshing.indexCount, 10u);
    EXPECT_EQ(meshing.vertexBytes, 200u);
    EXPECT_EQ(meshing.indexBytes, 20u);
    EXPECT_EQ(meshing.primitiveMode, 5);
    // The offset is half the size: 10 by 5 gives (5, 2.5) around the centre (7, 5.5).
    EXPECT_EQ(meshing.bounds.center, Vector2(7.0f, 5.5f));
    EXPECT_EQ(meshing.bounds.offset, Vector2(5.0f, 2.5f));

    // W = 10, H = 5.
    const Vertex20 expected[10] = {
        { 2, 3, -1, -1, 0 },
        { 2, 3, 1, 1, 0 },
        { 12, 3, 1, -1, 10 },
        { 12, 3, -1, 1, 10 },
        { 12, 8, 1, 1, 15 },
        { 12, 8, -1, -1, 15 },
        { 2, 8, -1, 1, 25 },
        { 2, 8, 1, -1, 25 },
        { 2, 3, -1, -1, 30 },
        { 2, 3, 1, 1, 30 },
    };
    const float *v = vertexFloats(meshing);
    for (std::uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Vertex20 got = vertex20(v, i);
        EXPECT_EQ(got.x, expected[i].x);
        EXPECT_EQ(got.y, expected[i].y);
        EXPECT_EQ(got.ex, expected[i].ex);
        EXPECT_EQ(got.ey, expected[i].ey);
        EXPECT_EQ(got.distance, expected[i].distance);
        // The indices simply count up, since the vertices are already in drawing order.
        EXPECT_EQ(indices(meshing)[i], i);
    }
}

// The unmoved cursor shows that the mesher gives up before reserving, so an unfinished rectangle
// costs no room in the shared buffer.
TEST_F(MeshingTest, RectangleBelowTwoPointsBuildsNothing)
{
    auto stroke = strokeWithPoints(1, { { 1, 1 } });
    stroke->meshing().build(stroke);
    EXPECT_EQ(stroke->meshing().vertexCount, 0u);
    EXPECT_EQ(Meshing::vertexCursor, 128u);
}

// A block is 32 samples with two sides each, so 64 vertices of 24 bytes. Four points take 4 + 3 =
// 7 blocks, which gives 448 vertices and 10752 bytes whether the path is closed or not. Only the
// drawn strip differs: 64 vertices per segment, so 256 for four segments and 192 for three.
TEST_F(MeshingTest, SplineBlocksAndStripLengths)
{
    struct Case
    {
        const char *name;
        bool closed;
        std::uint32_t strip;
        // A strip of V vertices has V - 2 triangles: 256 - 2 = 254 and 192 - 2 = 190.
        unsigned stlTriangles;
    };
    const Case cases[] = { { "closed", true, 256, 254 }, { "open", false, 192, 190 } };
    const std::vector<Vector2> square = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Meshing::ResetGlobal();
        auto stroke = strokeWithPoints(2, square, c.closed);
        MeshingStroke &meshing = stroke->meshing();
        meshing.resetReservation();
        meshing.build(stroke);
        EXPECT_EQ(meshing.vertexCount, 448u);
        EXPECT_EQ(meshing.vertexBytes, 10752u);
        EXPECT_EQ(meshing.indexCount, 0u);
        EXPECT_EQ(meshing.reservedVertexBytes, 10752u);
        EXPECT_EQ(MeshingCMRSpline::stripVertices(4, c.closed), c.strip);
        EXPECT_EQ(meshing.stlTriangleCount(stroke), c.stlTriangles);

        const float *v = vertexFloats(meshing);
        // Finds a vertex from block, sample and side, six floats apart: block 1, sample 16, side 0
        // is vertex 96 and starts at float 576. Floats 0 and 1 are the point, 2 the strip
        // position, 3 the side and 4 the curve parameter.
        auto vertexAt = [&](std::uint32_t block, std::uint32_t sample, std::uint32_t side) {
            return v + ((block * 32 + sample) * 2 + side) * 6;
        };
        // Block 0: the last point when closed, else the first; then the points; then the seam.
        const Vector2 block0 = c.closed ? square[3] : square[0];
        EXPECT_EQ(Vector2(vertexAt(0, 0, 0)[0], vertexAt(0, 0, 0)[1]), block0);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Vector2(vertexAt(i + 1, 5, 1)[0], vertexAt(i + 1, 5, 1)[1]), square[i]);
        // For the closed square, blocks 0 to 6 hold points 3, 0, 1, 2, 3, 0, 1, so the wrap gives
        // the segments at the seam their neighbours. For the open one, blocks 0 to 5 hold 0, 0, 1,
        // 2, 3, 3, with the end points repeated in place of neighbours.
        const Vector2 block5 = c.closed ? square[0] : square[3];
        EXPECT_EQ(Vector2(vertexAt(5, 0, 0)[0], vertexAt(5, 0, 0)[1]), block5);
        if (c.closed) {
            EXPECT_EQ(Vector2(vertexAt(6, 31, 1)[0], vertexAt(6, 31, 1)[1]), square[1]);
        }

        // Side and curve parameter of a sample; strip position 2g / V along the strip.
        EXPECT_EQ(vertexAt(1, 31, 0)[3], 0.0f);
        EXPECT_EQ(vertexAt(1, 31, 1)[3], 1.0f);
        // The parameter is sample / 31 and not sample / 32, so the last of the 32 samples reaches
        // exactly 1 and the segment ends on its point.
        EXPECT_EQ(vertexAt(1, 31, 1)[4], 1.0f);
        EXPECT_FLOAT_EQ(vertexAt(1, 16, 0)[4], 16.0f / 31.0f);
        EXPECT_EQ(vertexAt(0, 0, 1)[2], 0.0f);
        EXPECT_FLOAT_EQ(vertexAt(0, 10, 1)[2], 20.0f / float(c.strip));
        EXPECT_GT(vertexAt(0, 10, 1)[5], 0.0f);
        // Both sides of a sample must carry the same value here, or it would vary across the
        // ribbon and not just along it.
        EXPECT_EQ(vertexAt(0, 10, 0)[5], vertexAt(0, 10, 1)[5]);
        // The straight sides add up to 40 when closed and 30 when open. The curve bows out between
        // the corners, so its length has to be greater.
        EXPECT_GT(meshing.pathLength, c.closed ? 40.0f : 30.0f);
    }
}

// The points are 6 apart in x and 8 in y, so the distance is 10. The tolerance covers the rounding
// of a length that is summed in floats.
TEST_F(MeshingTest, SplineLengthOfAStraightPathIsTheDistance)
{
    auto stroke = strokeWithPoints(2, { { 1, 2 }, { 7, 10 } });
    stroke->meshing().build(stroke);
    EXPECT_NEAR(stroke->meshing().pathLength, 10.0f, 1e-4f);
}

// Fill vertices are 16 bytes: position and texture coordinate. An outline that can be triangulated
// uses just its own points, so a square gives 4 vertices and 2 triangles. Otherwise a centre
// vertex is added in front and each point forms a triangle with the next one, wrapping at the end.
TEST_F(MeshingTest, PathFillTriangulatesOrFansAroundTheCentre)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        std::uint32_t vertices;
        std::uint32_t indexCount;
        bool fan;
    };
    const Case cases[] = {
        { "triangle", { { 0, 0 }, { 10, 0 }, { 0, 10 } }, 3, 3, false },
        { "square", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, 4, 6, false },
        { "two points", { { 0, 0 }, { 10, 4 } }, 3, 6, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Meshing::ResetGlobal();
        MeshingPathFill fill;
        fill.build(c.points.data(), std::uint32_t(c.points.size()));
        EXPECT_EQ(fill.vertexCount, c.vertices);
        EXPECT_EQ(fill.indexCount, c.indexCount);
        EXPECT_EQ(fill.vertexBytes, c.vertices * 16);
        EXPECT_EQ(fill.indexBytes, c.indexCount * 2);
        const float *v = vertexFloats(fill);
        if (c.fan) {
            // The centre of (0, 0) and (10, 4) is (5, 2), and it takes the middle of the texture.
            // With two points the fan goes there and back, 0 1 2 and then 0 2 1.
            EXPECT_EQ(Vector2(v[0], v[1]), Vector2(5, 2));
            EXPECT_EQ(Vector2(v[2], v[3]), Vector2(0.5f, 0.5f));
            EXPECT_EQ(indexList(indices(fill), 6), (std::vector<std::uint16_t> { 0, 1, 2, 0, 2, 1 }));
        } else {
            // Texture coordinates span the outline's box.
            EXPECT_EQ(Vector2(v[4 + 2], v[4 + 3]), Vector2(1.0f, 0.0f));
        }
    }
}

// The null pointer is allowed because the count is 0, so build has to look at the count before it
// reads a point.
TEST_F(MeshingTest, PathFillBelowTwoPointsIsEmpty)
{
    MeshingPathFill fill;
    const Vector2 point(1, 1);
    fill.build(&point, 1);
    EXPECT_EQ(fill.vertexCount, 0u);
    EXPECT_EQ(fill.indexCount, 0u);
    fill.build(nullptr, 0);
    EXPECT_EQ(fill.vertexCount, 0u);
}

// No build comes first, so hitTest has to answer from the stroke's points and not rely on mesh
// data. A band lies on both sides of the outline: for the box from (0, 0) to (10, 10), half a unit
// inside and half a unit outside the edge both hit, 1.5 outside misses although the radius is 2,
// and the interior does not count.
TEST_F(MeshingTest, HitTestsFollowTheOutlineBands)
{
    struct Case
    {
        const char *name;
        int type;
        std::vector<Vector2> points;
        bool closed;
        float radius;
        float tolerance;
        Vector2 query;
        bool hit;
    };
    const std::vector<Vector2> line = { { 0, 0 }, { 10, 0 } };
    const std::vector<Vector2> square = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    const std::vector<Vector2> box = { { 0, 0 }, { 10, 10 } };
    const Case cases[] = {
        { "polyline: near the segment", 0, line, false, 1, 1, { 5, 0.5f }, true },
        { "polyline: on the segment, small tolerance", 0, line, false, 1, 0.01f, { 5, 0 }, true },
        { "polyline: beside the band", 0, line, false, 1, 1, { 5, 1.5f }, false },
        { "polyline: just past the end", 0, line, false, 1, 1, { 10.5f, 0 }, true },
        { "polyline: on the line, beyond the end", 0, line, false, 1, 1, { 11.5f, 0 }, false },
        { "polyline: one point never hits", 0, { { 5, 5 } }, false, 1, 1, { 5, 5 }, false },
        { "spline: closing segment of a closed path", 2, square, true, 1, 1, { 0, 5 }, true },
        { "spline: no closing segment when open", 2, square, false, 1, 1, { 0, 5 }, false },
        { "spline: on a side", 2, square, false, 1, 1, { 10.5f, 5 }, true },
        { "rectangle: on the outline band", 1, box, false, 2, 1, { 5, 0.5f }, true },
        { "rectangle: just outside the box", 1, box, false, 2, 1, { 5, -0.5f }, true },
        { "rectangle: past the band", 1, box, false, 2, 1, { 5, -1.5f }, false },
        { "rectangle: interior", 1, box, false, 2, 1, { 5, 5 }, false },
        { "rectangle: one point", 1, { { 5, 5 } }, false, 2, 1, { 5, 5 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto stroke = strokeWithPoints(c.type, c.points, c.closed);
        // The radius has to be set before the hit test, as it is read from the stroke while the
        // tolerance is passed in.
        stroke->m_brushRadius = c.radius;
        EXPECT_EQ(stroke->meshing().hitTest(stroke, c.query, c.tolerance), c.hit);
    }
}

// The rectangle's outline strip has 10 vertices and so 8 triangles, written as 8 records of 50
// bytes. A binary STL states its triangle count ahead of the records, so stlTriangleCount must
// agree with what writeSTL puts out.
TEST_F(MeshingTest, StlRecordsOfRectanglesAndSplines)
{
    auto rectangle = strokeWithPoints(1, { { 0, 0 }, { 10, 4 } });
    rectangle->m_brushRadius = 1.0f;
    rectangle->m_zoom = 2.0f;
    // createWritable returns a raw pointer that the test has to free, hence the unique_ptr.
    std::unique_ptr<MemBuffer> buffer(MemBuffer::createWritable());
    EXPECT_TRUE(rectangle->meshing().writeSTL(rectangle, *buffer));
    ASSERT_EQ(buffer->size(), 8u * 50);
    EXPECT_EQ(rectangle->meshing().stlTriangleCount(rectangle), 8u);
    const std::uint8_t *record = buffer->data();
    // Normal (0, 0, 1), then min + (-e, -e), min + (e, e), (max.x + e, min.y - e) with e = 2.
    const float expected[12] = { 0, 0, 1, -2, -2, 0, 2, 2, 0, 12, -2, 0 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readFloat(record + 4 * i), expected[i]) << "float " << i;
    // The 12 floats fill 48 bytes, and the last two bytes of a record are the attribute count,
    // left at zero.
    EXPECT_EQ(record[48], 0);
    EXPECT_EQ(record[49], 0);

    auto spline = strokeWithPoints(2, { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, true);
    std::unique_ptr<MemBuffer> splineBuffer(MemBuffer::createWritable());
    EXPECT_TRUE(spline->meshing().writeSTL(spline, *splineBuffer));
    ASSERT_EQ(splineBuffer->size(), 254u * 50);
    for (std::uint32_t i = 0; i < 254; ++i) {
        // A record starts with a 12-byte normal, so the vertices begin at bytes 12, 24 and 36 and
        // their y values sit at 16, 28 and 40.
        const std::uint8_t *r = splineBuffer->data() + i * 50;
        // Vertices lie in the x-z plane: (x f, 0, -y f).
        EXPECT_EQ(readFloat(r + 16), 0.0f);
        EXPECT_EQ(readFloat(r + 28), 0.0f);
        EXPECT_EQ(readFloat(r + 40), 0.0f);
    }

    auto polyline = strokeWithPoints(0, { { 0, 0 }, { 10, 0 } });
    std::unique_ptr<MemBuffer> polylineBuffer(MemBuffer::createWritable());
    // A polyline writes no records and still reports success, so a true result does not mean that
    // there were triangles.
    EXPECT_TRUE(polyline->meshing().writeSTL(polyline, *polylineBuffer));
    EXPECT_EQ(polylineBuffer->size(), 0u);
    EXPECT_EQ(polyline->meshing().stlTriangleCount(polyline), 0u);
}

TEST_F(MeshingTest, SplineRibbonReachesATenthOfAUnitToEachSide)
{
    auto spline = strokeWithPoints(2, { { 0, 0 }, { 100, 0 } });
    std::unique_ptr<MemBuffer> buffer(MemBuffer::createWritable());
    ASSERT_TRUE(spline->meshing().writeSTL(spline, *buffer));
    // Without a scene the measurement scale is 1: each side lies 0.1 from the curve, 0.2 apart in z.
    const std::uint8_t *first = buffer->data();
    // The first two vertices of the strip are the two sides of the first sample. Past the 12-byte
    // normal, their z values are 8 bytes into the vertices at 12 and 24.
    const float z0 = readFloat(first + 12 + 8);
    const float z1 = readFloat(first + 24 + 8);
    EXPECT_NEAR(std::fabs(z1 - z0), 0.2f, 1e-5f);
}

// Mended: a block that would run past the end of a shared buffer is refused, the mesh left empty,
// and the refusal logged once, instead of a write outside the buffer.
TEST_F(MeshingTest, ReservationPastTheBufferIsRefusedAndLoggedOnce)
{
    const std::uint32_t size = Meshing::sharedVertexBuffer->size;
    // Leaves 100 bytes. The three-point polyline needs 9 * 20 = 180 and is refused, while the
    // two-point one further down needs 4 * 20 = 80 and fits.
    Meshing::vertexCursor = size - 100;
    LogCapture log;
    auto first = strokeWithPoints(0, { { 0, 0 }, { 5, 0 }, { 5, 5 } });
    first->meshing().resetReservation();
    first->meshing().build(first);
    EXPECT_EQ(first->meshing().vertexCount, 0u);
    EXPECT_EQ(first->meshing().indexCount, 0u);
    // A refused block must leave the cursor where it was, or the smaller mesh built later would
    // lose the room that is still free.
    EXPECT_EQ(Meshing::vertexCursor, size - 100);

    // Another stroke type on purpose: the message is limited per buffer, not per mesher, so the
    // count stays at 1.
    auto second = strokeWithPoints(2, { { 0, 0 }, { 5, 0 }, { 5, 5 } });
    second->meshing().resetReservation();
    second->meshing().build(second);
    EXPECT_EQ(second->meshing().vertexCount, 0u);
    EXPECT_EQ(log.count(QStringLiteral("shared vertex buffer is full")), 1);

    // A mesh that fits is still built.
    auto small = strokeWithPoints(0, { { 0, 0 }, { 5, 0 } });
    small->meshing().resetReservation();
    small->meshing().build(small);
    EXPECT_EQ(small->meshing().vertexCount, 4u);
    EXPECT_EQ(small->meshing().vertexOffset, size - 100);

    // After a reset the buffer is free again and a new refusal is reported again.
    Meshing::ResetGlobal();
    // Now the vertices fit but only 4 bytes are left for indices, where 15 indices need 30. The
    // vertex count must still end up 0, since a mesh with half its data could not be drawn.
    Meshing::indexCursor = Meshing::sharedIndexBuffer->size - 4;
    first->meshing().resetReservation();
    first->meshing().build(first);
    EXPECT_EQ(first->meshing().vertexCount, 0u);
    EXPECT_EQ(log.count(QStringLiteral("shared index buffer is full")), 1);
}

// Mended: a polyline whose vertices would not fit the 16-bit indices is refused rather than
// wrapping its indices onto the wrong vertices.
TEST_F(MeshingTest, PolylineBeyondSixteenBitIndicesIsRefused)
{
    struct Case
    {
        std::uint32_t points;
        bool built;
    };
    // A polyline has 5 * n - 6 vertices, so the 65534 expected below belong to 13108 points. One
    // point more would need 65539, beyond the 65536 that 16-bit indices can reach.
    const Case cases[] = { { MeshingPolyline::maxPoints, true }, { MeshingPolyline::maxPoints + 1, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        Meshing::ResetGlobal();
        auto stroke = strokeWithPoints(0, linePoints(c.points));
        stroke->meshing().resetReservation();
        stroke->meshing().build(stroke);
        EXPECT_EQ(stroke->meshing().vertexCount != 0, c.built);
        if (c.built) {
            EXPECT_EQ(stroke->meshing().vertexCount, 65534u);
            const std::vector<std::uint16_t> list = indexList(indices(stroke->meshing()), stroke->meshing().indexCount);
            // The highest index is the vertex count less one. A wrapped index would show up as a
            // different maximum or point at an early vertex.
            EXPECT_EQ(*std::max_element(list.begin(), list.end()), 65533);
        }
    }
}

// Mended: a fill whose fan would need a 65,537th vertex is refused.
TEST_F(MeshingTest, PathFillBeyondSixteenBitIndicesIsRefused)
{
    // Collinear points cannot be triangulated, so the fill falls back to the fan.
    struct Case
    {
        std::uint32_t points;
        bool built;
    };
    // The fan needs one vertex more than there are points. 65535 points make 65536 vertices, whose
    // last index, 65535, is the largest that 16 bits hold; one point more is one too many.
    const Case cases[] = { { 65535, true }, { 65536, false }, { 70000, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        Meshing::ResetGlobal();
        std::vector<Vector2> points(c.points);
        for (std::uint32_t i = 0; i < c.points; ++i)
            points[i] = Vector2(float(i), 0.0f);
        MeshingPathFill fill;
        fill.build(points.data(), c.points);
        EXPECT_EQ(fill.vertexCount != 0, c.built);
        if (c.built) {
            EXPECT_EQ(fill.vertexCount, 65536u);
        }
    }
}

TEST_F(MeshingTest, EmptiedPolylineStopsDrawingItsOldMesh)
{
    auto stroke = strokeWithPoints(0, { { 0, 0 }, { 5, 0 } });
    stroke->meshing().build(stroke);
    ASSERT_EQ(stroke->meshing().vertexCount, 4u);
    // The build without points must reset the counts. If it just returned early, the 4 vertices of
    // the old segment would stay and still be drawn.
    stroke->m_path.clearPoints();
    stroke->meshing().build(stroke);
    EXPECT_EQ(stroke->meshing().vertexCount, 0u);
    EXPECT_EQ(stroke->meshing().indexCount, 0u);
}

// An unknown type gives a null pointer, so callers have to check the result before they use it.
// Polylines use separate triangles and get primitive 4, while rectangles and splines are strips
// and get 5.
TEST_F(MeshingTest, CreateRefusesUnknownTypes)
{
    struct Case
    {
        int type;
        bool made;
        int primitive;
    };
    const Case cases[]
        = { { 0, true, 4 }, { 1, true, 5 }, { 2, true, 5 }, { 3, false, 0 }, { -1, false, 0 }, { 7, false, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::unique_ptr<MeshingStroke> meshing = Meshing::create(c.type);
        ASSERT_EQ(meshing != nullptr, c.made);
        if (meshing) {
            EXPECT_EQ(meshing->type, c.type);
            EXPECT_EQ(meshing->primitiveMode, c.primitive);
            // Before the first build the half size is negative, so an unbuilt mesh cannot be taken
            // for one whose box is a single point, where it would be 0.
            EXPECT_EQ(meshing->bounds.offset, Vector2(-1, -1));
        }
    }
}

// Only the vertices are set, so the 1.0 at byte 8 is the z of the default normal. The first vertex
// follows at byte 12, and the last coordinate ends at byte 48.
TEST(StlTriangleTest, RecordIsFiftyLittleEndianBytes)
{
    StlTriangle triangle;
    triangle.vertices = { { { 1.0f, 2.0f, 3.0f }, { 4.0f, 5.0f, 6.0f }, { 7.0f, 8.0f, 9.0f } } };
    const auto bytes = triangle.toBytes();
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_EQ(readFloat(bytes.data() + 8), 1.0f);
    EXPECT_EQ(readFloat(bytes.data() + 12), 1.0f);
    EXPECT_EQ(readFloat(bytes.data() + 44), 9.0f);
    // 1.0f is 0x3F800000: little-endian, the low byte first.
    EXPECT_EQ(bytes[8], 0x00);
    // Byte 11 is the highest byte of the float at byte 8. A big-endian record would have 0x3F in
    // byte 8 instead.
    EXPECT_EQ(bytes[11], 0x3F);
    EXPECT_EQ(bytes[48], 0);
    EXPECT_EQ(bytes[49], 0);
}
