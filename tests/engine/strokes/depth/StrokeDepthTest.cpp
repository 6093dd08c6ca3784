#include "strokes/Stroke.h"

#include <gtest/gtest.h>

using namespace LibVellox;

TEST(StrokeDepthTest, CountersStartBelowTheFarPlaneAndStepDown)
{
    // The first strokes made since start-up.
    Stroke first;
    Stroke second(0);
    Stroke third(1);
    EXPECT_EQ(first.m_depth, 0.555555f);
    EXPECT_EQ(first.m_depth, 0.55555499f);
    EXPECT_EQ(second.m_depth, 0.55555397f);
    EXPECT_EQ(third.m_depth, 0.55555397f - 0.000001f);

    // The distortion counter has its own start and does not move the stroke counter.
    EXPECT_EQ(nextDistortionDepth(), 0.999999f);
    EXPECT_EQ(nextDistortionDepth(), 0.999999f - 0.000001f);
    EXPECT_EQ(nextStrokeDepth(), third.m_depth - 0.000001f);
}
