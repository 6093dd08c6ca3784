/*
 * Pins down how Path edits, measures, resamples, trims, closes and archives its points. The change
 * counter ties these together: edits bump it, and the cached bounding box stays in use until it
 * moves. Operations that hand back a new path start its counter at 0, while the in-place forms add
 * one step to the existing counter. The archive tests run through both JSON and portable binary,
 * and damaged input must leave the target path as it was.
 */
#include "strokes/Path.h"

#include "serialization/VelloxArchives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LibVellox::Path;
using PathV = Path<Vector2>;
using Points = std::vector<Vector2>;

// Building goes through addPoint and setClosed, so the finished path may already have a counter
// above 0. Tests therefore compare the counter before and after an edit, not against a fixed
// number.
PathV makePath(const Points &points, bool closed = false)
{
    PathV path;
    for (const Vector2 &p : points)
        path.addPoint(p);
    path.setClosed(closed);
    return path;
}

std::string describe(const Points &points)
{
    std::ostringstream out;
    out << "{";
    for (const Vector2 &p : points)
        out << " (" << p.x << ", " << p.y << ")";
    out << " }";
    return out.str();
}

// Exact comparison: the expected values are chosen to be representable results.
::testing::AssertionResult hasPoints(const PathV &path, const Points &expected)
{
    const Points actual(path.begin(), path.end());
    // The size is compared first and the loop stops once same is false, so a shorter expected list
    // is never read past its end.
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i)
        same = actual[i].x == expected[i].x && actual[i].y == expected[i].y;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "points " << describe(actual) << ", expected " << describe(expected);
}

::testing::AssertionResult nearPoint(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-5f)
{
    // The tolerance holds for x and y separately, not for the distance between the points.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not near (" << expected.x
                                         << ", " << expected.y << ")";
}

// ---- Editing and the change counter ---------------------------------------------------------------

class PathEditing : public ::testing::Test
{
protected:
    // Three points with different x values, so that a wrong index in an edit changes the result
    // visibly.
    PathV path = makePath({ { 0, 0 }, { 1, 0 }, { 2, 0 } });
};

