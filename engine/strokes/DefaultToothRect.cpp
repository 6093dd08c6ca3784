/*
 * Scans a constant table for the row whose tag matches and turns that row, or a fallback row, into
 * a newly built BoundingBox; nothing is kept between calls.
 */
#include "strokes/DefaultToothRect.h"

#include <iterator>

namespace LibVellox {

namespace {

struct ToothRow
{
    // Compared as Latin-1 text, so tags must stay within that character set.
    const char *tag;
    float centerX;
    float centerY;
    float halfWidth;
    float halfHeight;
};

// The fallback is picked by index 2, so a row inserted or moved ahead of "13" would change the box
// given for unlisted tags.
constexpr ToothRow toothRows[] = {
    { "11", 227.505f, 81.79f, 56.995f, 68.64f },
    { "12", 135.77f, 70.985f, 38.11f, 59.195f },
    { "13", 70.26f, 62.285f, 30.46f, 61.075f },
    { "14", 23.585f, 64.65f, 21.255f, 50.62f },
    { "21", 341.345f, 81.79f, 56.995f, 68.64f },
    { "22", 433.745f, 71.06f, 38.905f, 60.43f },
    { "23", 498.36f, 62.61f, 28.52f, 61.02f },
    { "24", 539.335f, 65.28f, 24.325f, 50.36f },
    { "31", 334.53f, 65.3865f, 34.4735f, 50.7375f },
    { "32", 400.521f, 66.054f, 32.4755f, 50.738f },
    { "33", 473.13f, 67.7835f, 39.9135f, 57.4295f },
    { "34", 537.035f, 62.3045f, 25.96f, 51.9845f },
    { "35", 577.484f, 53.316f, 18.465f, 43.0f },
    { "41", 264.81f, 65.4645f, 34.8015f, 50.8215f },
    { "42", 198.654f, 65.465f, 32.9605f, 50.948f },
    { "43", 124.649f, 67.838f, 40.4645f, 57.47f },
    { "44", 62.2415f, 61.503f, 24.9425f, 51.182f },
    { "45", 21.6985f, 53.816f, 18.4665f, 43.5f },
};

// The row a tag without its own row falls back to.
constexpr const ToothRow &fallbackRow = toothRows[2];

// The offset is half the box's size, not a corner: row "13" spans x from 70.26 - 30.46 = 39.8 to
// 70.26 + 30.46 = 100.72.
BoundingBox boxOf(const ToothRow &row)
{
    BoundingBox box;
    box.valid = true;
    box.center = Vector2(row.centerX, row.centerY);
    box.offset = Vector2(row.halfWidth, row.halfHeight);
    return box;
}

} // namespace

BoundingBox defaultToothRect(const QString &toothTag)
{
    for (const ToothRow &row : toothRows) {
        // Exact, case-sensitive comparison of the whole tag: " 11" is not "11".
        if (toothTag == QLatin1String(row.tag))
            return boxOf(row);
    }
    // An empty tag or "25" ends here too, and the result cannot be told from a real "13".
    return boxOf(fallbackRow);
}

} // namespace LibVellox
