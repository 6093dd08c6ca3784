/*
 * Tests ear-clipping triangulation from its building blocks up to whole polygons. The area,
 * point-in-triangle and ear predicates are checked first on small shapes with known answers. Whole
 * polygons then go through a local wrapper that supplies the output buffer, checks its bounds and
 * returns the written indices. Small cases pin the exact index order, while a larger comb is
 * judged by winding and total area.
 */
#include "math/Triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Indices are cut to the reported count. They can be non-empty even when ok is false, because
// triangles found before a failure are kept.
struct Result
{
    bool ok;
    std::vector<std::uint16_t> indices;
};

Result triangulate(const std::vector<Vector2> &points)
{
    // Room for the full result plus a guard band that must stay untouched.
    const std::size_t room = points.size() >= 3 ? 3 * (points.size() - 2) : 0;
    // A polygon of n points gives n - 2 triangles: a square needs 6 entries and gets a buffer of
    // 14. Below three points the room is 0, since the unsigned subtraction would wrap.
    std::vector<std::uint16_t> indices(room + 8, 0xBEEF);
    // A start value larger than the room in these tests, so a call that never sets the count fails
    // the check below.
    std::uint32_t count = 12345;
    const bool ok = triangulatePolygon(points.data(), int(points.size()), indices.data(), count);
    for (std::size_t i = room; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], 0xBEEF) << "written past the end at " << i;
    EXPECT_LE(count, room);
    indices.resize(count);
    return { ok, indices };
}

// Half the cross product of two edges, positive for counter-clockwise corners: (0, 0), (1, 0), (0,
// 1) gives 0.5.
float signedArea(const Vector2 &a, const Vector2 &b, const Vector2 &c)
{
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

TEST(Triangulation, PolygonArea)
{
    const std::vector<Vector2> ccw = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    const std::vector<Vector2> cw = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
    EXPECT_EQ(polygonArea(ccw.data(), 4), 1.0f);
    EXPECT_EQ(polygonArea(cw.data(), 4), -1.0f);
    EXPECT_EQ(polygonArea(ccw.data(), 0), 0.0f);
    EXPECT_EQ(polygonArea(ccw.data(), -3), 0.0f);
    // A 2 by 2 square with a notch of area 1 cut from its top, hence 4 - 1 = 3.
    const std::vector<Vector2> pentagon = { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 1, 1 }, { 0, 2 } };
    EXPECT_EQ(polygonArea(pentagon.data(), 5), 3.0f);
}

TEST(Triangulation, InsideTriangleCountsEdgesAndCorners)
{
    const Vector2 a(0, 0);
    const Vector2 b(4, 0);
    const Vector2 c(0, 4);
    struct Case
    {
        const char *name;
        Vector2 p;
        bool inside;
    };
    // The hypotenuse is the line x + y = 4, so (2, 2) lies on it and (3, 3) is beyond. The point
    // (-1, 0) is on the line through a and b but outside the edge, so passing that one edge test
    // is not enough.
    const Case cases[] = {
        { "interior", { 1, 1 }, true },
        { "on an edge", { 2, 0 }, true },
        { "on the hypotenuse", { 2, 2 }, true },
        { "a corner", { 4, 0 }, true },
        { "outside", { 3, 3 }, false },
        { "behind a corner", { -1, 0 }, false },
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(insideTriangle(a, b, c, cs.p), cs.inside);
    }
}

TEST(Triangulation, IsEar)
{
    const std::vector<Vector2> pentagon = { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 1, 1 }, { 0, 2 } };
    // The corner arguments are positions in this list, which in turn holds indices into the
    // points. Here both are the same.
    const int order[] = { 0, 1, 2, 3, 4 };
    // The corner at (2, 2), between (2, 0) and (1, 1), is convex and empty.
    EXPECT_TRUE(isEar(pentagon.data(), 1, 2, 3, 5, order));
    // The corner at (2, 0) is convex, but (1, 1) lies on the edge from (0, 0) to (2, 2).
    EXPECT_FALSE(isEar(pentagon.data(), 0, 1, 2, 5, order));
    // The corner at (1, 1) is reflex.
    EXPECT_FALSE(isEar(pentagon.data(), 2, 3, 4, 5, order));
    // The corner at (0, 0) is convex, but (1, 1) lies on the far edge of its triangle.
    EXPECT_FALSE(isEar(pentagon.data(), 4, 0, 1, 5, order));

    // A corner whose doubled area is below 1e-10 counts as collinear.
    const std::vector<Vector2> sliver = { { 0, 0 }, { 1, 0 }, { 2, 1e-11f } };
    const int sliverOrder[] = { 0, 1, 2 };
    EXPECT_FALSE(isEar(sliver.data(), 0, 1, 2, 3, sliverOrder));
    // Doubled area 1e-6, well above the threshold, so a very flat corner still counts as an ear.
    const std::vector<Vector2> thin = { { 0, 0 }, { 1, 0 }, { 2, 1e-6f } };
    EXPECT_TRUE(isEar(thin.data(), 0, 1, 2, 3, sliverOrder));
}