// Runs each edit on its own copy and checks points, closed flag and bumps together. The rule is
// one bump per call however many points change, and none where nothing changes, with exceptions
// worth knowing: erasing zero points still bumps, while eachPoint and operator+ change points
// without a bump, so a caller of those has to call markDirty.
TEST_F(PathEditing, OperationsBumpTheCounterOnlyWhenTheyShould)
{
    struct Case
    {
        const char *name;
        std::function<void(PathV &)> edit;
        // The exact number of steps the counter must take, not just whether it moved.
        std::uint32_t bumps;
        Points points;
        bool closed;
    };
    const Case cases[] = {
        { "addPoint",
            [](PathV &p) {
                p.addPoint({ 3, 1 });
            },
            1, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 } }, false },
        { "insertPoint at the front",
            [](PathV &p) {
                p.insertPoint(0, { -1, 0 });
            },
            1, { { -1, 0 }, { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "insertPoint at the size",
            [](PathV &p) {
                // An index equal to the size is allowed and appends.
                p.insertPoint(3, { 5, 5 });
            },
            1, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 5, 5 } }, false },
        { "setPoint to a new value",
            [](PathV &p) {
                p.setPoint(1, { 1, 4 });
            },
            1, { { 0, 0 }, { 1, 4 }, { 2, 0 } }, false },
        { "setPoint almost equal",
            [](PathV &p) {
                // A value that is almost equal is dropped altogether: the point keeps its old x of
                // exactly 1, and readers of the counter have nothing to redo.
                p.setPoint(1, { 1.000001f, 0 });
            },
            0, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "movePoint",
            [](PathV &p) {
                // The argument is a shift and not a target: (2, 0) moved by (0.5, -1) becomes
                // (2.5, -1).
                p.movePoint(2, { 0.5f, -1 });
            },
            1, { { 0, 0 }, { 1, 0 }, { 2.5f, -1 } }, false },
        { "movePoint by zero",
            [](PathV &p) {
                // A shift of zero counts as no change, just as setPoint with an equal value does.
                p.movePoint(2, { 0, 0 });
            },
            0, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "erasePoint", [](PathV &p) { p.erasePoint(0); }, 1, { { 1, 0 }, { 2, 0 } }, false },
        { "erasePoints", [](PathV &p) { p.erasePoints(1, 2); }, 1, { { 0, 0 } }, false },
        { "erasePoints of none", [](PathV &p) { p.erasePoints(1, 0); }, 1, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "clearPoints", [](PathV &p) { p.clearPoints(); }, 1, {}, false },
        { "clearPoints twice", [](PathV &p) { p.clearPoints(), p.clearPoints(); }, 1, {}, false },
        { "setClosed", [](PathV &p) { p.setClosed(true); }, 1, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, true },
        { "setClosed unchanged", [](PathV &p) { p.setClosed(false); }, 0, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "markDirty", [](PathV &p) { p.markDirty(); }, 1, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "importPoints",
            [](PathV &p) {
                // Importing takes over the closed flag along with the points, and both changes
                // share one bump.
                p.importPoints(makePath({ { 7, 7 } }, true));
            },
            1, { { 7, 7 } }, true },
        { "importPoints of itself", [](PathV &p) { p.importPoints(p); }, 1, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "assignment",
            [](PathV &p) {
                // Assignment moves the target's own counter on by one. If it took over the
                // source's counter, the value could match one that a reader had already seen, and
                // old cached data would look current.
                p = makePath({ { 4, 4 }, { 5, 5 } }, true);
            },
            1, { { 4, 4 }, { 5, 5 } }, true },
        { "assignment to itself",
            [](PathV &p) {
                PathV &same = p; // through a reference, as an aliased assignment reaches it
                // The points must survive being assigned from themselves, so the target cannot be
                // emptied before the source is read. The bump comes all the same.
                p = same;
            },
            1, { { 0, 0 }, { 1, 0 }, { 2, 0 } }, false },
        { "eachPoint", [](PathV &p) { p.eachPoint([](Vector2 &v) { v.y += 1; }); }, 0, { { 0, 1 }, { 1, 1 }, { 2, 1 } },
            false },
        { "operator+", [](PathV &p) { p + Vector2(1, 2); }, 0, { { 1, 2 }, { 2, 2 }, { 3, 2 } }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathV p = path;
        // The copy starts at 0, so this lifts the counter to 1. An edit that reset it to 0 would
        // then show as a difference of 4294967295 in unsigned arithmetic and not pass for zero
        // bumps.
        p.markDirty();
        const std::uint32_t before = p.changeState();
        c.edit(p);
        EXPECT_EQ(p.changeState() - before, c.bumps);
        EXPECT_TRUE(hasPoints(p, c.points));
        EXPECT_EQ(p.isClosed(), c.closed);
    }
}

TEST_F(PathEditing, CopyStartsItsOwnCounter)
{
    path.setClosed(true);
    // Makes sure that the source has moved its counter, as otherwise a 0 in the copy would prove
    // nothing.
    ASSERT_GT(path.changeState(), 0u);
    const PathV copy(path);
    EXPECT_EQ(copy.changeState(), 0u);
    EXPECT_TRUE(copy.isClosed());
    EXPECT_TRUE(hasPoints(copy, { { 0, 0 }, { 1, 0 }, { 2, 0 } }));
}

TEST_F(PathEditing, Accessors)
{
    EXPECT_EQ(path.size(), 3u);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(PathV().isEmpty());
    EXPECT_EQ(path.firstPoint().x, 0.0f);
    EXPECT_EQ(path.lastPoint().x, 2.0f);
    EXPECT_EQ(path[1].x, 1.0f);

    // raw_array hands the points out as x, y pairs, and writes through it reach the points.
    const float expected[] = { 0, 0, 1, 0, 2, 0 };
    // Comparing six floats in one go relies on the points lying next to each other as two floats
    // each, with no padding.
    EXPECT_EQ(std::memcmp(path.raw_array(), expected, sizeof expected), 0);
    // Float 3 is the y of point 1, since point i has its x at 2 * i and its y at 2 * i + 1.
    path.raw_array()[3] = 9;
    EXPECT_EQ(path[1].y, 9.0f);
}

