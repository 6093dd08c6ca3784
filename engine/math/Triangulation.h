#pragma once

// Ear-clipping triangulation of simple polygons, as used by the meshing of filled paths.

#include "math/Vector2.h"

#include <cstdint>

// The largest polygon whose vertex positions fit the 16-bit indices.
inline constexpr int kMaxTriangulationPoints = 65536;

// Signed area: positive for counter-clockwise order when y points up; 0 for count <= 0.
float polygonArea(const Vector2 *points, int count);

// True when p lies inside the triangle a, b, c (counter-clockwise); edges and corners count as inside.
bool insideTriangle(const Vector2 &a, const Vector2 &b, const Vector2 &c, const Vector2 &p);

// Whether the corner at position v of the working order (between positions u and w) can be cut
// off: convex, not degenerate, and with no other of the first n vertices of order inside it.
bool isEar(const Vector2 *points, int u, int v, int w, int n, const int *order);

// Cuts the polygon (closing edge implied) into count - 2 triangles, writing their vertex positions
// to indices (room for 3 (count - 2) entries) and the number written to indexCount. Every triangle
// winds counter-clockwise whatever the input's winding. Returns false for fewer than 3 points, more
// than kMaxTriangulationPoints points (nothing written), or a polygon that cannot be cut
// (self-intersecting, or with repeated or collinear points where no ear remains); the triangles
// found until then stay, counted by indexCount.
bool triangulatePolygon(const Vector2 *points, int count, std::uint16_t *indices, std::uint32_t &indexCount);