// Pins the exact triangles and their order. Both windings of the input give counter-clockwise
// output: the clockwise triangle comes back as 0, 2, 1. The bow-tie yields one triangle, after
// which the remaining points 3, 1, 0 wind clockwise. With the repeated point, the copy of (1, 0)
// sits on a corner of each remaining candidate that has any area, and corners count as inside, so
// no further ear is found.
TEST(Triangulation, Examples)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        bool ok;
        std::vector<std::uint16_t> indices;
    };
    const Case cases[] = {
        { "counter-clockwise triangle", { { 0, 0 }, { 1, 0 }, { 0, 1 } }, true, { 2, 0, 1 } },
        { "clockwise triangle", { { 0, 0 }, { 0, 1 }, { 1, 0 } }, true, { 0, 2, 1 } },
        { "counter-clockwise square", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, true, { 3, 0, 1, 1, 2, 3 } },
        { "clockwise square", { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } }, true, { 0, 3, 2, 2, 1, 0 } },
        { "concave pentagon", { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 1, 1 }, { 0, 2 } }, true,
            { 1, 2, 3, 3, 4, 0, 0, 1, 3 } },
        { "three collinear points", { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false, {} },
        { "two points", { { 0, 0 }, { 1, 0 } }, false, {} },
        { "no points", {}, false, {} },
        { "self-intersecting bow-tie", { { 0, 0 }, { 2, 2 }, { 2, 0 }, { 0, 2 } }, false, { 3, 2, 1 } },
        { "repeated point", { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, false, { 3, 4, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = triangulate(c.points);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.indices, c.indices);
    }
}

TEST(Triangulation, TrianglesWindCounterClockwiseAndCoverThePolygon)
{
    // A comb of five teeth: many reflex corners, so that finding all 20 ears takes more attempts than
    // twice the point count. The attempt budget must be renewed after every ear.
    std::vector<Vector2> comb = { { 0, 0 }, { 10, 0 } };
    for (int tooth = 5; tooth >= 1; --tooth) {
        const float x = 2.0f * float(tooth);
        comb.insert(comb.end(), { { x, 4 }, { x - 1, 4 }, { x - 1, 1 } });
        // The last tooth skips this point, and its notch runs straight up to (0, 4). The total is
        // 2 + 5 * 3 + 4 + 1 = 22 points.
        if (tooth > 1)
            comb.push_back({ x - 2, 1 });
    }
    comb.push_back({ 0, 4 });
    ASSERT_EQ(comb.size(), 22u);
    for (bool reversed : { false, true }) {
        SCOPED_TRACE(reversed ? "clockwise" : "counter-clockwise");
        std::vector<Vector2> points = comb;
        if (reversed)
            std::reverse(points.begin(), points.end());
        const Result r = triangulate(points);
        // Must hold before the loop below, which reads the indices in threes.
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.indices.size(), 3 * (points.size() - 2));
        float total = 0.0f;
        for (std::size_t t = 0; t < r.indices.size(); t += 3) {
            const float area = signedArea(points[r.indices[t]], points[r.indices[t + 1]], points[r.indices[t + 2]]);
            EXPECT_GT(area, 0.0f);
            total += area;
        }
        // Since each triangle has positive area, overlaps would make the sum too large and gaps
        // too small. The expected area is 10 for the base, 15 for the teeth and 1.5 for the
        // slanted end, 26.5 in all. The polygon's own area is negative when reversed, hence the
        // abs.
        EXPECT_FLOAT_EQ(total, std::abs(polygonArea(points.data(), int(points.size()))));
    }
}

TEST(Triangulation, RefusesPolygonsBeyondSixteenBitIndices)
{
    // A convex polygon (points on a circle) one vertex too large for 16-bit positions.
    const int count = kMaxTriangulationPoints + 1;
    std::vector<Vector2> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float a = 6.2831855f * float(i) / float(count);
        points[static_cast<std::size_t>(i)] = Vector2(std::cos(a), std::sin(a));
    }
    // Sized for the full result even though nothing should be written, so that a call which
    // wrongly proceeds fails the checks instead of overrunning the buffer.
    std::vector<std::uint16_t> indices(3 * std::size_t(count - 2), 0xBEEF);
    // Nonzero, to show that a refusal resets the count.
    std::uint32_t written = 99;
    EXPECT_FALSE(triangulatePolygon(points.data(), count, indices.data(), written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(indices.front(), 0xBEEF);
}

} // namespace