// Calling an empty std::function throws std::bad_function_call. With no points the visitor is not
// called, so the same argument passes unnoticed.
TEST_F(PathEditing, EmptyVisitorThrowsOnlyWhenThereArePoints)
{
    EXPECT_THROW(path.eachPoint({}), std::bad_function_call);
    PathV empty;
    EXPECT_NO_THROW(empty.eachPoint({}));
}

// Equality forgives a difference of 0.000001 but not one of 0.0001. The closed flag and the number
// of points have to match exactly.
TEST(PathEquality, ComparesPointsAlmostEqualAndTheClosedFlag)
{
    struct Case
    {
        const char *name;
        PathV other;
        bool equal;
    };
    const PathV path = makePath({ { 1, 1 }, { 2, 3 } });
    const Case cases[] = {
        { "same", makePath({ { 1, 1 }, { 2, 3 } }), true },
        { "rounding noise", makePath({ { 1.000001f, 1 }, { 2, 3 } }), true },
        { "moved point", makePath({ { 1.0001f, 1 }, { 2, 3 } }), false },
        { "other closed flag", makePath({ { 1, 1 }, { 2, 3 } }, true), false },
        { "extra point", makePath({ { 1, 1 }, { 2, 3 }, { 4, 4 } }), false },
        { "empty", PathV(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path == c.other, c.equal);
        // Checked next to ==, so that the two operators cannot drift apart.
        EXPECT_EQ(path != c.other, !c.equal);
    }
}

// ---- Bounding box ---------------------------------------------------------------------------------

TEST(PathBox, CoversThePoints)
{
    struct Case
    {
        const char *name;
        Points points;
        Vector2 center;
        Vector2 offset;
    };
    // The offset is half the extent. In the last case x runs from -1 to 3 and y from -2 to 4,
    // giving centre (1, 1) and offset (2, 3). An empty path still gives a valid box, but with a
    // hugely negative offset, so a reader has to look at the offset to tell that there is nothing
    // inside.
    const Case cases[] = {
        { "empty", {}, { 0, 0 }, { -1e37f, -1e37f } },
        { "single point", { { 2, 3 } }, { 2, 3 }, { 0, 0 } },
        { "several", { { -1, 4 }, { 3, 2 }, { 1, -2 } }, { 1, 1 }, { 2, 3 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox box = makePath(c.points).aabb();
        EXPECT_TRUE(box.valid);
        EXPECT_EQ(box.center.x, c.center.x);
        EXPECT_EQ(box.center.y, c.center.y);
        EXPECT_EQ(box.offset.x, c.offset.x);
        EXPECT_EQ(box.offset.y, c.offset.y);
    }
}

TEST(PathBox, IsCachedUntilTheCounterMoves)
{
    PathV path = makePath({ { 0, 0 }, { 2, 2 } });
    // This first call also fills the cache that the next steps depend on.
    EXPECT_EQ(path.aabb().center.x, 1.0f);

    // Writes that do not bump the counter leave the cached box in place...
    path.eachPoint([](Vector2 &p) { p.x += 10; });
    EXPECT_EQ(path.aabb().center.x, 1.0f);
    // ...until something bumps it.
    path.markDirty();
    // With the shift of 10 the points now have x 10 and 12, and so the centre 11.
    EXPECT_EQ(path.aabb().center.x, 11.0f);

    // addPoint bumps the counter by itself, so no markDirty is needed. The x values now reach from
    // 10 to 20, half of which is 5.
    path.addPoint({ 20, 2 });
    EXPECT_EQ(path.aabb().offset.x, 5.0f);
}

// ---- Catmull-Rom resampling -----------------------------------------------------------------------

TEST(PathSmoothing, BudgetIsSpreadOverThePoints)
{
    // Four points make three segments when open and four when closed, which is the only difference
    // between the 76 and the 100 points expected for the same total.
    const Points square = { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
    struct Case
    {
        const char *name;
        Points points;
        bool closed;
        std::uint32_t total;
        std::uint32_t size; // 0: unchanged
    };
    // Steps per segment are the total divided by the number of points, rounded down and limited to
    // 32. An open path ends up with (n - 1) * steps + 1 points, a closed one with n * steps. So
    // 1000 / 4 = 250 is cut to 32 and gives 97 points, while 5 / 3 = 1 is too few and leaves the
    // path alone, as do fewer than three points.
    const Case cases[] = {
        { "total 100 over 4 open points: 25 steps", square, false, 100, 3 * 25 + 1 },
        { "total 1000: limited to 32 steps", square, false, 1000, 3 * 32 + 1 },
        { "closed: one more segment, no end point", square, true, 100, 4 * 25 },
        { "8 over 4 points: 2 steps", square, false, 8, 3 * 2 + 1 },
        { "5 over 3 points is under 2 steps", { { 0, 0 }, { 1, 0 }, { 2, 1 } }, false, 5, 0 },
        { "two points", { { 0, 0 }, { 1, 0 } }, false, 100, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathV path = makePath(c.points, c.closed);
        const std::uint32_t before = path.changeState();
        path.SmoothCMR(c.total);
        if (c.size == 0) {
            // A path that is left alone must not bump either, or each useless call would make
            // readers rebuild their data.
            EXPECT_EQ(path.changeState(), before);
            EXPECT_TRUE(hasPoints(path, c.points));
        } else {
            // Replacing all the points counts as one edit, although the path has gone from 4
            // points to as many as 100.
            EXPECT_EQ(path.changeState(), before + 1);
            EXPECT_EQ(path.size(), c.size);
        }
        EXPECT_EQ(path.isClosed(), c.closed);
    }
}

// The static form takes the steps per segment directly, not a total for the whole path, and
// returns a new path. It has the same limit of 32: three open points at 100 steps give 2 * 32 + 1
// = 65 points.
TEST(PathSmoothing, CurvePassesThroughTheSourcePoints)
{
    struct Case
    {
        const char *name;
        Points points;
        bool closed;
        int steps;
        std::uint32_t size;
    };
    const Case cases[] = {
        { "closed triangle, 4 steps", { { 0, 0 }, { 10, 0 }, { 5, 8 } }, true, 4, 12 },
        { "open zigzag, 5 steps", { { 0, 0 }, { 3, 4 }, { 6, -1 }, { 9, 2 } }, false, 5, 16 },
        { "steps above the limit", { { 0, 0 }, { 3, 4 }, { 6, -1 } }, false, 100, 2 * 32 + 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PathV source = makePath(c.points, c.closed);
        const PathV smoothed = PathV::SmoothCMR(source, c.steps);
        ASSERT_EQ(smoothed.size(), c.size);
        EXPECT_EQ(smoothed.isClosed(), c.closed);
        // The result is a path of its own, so its counter starts at 0 whatever the source's
        // counter was.
        EXPECT_EQ(smoothed.changeState(), 0u);
        const int steps = std::min(c.steps, 32);
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            SCOPED_TRACE(i);
            // Each segment starts with its source point, so point i lands at index i * steps: with
            // 4 steps, point 2 of the triangle is at index 8. The comparison is exact because at t
            // = 0 the other terms of the curve vanish.
            EXPECT_EQ(smoothed[std::uint32_t(i * steps)].x, c.points[i].x);
            EXPECT_EQ(smoothed[std::uint32_t(i * steps)].y, c.points[i].y);
        }
    }
}

TEST(PathSmoothing, ValuesBetweenThePoints)
{
    // Evenly spaced points on a line: interior segments stay linear, the end segments, whose outer
    // control point repeats the end point, ease in and out.
    // Segment 0 (P0 = P1 = 0, P2 = 1, P3 = 2) at t = 0.5: 0.5 * (1 * 0.5 + 2 * 0.25 - 1 * 0.125) = 0.4375.
    const PathV smoothed = PathV::SmoothCMR(makePath({ { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }), 2);
    // The values are sums of eighths and sixteenths, which floats hold exactly. The last segment
    // mirrors the first: 3 - 0.4375 = 2.5625.
    EXPECT_TRUE(
        hasPoints(smoothed, { { 0, 0 }, { 0.4375f, 0 }, { 1, 0 }, { 1.5f, 0 }, { 2, 0 }, { 2.5625f, 0 }, { 3, 0 } }));

    // The closed triangle halfway from (0, 0) to (10, 0), with P0 = P3 = (5, 8):
    // (0, 0) + 0.5 * ((5, -8) * 0.5 + (45, 8) * 0.25 + (-30, 0) * 0.125) = (5, -1).
    const PathV triangle = PathV::SmoothCMR(makePath({ { 0, 0 }, { 10, 0 }, { 5, 8 } }, true), 2);
    // Three segments of two steps, with no extra end point because the path is closed. Index 1 is
    // read below, so a wrong size must stop the test.
    ASSERT_EQ(triangle.size(), 6u);
    EXPECT_TRUE(nearPoint(triangle[1], { 5, -1 }));
}

// Unlike the in-place form, which leaves its path alone, the static one always has to return
// something: here the source points and closed flag, unchanged. Fewer than 2 steps, negative ones
// included, or fewer than 3 points lead to this.
TEST(PathSmoothing, TooLittleToSmoothGivesACopy)
{
    struct Case
    {
        const char *name;
        Points points;
        int steps;
    };
    const Case cases[] = {
        { "one step", { { 0, 0 }, { 1, 1 }, { 2, 0 } }, 1 },
        { "negative steps", { { 0, 0 }, { 1, 1 }, { 2, 0 } }, -3 },
        { "two points", { { 0, 0 }, { 1, 1 } }, 8 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathV source = makePath(c.points, true);
        // Gives the source a counter above 0, so that the 0 expected in the copy must come from a
        // fresh counter.
        source.markDirty();
        const PathV copy = PathV::SmoothCMR(source, c.steps);
        EXPECT_TRUE(hasPoints(copy, c.points));
        EXPECT_TRUE(copy.isClosed());
        EXPECT_EQ(copy.changeState(), 0u);
    }
}

// ---- Trimming -------------------------------------------------------------------------------------

TEST(PathTrimming, DropsPointsThatKeepTheDirection)
{
    struct Case
    {
        const char *name;
        Points points;
        float threshold;
        Points expected;
    };
    // The first two points are kept; a later one is dropped when the cosine of its turn, with the
    // sign ignored, reaches the threshold. In the fourth case, going from (1, 0) to (2, 1) is a 45
    // degree turn with cosine 0.707, below 0.8, so the point stays; (3, 2) keeps that direction,
    // with cosine 1, and goes. A repeated point has no direction and stays. Since the last point
    // gets no special treatment, a trimmed path can end earlier than its source.
    const Case cases[] = {
        { "straight continuation", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 } }, 0.99f,
            { { 0, 0 }, { 1, 0 }, { 2, 1 } } },
        { "reversal counts as collinear", { { 0, 0 }, { 2, 0 }, { 1, 0 }, { 1, 5 } }, 0.99f,
            { { 0, 0 }, { 2, 0 }, { 1, 5 } } },
        { "a point on the last kept one survives", { { 0, 0 }, { 1, 0 }, { 1, 0 } }, 0.5f,
            { { 0, 0 }, { 1, 0 }, { 1, 0 } } },
        { "a turn beyond the threshold survives", { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 2 } }, 0.8f,
            { { 0, 0 }, { 1, 0 }, { 2, 1 } } },
        { "the last point is not kept on its own account", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } }, 0.99f,
            { { 0, 0 }, { 1, 0 } } },
        { "one point", { { 4, 4 } }, 0.5f, { { 4, 4 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PathV trimmed = PathV::Trim(makePath(c.points, true), c.threshold);
        EXPECT_TRUE(hasPoints(trimmed, c.expected));
        // All the cases are passed in closed, so the flag has to be carried over from the source.
        EXPECT_TRUE(trimmed.isClosed());
        EXPECT_EQ(trimmed.changeState(), 0u);
    }
}

// The in-place form is one edit and so one bump.
TEST(PathTrimming, InPlaceFormLeavesShortPathsAlone)
{
    PathV path = makePath({ { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 } });
    std::uint32_t before = path.changeState();
    path.Trim(0.99f);
    EXPECT_TRUE(hasPoints(path, { { 0, 0 }, { 1, 0 }, { 2, 1 } }));
    EXPECT_EQ(path.changeState(), before + 1);

    PathV twoPoints = makePath({ { 0, 0 }, { 1, 0 } });
    before = twoPoints.changeState();
    // A threshold of 0 would count any turn as collinear, so only the check for fewer than three
    // points keeps this path and its counter as they were.
    twoPoints.Trim(0.0f);
    EXPECT_EQ(twoPoints.changeState(), before);
    EXPECT_EQ(twoPoints.size(), 2u);
}

// ---- Closing --------------------------------------------------------------------------------------

TEST(PathClosing, ClosesWhenTheEndCameBack)
{
    struct Case
    {
        const char *name;
        Points points;
        bool closed;
        Points expected;
    };
    // A path closes when it has at least three points and the last lies less than 1 from the
    // first: (0.5, 0.5) is 0.707 away and closes, (1, 0) is exactly 1 away and does not. The last
    // point is then removed, and further ones go while they are also near and more than three
    // remain. Hence six near points shrink to three, but three shrink to two, because the first
    // removal does not depend on that limit.
    const Case cases[] = {
        { "end near the start", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0.5f, 0.5f } }, true,
            { { 0, 0 }, { 10, 0 }, { 10, 10 } } },
        { "several trailing points near the start",
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0.5f, 0 }, { 0.2f, 0.1f } }, true,
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } },
        { "end exactly 1 away stays open", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 1, 0 } }, false,
            { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 1, 0 } } },
        { "two points", { { 0, 0 }, { 0.1f, 0 } }, false, { { 0, 0 }, { 0.1f, 0 } } },
        { "three points: only the last is removed", { { 0, 0 }, { 0.2f, 0 }, { 0.3f, 0 } }, true,
            { { 0, 0 }, { 0.2f, 0 } } },
        // Every point lies near the first: removal stops at three points instead of emptying the path.
        { "all points near the start", { { 0, 0 }, { 0.1f, 0 }, { 0.2f, 0 }, { 0.3f, 0 }, { 0.4f, 0 }, { 0.5f, 0 } },
            true, { { 0, 0 }, { 0.1f, 0 }, { 0.2f, 0 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathV path = makePath(c.points);
        path.ensurePathIsClosed();
        EXPECT_EQ(path.isClosed(), c.closed);
        EXPECT_TRUE(hasPoints(path, c.expected));
    }
}

// Closing changes the flag and the points, so readers that cached a mesh or box must see a new state.
TEST(PathClosing, CachedBoxFollowsTheClosing)
{
    PathV path = makePath({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { -0.5f, -0.5f } });
    // Fills the cache while the end point is still there: x runs from -0.5 to 10, so the centre is
    // 4.75. Without this call there would be no stale box to detect.
    ASSERT_EQ(path.aabb().center.x, 4.75f);
    const std::uint32_t state = path.changeState();
    path.ensurePathIsClosed();
    // Only a change is required, not a number of bumps, as closing alters both the flag and the
    // points.
    EXPECT_NE(path.changeState(), state);
    // With the end point gone, x and y both run from 0 to 10.
    EXPECT_EQ(path.aabb().center.x, 5.0f);
    EXPECT_EQ(path.aabb().offset.y, 5.0f);

    // The counterpart: the end is far from the start, so the call must not touch the counter and
    // cached data stays valid.
    PathV open = makePath({ { 0, 0 }, { 10, 0 }, { 10, 10 } });
    const std::uint32_t openState = open.changeState();
    open.ensurePathIsClosed();
    EXPECT_EQ(open.changeState(), openState);
    EXPECT_FALSE(open.isClosed());
}

// ---- Archives -------------------------------------------------------------------------------------

template<class OutputArchive> std::string saved(const PathV &path)
{
    std::ostringstream out;
    {
        // The archive needs a scope of its own: cereal's JSON output archive writes its closing
        // brace only when it is destroyed, so the text would be incomplete if it were read
        // earlier.
        OutputArchive archive(out);
        archive(cereal::make_nvp("path", path));
    }
    return out.str();
}

// Loads through runArchiveLoad, as the damaged data test below expects a cereal::Exception for
// whatever goes wrong in here, be it the stream, the format or a stored count.
template<class InputArchive> void loadInto(const std::string &data, PathV &path)
{
    LibVellox::runArchiveLoad([&] {
        std::istringstream in(data);
        InputArchive archive(in);
        archive(cereal::make_nvp("path", path));
    });
}

// Pairs the save and load functions of one format, so that a test can loop over the formats with
// the same checks.
struct ArchiveKind
{
    const char *name;
    std::function<std::string(const PathV &)> save;
    std::function<void(const std::string &, PathV &)> load;
};

const ArchiveKind archiveKinds[] = {
    { "JSON", saved<cereal::JSONOutputArchive>, loadInto<cereal::JSONInputArchive> },
    { "portable binary", saved<cereal::PortableBinaryOutputArchive>, loadInto<cereal::PortableBinaryInputArchive> },
};

TEST(PathArchive, RoundTripKeepsPointsAndClosedFlag)
{
    // 0.1f and 1.0f / 3.0f have no short decimal form, and 1e-30f and 3e30f lie far apart in size,
    // so JSON has to write enough digits for the exact comparison below to hold.
    const PathV paths[] = {
        PathV(),
        makePath({ { 0.1f, -2.5f } }),
        makePath({ { 0, 0 }, { 1e-30f, 3e30f }, { -7.25f, 1.0f / 3.0f } }, true),
    };
    for (const auto &kind : archiveKinds) {
        for (const PathV &path : paths) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << path.size() << " points");
            PathV loaded;
            kind.load(kind.save(path), loaded);
            EXPECT_TRUE(hasPoints(loaded, Points(path.begin(), path.end())));
            EXPECT_EQ(loaded.isClosed(), path.isClosed());
            // A path loaded into a new object counts from 0: loading does not show up as an edit,
            // and the saved data brings no counter along.
            EXPECT_EQ(loaded.changeState(), 0u);
        }
    }
}

