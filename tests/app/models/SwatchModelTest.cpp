#include "ModelTestSupport.h"

#include "models/SwatchModel.h"

#include <gtest/gtest.h>

TEST(SwatchModelTest, PaletteIsSixGreysThenTwentyTwoHues)
{
    SwatchModel model;
    ModelTest::watchContract(&model);
    ASSERT_EQ(model.count(), 28);
    const QStringList greys = { "#ffffff", "#cccccc", "#999999", "#666666", "#333333", "#000000" };
    for (int row = 0; row < greys.size(); ++row)
        EXPECT_EQ(model.get(row).toString(), greys.at(row)) << "row " << row;

    // Rows 6 and 27: the hues 1/23 and 22/23 at saturation 0.9 and lightness 0.5. Row 6 is red 0.95,
    // green 0.2848, blue 0.05 in eight bits; row 27 swaps green and blue.
    EXPECT_EQ(model.get(6).toString(), QStringLiteral("#f2490d"));
    EXPECT_EQ(model.get(27).toString(), QStringLiteral("#f20d49"));
    int lastHue = -1;
    for (int row = 6; row < 28; ++row) {
        const QColor color(model.get(row).toString());
        SCOPED_TRACE(row);
        EXPECT_GT(color.hslHue(), lastHue); // rising around the circle, hue 0 left out
        EXPECT_GT(color.hslHue(), 0);
        lastHue = color.hslHue();
    }
}

TEST(SwatchModelTest, IndexOfColorMatchesTheExactName)
{
    SwatchModel model;
    const struct
    {
        QString color;
        int row;
    } cases[] = {
        { "#ffffff", 0 },
        { "#000000", 5 },
        { model.get(17).toString(), 17 },
        { "#FFFFFF", -1 },
        { "", -1 },
        { "#123456", -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.color.toStdString());
        EXPECT_EQ(model.indexOfColor(c.color), c.row);
    }
}
