/*
 * Two table-driven tests: one reads the orientation from image fixtures and expects 0 where none
 * can be read, the other checks how orientations map to quarter turns and how a turn count steps
 * round in either direction.
 */
#include "platform/LMExifOrientation.h"
#include "TestProgramPaths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString fixture(const char *name)
{
    return testpaths::inBuildFolder(PLATFORM_TEST_DATA) + QLatin1Char('/') + QString::fromLatin1(name);
}

TEST(LMExifOrientationTest, ReadsTheOrientationOfJpegFiles)
{
    struct Case
    {
        const char *file;
        // 0 means that no orientation was found; valid EXIF values run from 1 to 8.
        int orientation;
    };
    // Made by data/make-exif-fixtures.sh.
    const Case cases[] = {
        { "orientation-1.jpg", 1 },
        { "orientation-2.jpg", 2 },
        { "orientation-3.jpg", 3 },
        { "orientation-4.jpg", 4 },
        { "orientation-5.jpg", 5 },
        { "orientation-6.jpg", 6 },
        { "orientation-7.jpg", 7 },
        { "orientation-8.jpg", 8 },
        { "no-exif.jpg", 0 },
        { "no-orientation.jpg", 0 },
        { "orientation-long.jpg", 0 }, // a LONG where a SHORT belongs
        { "upper-suffix-6.JPG", 6 },
        { "jpeg-named-as.png", 0 }, // not opened
        { "missing.jpg", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // An absent file also yields 0, so a lost fixture would let the rows that expect 0 pass
        // without testing anything.
        ASSERT_EQ(QFileInfo::exists(fixture(c.file)), QLatin1String(c.file) != QLatin1String("missing.jpg"));
        EXPECT_EQ(jpegExifOrientation(fixture(c.file)), c.orientation);
    }
}

TEST(LMExifOrientationTest, QuarterTurns)
{
    // Indexed by the current step: clockwise from 3 wraps to 0, and counter-clockwise from 0 wraps
    // to 3.
    const int clockwise[] = { 1, 2, 3, 0 };
    const int counterClockwise[] = { 3, 0, 1, 2 };
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(rotateQuarterTurnClockwise(step), clockwise[step]);
        EXPECT_EQ(rotateQuarterTurnCounterClockwise(step), counterClockwise[step]);
    }
    // Only 3, 6 and 8 are pure rotations, needing 2, 1 and 3 clockwise quarter turns. The mirrored
    // orientations 2, 4, 5 and 7 give 0, as do 0 and 9, which lie outside the range.
    const int turnsForOrientation[] = { 0, 0, 0, 2, 0, 0, 1, 0, 3, 0 }; // orientations 0..9
    for (int orientation = 0; orientation < 10; ++orientation) {
        SCOPED_TRACE(orientation);
        EXPECT_EQ(quarterTurnsForExifOrientation(orientation), turnsForOrientation[orientation]);
    }
}

} // namespace