// Saving works on a const path and writes the cached box as it stands, without bringing it up to
// date. The test passes a stale box through two rounds of saving and loading, then checks that a
// query ignores it.
TEST(PathArchive, BoxIsWrittenAsStoredAndRecomputedAfterLoading)
{
    for (const auto &kind : archiveKinds) {
        SCOPED_TRACE(kind.name);
        PathV path = makePath({ { 0, 0 }, { 4, 2 } });
        const BoundingBox box = path.aabb(); // centre (2, 1), offset (2, 1)
        path.addPoint({ 10, 10 }); // the stored box is now stale

        PathV loaded;
        kind.load(kind.save(path), loaded);
        // Saving the loaded path writes the box it read, still stale...
        PathV again;
        kind.load(kind.save(loaded), again);
        // Equal bytes mean that the stale box, centre (2, 1), came through both rounds, since the
        // points alone would give centre (5, 5).
        EXPECT_EQ(kind.save(again), kind.save(path));
        // ...while asking for it recomputes it from the points.
        const BoundingBox fresh = loaded.aabb();
        // Recomputed from (0, 0), (4, 2) and (10, 10), so both axes run from 0 to 10.
        EXPECT_EQ(fresh.center.x, 5.0f);
        EXPECT_EQ(fresh.offset.y, 5.0f);
        EXPECT_EQ(box.center.x, 2.0f);
    }
}

