/*
 * Checks the box type that stores a centre, half extents and a valid flag. The corners, centre
 * minus and plus offset, are what uniting, intersecting and conversion to a rectangle come down
 * to. The flag matters when uniting but is ignored by intersects and toRect, so callers have to
 * check it themselves.
 */
#include "MathPrinters.h"

#include "math/BoundingBox.h"

#include <QRectF>

#include <gtest/gtest.h>

namespace {

// Takes the centre and the half extents: box(10, 4, 1, 2) covers x from 9 to 11 and y from 2 to 6.
BoundingBox box(float cx, float cy, float hx, float hy, bool valid = true)
{
    return BoundingBox { valid, Vector2(cx, cy), Vector2(hx, hy) };
}

// Compares exactly, with no tolerance; the expected values, such as 2.5 and 3.5, are exact in a
// float.
bool sameBox(const BoundingBox &a, const BoundingBox &b)
{
    return a.valid == b.valid && a.center.x == b.center.x && a.center.y == b.center.y && a.offset.x == b.offset.x
        && a.offset.y == b.offset.y;
}

TEST(BoundingBox, DefaultIsInvalidAtOrigin)
{
    const BoundingBox b;
    EXPECT_FALSE(b.valid);
    EXPECT_EQ(b.center.x, 0.0f);
    EXPECT_EQ(b.offset.y, 0.0f);
}

// An invalid box adds nothing, and an invalid receiver takes over the other box whole. Two valid
// boxes give the box round all their corners: x from -1 to 1 joined with 9 to 11 is -1 to 11,
// hence centre 5 and offset 6.
TEST(BoundingBox, Unite)
{
    struct Case
    {
        const char *name;
        BoundingBox into;
        BoundingBox other;
        BoundingBox expected;
    };
    const Case cases[] = {
        { "invalid other leaves the box", box(1, 2, 3, 4), box(100, 100, 1, 1, false), box(1, 2, 3, 4) },
        { "into an invalid box copies the other", box(50, 50, 50, 50, false), box(1, 2, 3, 4), box(1, 2, 3, 4) },
        { "both invalid stays invalid", box(5, 5, 1, 1, false), box(1, 2, 3, 4, false), box(5, 5, 1, 1, false) },
        { "disjoint boxes", box(0, 0, 1, 1), box(10, 4, 1, 2), box(5, 2.5f, 6, 3.5f) },
        { "contained box changes nothing", box(0, 0, 10, 10), box(1, 1, 1, 1), box(0, 0, 10, 10) },
        { "overlapping boxes", box(0, 0, 2, 2), box(2, 0, 2, 1), box(1, 0, 3, 2) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoundingBox b = c.into;
        b.unite(c.other);
        EXPECT_TRUE(sameBox(b, c.expected)) << ::testing::PrintToString(b);
    }
}

TEST(BoundingBox, UniteIntoInvalidRecomputesFromCorners)
{
    // An offset not built from corners (negative) is carried as it is.
    BoundingBox b;
    b.unite(box(0, 0, -1, 2));
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.offset.x, -1.0f);
    // A later union covers both sets of corners.
    b.unite(box(0, 0, 1, 1));
    // The negative offset put the corners at 1 and -1 in reverse order; joined with -1 to 1, they
    // give an offset of 1.
    EXPECT_EQ(b.offset.x, 1.0f);
    EXPECT_EQ(b.offset.y, 2.0f);
}

// Boxes that merely touch do intersect: centres 2 apart with half extents 1 and 1 count, 2.5 apart
// do not. Both directions are tried because the answer must not depend on the order.
TEST(BoundingBox, Intersects)
{
    struct Case
    {
        const char *name;
        BoundingBox a;
        BoundingBox b;
        bool expected;
    };
    const Case cases[] = {
        { "overlapping", box(0, 0, 2, 2), box(3, 3, 2, 2), true },
        { "sharing an edge", box(0, 0, 1, 1), box(2, 0, 1, 1), true },
        { "sharing a corner", box(0, 0, 1, 1), box(2, 2, 1, 1), true },
        { "separated along x", box(0, 0, 1, 1), box(2.5f, 0, 1, 1), false },
        { "separated along y", box(0, 0, 1, 1), box(0, -3, 1, 1), false },
        { "contained", box(0, 0, 10, 10), box(1, 1, 1, 1), true },
        { "valid flags are not consulted", box(0, 0, 1, 1, false), box(0, 0, 1, 1, false), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.intersects(c.b), c.expected);
        EXPECT_EQ(c.b.intersects(c.a), c.expected);
    }
}

TEST(BoundingBox, ToRect)
{
    EXPECT_EQ(box(10, 20, 3, 4).toRect(), QRectF(7, 16, 6, 8));
    // The valid flag is not consulted.
    EXPECT_EQ(box(10, 20, 3, 4, false).toRect(), QRectF(7, 16, 6, 8));

    // Corners are float values; the rectangle's far edge is exactly the float far corner.
    const BoundingBox b = box(0.1f, 0.3f, 0.7f, 0.9f);
    const QRectF r = b.toRect();
    EXPECT_EQ(r.x(), double(0.1f - 0.7f));
    EXPECT_EQ(r.y(), double(0.3f - 0.9f));
    // Each corner is rounded to float before it is widened and subtracted, so the width may differ
    // slightly from twice the offset.
    EXPECT_EQ(r.width(), double(0.1f + 0.7f) - double(0.1f - 0.7f));
    EXPECT_EQ(r.height(), double(0.3f + 0.9f) - double(0.3f - 0.9f));
}

TEST(BoundingBox, MaxHalfExtent)
{
    EXPECT_EQ(box(0, 0, 3, 7).maxHalfExtent(), 7.0f);
    EXPECT_EQ(box(0, 0, 8, 7).maxHalfExtent(), 8.0f);
    const BoundingBox3D b3 { true, Vector3(), Vector3(1.0f, 5.0f, 2.0f) };
    EXPECT_EQ(b3.maxHalfExtent(), 5.0f);
    // Only z differs from the box before, which shows that the third axis is counted.
    const BoundingBox3D deep { true, Vector3(), Vector3(1.0f, 5.0f, 9.0f) };
    EXPECT_EQ(deep.maxHalfExtent(), 9.0f);
}

} // namespace
