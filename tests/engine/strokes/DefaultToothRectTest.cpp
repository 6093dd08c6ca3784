/*
 * Checks which box defaultToothRect gives for a tooth tag, with the expected centres and half
 * sizes written out as literals. Tags with a box of their own are compared exactly, the others
 * must fall back to one shared box, and a second test compares a left tooth with a right one.
 */
#include "StrokeTestSupport.h"

#include "strokes/DefaultToothRect.h"

#include <gtest/gtest.h>

using namespace LibVellox;

TEST(DefaultToothRectTest, BoxesByExactToothTag)
{
    struct Case
    {
        const char *tag;
        Vector2 center;
        Vector2 offset;
    };
    // The fallback box. The tag " 11", with its leading space, must land here too: the match is on
    // the whole string and nothing is trimmed.
    const Vector2 tooth13Center(70.26f, 62.285f);
    const Vector2 tooth13Offset(30.46f, 61.075f);
    const Case cases[] = {
        { "41", { 264.81f, 65.4645f }, { 34.8015f, 50.8215f } },
        { "11", { 227.505f, 81.79f }, { 56.995f, 68.64f } },
        { "35", { 577.484f, 53.316f }, { 18.465f, 43.0f } },
        { "15", tooth13Center, tooth13Offset },
        { "25", tooth13Center, tooth13Offset },
        { "18", tooth13Center, tooth13Offset },
        { " 11", tooth13Center, tooth13Offset },
        { "", tooth13Center, tooth13Offset },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const BoundingBox box = defaultToothRect(QString::fromLatin1(c.tag));
        EXPECT_TRUE(box.valid);
        EXPECT_EQ(box.center.x, c.center.x);
        EXPECT_EQ(box.center.y, c.center.y);
        EXPECT_EQ(box.offset.x, c.offset.x);
        EXPECT_EQ(box.offset.y, c.offset.y);
    }
}

TEST(DefaultToothRectTest, CentralIncisorsMirrorEachOtherAcrossTheMidline)
{
    const BoundingBox right = defaultToothRect(QStringLiteral("11"));
    const BoundingBox left = defaultToothRect(QStringLiteral("21"));
    EXPECT_EQ(right.center.y, left.center.y);
    EXPECT_EQ(right.offset.x, left.offset.x);
    EXPECT_EQ(right.offset.y, left.offset.y);
    // They meet at about x = 284.4, overlapping by 0.15.
    const float rightEdge = right.center.x + right.offset.x;
    // An offset is half the width, so the right box ends at 227.505 + 56.995 = 284.5, just past
    // the 284.35 where the left box begins.
    const float leftEdge = left.center.x - left.offset.x;
    EXPECT_NEAR(rightEdge, 284.5f, 1e-3f);
    EXPECT_NEAR(leftEdge, 284.35f, 1e-3f);
    EXPECT_NEAR(rightEdge - leftEdge, 0.15f, 1e-3f);
}