TEST(PathArchive, JsonForm)
{
    PathV path = makePath({ { 0.1f, 2 }, { 3, -4 } }, true);
    // Fills the cached box first, so that the archive holds a box which belongs to the points.
    path.aabb();
    const std::string json = saved<cereal::JSONOutputArchive>(path);

    const auto closed = json.find("\"Closed\": true");
    const auto box = json.find("\"AABB\": {");
    const auto points = json.find("\"Points\": [");
    // find returns npos, the largest size_t, when the text is absent, so the order checks below
    // mean something only once all three have been found.
    ASSERT_NE(closed, std::string::npos) << json;
    ASSERT_NE(box, std::string::npos) << json;
    ASSERT_NE(points, std::string::npos) << json;
    EXPECT_LT(closed, box);
    EXPECT_LT(box, points);
    EXPECT_NE(json.find("\"center\": {"), std::string::npos) << json;
    EXPECT_NE(json.find("\"offset\": {"), std::string::npos) << json;
    // The box's valid flag is not stored, and neither type writes a class version. Adding either
    // would change the format that existing files use.
    EXPECT_EQ(json.find("valid"), std::string::npos) << json;
    EXPECT_EQ(json.find("cereal_class_version"), std::string::npos) << json;
    // Floats are written in double precision.
    EXPECT_NE(json.find("\"x\": 0.10000000149011612"), std::string::npos) << json;
}

