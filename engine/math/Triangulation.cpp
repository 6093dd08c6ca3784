/*
 * Splits a simple polygon into triangles by repeatedly cutting off an ear, a convex corner with no
 * other vertex inside. triangulatePolygon() uses the sign of polygonArea() to build a
 * counter-clockwise list of vertex positions, then walks round it, asking isEar() about each
 * corner and removing the tip of every ear found. The points themselves are never changed or
 * reordered.
 */
#include "math/Triangulation.h"

#include <vector>

namespace {

float cross(const Vector2 &u, const Vector2 &v)
{
    return u.x * v.y - u.y * v.x;
}

} // namespace

float polygonArea(const Vector2 *points, int count)
{
    if (count <= 0)
        return 0.0f;
    float sum = 0.0f;
    // Starting from the last point brings in the closing edge. The unit square sums to 2, giving
    // area 1.
    int previous = count - 1;
    for (int i = 0; i < count; ++i) {
        sum += points[previous].x * points[i].y - points[i].x * points[previous].y;
        previous = i;
    }
    return sum * 0.5f;
}

bool insideTriangle(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &p)
{
    // Inside means on the left of, or on, all three edges, which holds just for counter-clockwise
    // corners.
    return cross(c - b, p - b) >= 0.0f && cross(a - c, p - c) >= 0.0f && cross(b - a, p - a) >= 0.0f;
}

bool isEar(const Vector2 *points, int u, int v, int w, int n, const int *order)
{
    const Vector2 &a = points[order[u]];
    const Vector2 &b = points[order[v]];
    const Vector2 &c = points[order[w]];
    // Reflex, collinear or nearly so.
    if (cross(b - a, c - a) < 1e-10f)
        return false;
    // n must be the current length of the working order, as cut vertices no longer count. A vertex
    // at the same place as a corner also blocks the ear.
    for (int p = 0; p < n; ++p) {
        if (p == u || p == v || p == w)
            continue;
        if (insideTriangle(a, b, c, points[order[p]]))
            return false;
    }
    return true;
}

bool triangulatePolygon(const Vector2 *points, int count, std::uint16_t *indices, std::uint32_t &indexCount)
{
    indexCount = 0;
    // Positions beyond 65535 do not fit the 16-bit indices: refuse rather than emit wrapped ones.
    if (count < 3 || count > kMaxTriangulationPoints)
        return false;

    // Work in counter-clockwise order so every emitted triangle has positive area.
    std::vector<int> order(static_cast<std::size_t>(count));
    const bool counterClockwise = polygonArea(points, count) > 0.0f;
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = counterClockwise ? i : count - 1 - i;

    int nv = count;
    // Allows two rounds of the remaining corners without a cut; each cut renews it.
    int guard = 2 * nv;
    // Starting at the last position makes position 0 the first tip tested. A convex square 0, 1,
    // 2, 3 yields 3, 0, 1 and then 1, 2, 3.
    int v = nv - 1;
    while (nv > 2) {
        // No ear found in a full round: self-intersecting, or repeated or collinear points.
        if (guard <= 0)
            return false;
        --guard;

        int u = v;
        if (u >= nv)
            u = 0;
        v = u + 1;
        if (v >= nv)
            v = 0;
        int w = v + 1;
        if (w >= nv)
            w = 0;

        if (isEar(points, u, v, w, nv, order.data())) {
            indices[indexCount] = static_cast<std::uint16_t>(order[static_cast<std::size_t>(u)]);
            indices[indexCount + 1] = static_cast<std::uint16_t>(order[static_cast<std::size_t>(v)]);
            indices[indexCount + 2] = static_cast<std::uint16_t>(order[static_cast<std::size_t>(w)]);
            indexCount += 3;
            // The old w slides into position v and becomes the next u, so the next tip tested is
            // the vertex after it.
            order.erase(order.begin() + v);
            --nv;
            guard = 2 * nv;
        }
    }
    return true;
}