// Builds the expected bytes by hand, which fixes the layout: 1 byte prologue, 1 byte flag, 16
// bytes box, 8 bytes count, then 8 bytes per point, so 34 bytes for a single point.
TEST(PathArchive, PortableBinaryForm)
{
    PathV path = makePath({ { 1.5f, -2 } }, true);
    path.aabb(); // centre (1.5, -2), offset (0, 0)

    std::string expected;
    // Adds the value's bytes in host order, so the explicit types matter: a plain 1 would add four
    // bytes instead of one or eight. The result matches the little-endian archive on a
    // little-endian host.
    auto append
        = [&expected](const auto &value) { expected.append(reinterpret_cast<const char *>(&value), sizeof value); };
    append(std::uint8_t(1)); // little-endian prologue
    append(std::uint8_t(1)); // closed
    for (float f : { 1.5f, -2.0f, 0.0f, 0.0f })
        append(f);
    append(std::uint64_t(1));
    append(1.5f);
    append(-2.0f);
    EXPECT_EQ(saved<cereal::PortableBinaryOutputArchive>(path), expected);
}

// The members come in the reverse of the order in which they are written, and the first point has
// y before x. Loading must go by name and not by position, or x and y would be swapped.
TEST(PathArchive, JsonMembersAreFoundByName)
{
    const std::string json = R"({"path": {"Points": [{"y": 2, "x": 1}, {"x": 3, "y": 4}],
                                          "AABB": {"offset": {"x": 1, "y": 1}, "center": {"x": 2, "y": 3}},
                                          "Closed": true}})";
    PathV path;
    loadInto<cereal::JSONInputArchive>(json, path);
    EXPECT_TRUE(hasPoints(path, { { 1, 2 }, { 3, 4 } }));
    EXPECT_TRUE(path.isClosed());
}

TEST(PathArchive, DamagedDataRaisesAnArchiveErrorAndKeepsThePath)
{
    const PathV original = makePath({ { 1, 2 }, { 3, 4 }, { 5, 6 } }, true);
    const std::string binary = saved<cereal::PortableBinaryOutputArchive>(original);

    // Keeps the prologue, the flag and the four floats of the box, 18 bytes in all, and drops the
    // real count and points.
    std::string hugeCount = binary.substr(0, 1 + 1 + 16);
    // Claims 2^40 points, which at 8 bytes each would take 8 TiB, while the data that follows has
    // room for two. The load has to fail with an archive error and must not try to reserve memory
    // for the stored count.
    const std::uint64_t count = std::uint64_t(1) << 40;
    hugeCount.append(reinterpret_cast<const char *>(&count), sizeof count);
    hugeCount.append(16, '\0');

    struct Case
    {
        const char *name;
        bool json;
        std::string data;
    };
    const Case cases[] = {
        { "truncated binary", false, binary.substr(0, binary.size() - 3) },
        { "binary without points", false, binary.substr(0, 1 + 1 + 16) },
        { "huge stored point count", false, hugeCount },
        { "empty binary", false, "" },
        { "malformed JSON", true, R"({"path": {"Closed": true, "AABB": )" },
        { "JSON without points", true,
            R"({"path": {"Closed": true, "AABB": {"center": {"x": 0, "y": 0}, "offset": {"x": 0, "y": 0}}}})" },
        { "JSON points not an array", true,
            R"({"path": {"Closed": true, "AABB": {"center": {"x": 0, "y": 0}, "offset": {"x": 0, "y": 0}},
             "Points": 5}})" },
        { "JSON point with a text coordinate", true,
            R"({"path": {"Closed": false, "AABB": {"center": {"x": 0, "y": 0}, "offset": {"x": 0, "y": 0}},
             "Points": [{"x": "one", "y": 2}]}})" },
        { "empty JSON", true, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that damage done by one load could not carry over to the
        // next.
        PathV path = original;
        if (c.json)
            EXPECT_THROW(loadInto<cereal::JSONInputArchive>(c.data, path), cereal::Exception);
        else
            EXPECT_THROW(loadInto<cereal::PortableBinaryInputArchive>(c.data, path), cereal::Exception);
        // A failed load must leave the target untouched, so nothing may be stored in it before
        // everything has been read. The case with a text coordinate shows why: its Closed is false
        // and is read before the bad point, so storing it at once would open the closed original.
        EXPECT_TRUE(path == original);
    }
}

} // namespace
