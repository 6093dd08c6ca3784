// The framing of an export panel: the largest view of the panel's shape that the photo fills edge to edge,
// for photos levelled by a turn, moved toward the face as far as the photo allows, and kept on the facial
// midline in the mirrored comparison.

#include "screens/export/ExportFraming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr float tolerance = 0.01f;

// The corners of a photo of that size, turned by degrees about its centre.
std::array<Vector2, 4> turnedPhoto(Vector2 centre, float width, float height, float degrees)
{
    const float angle = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const auto corner = [&](float x, float y) { return centre + Vector2(x * c - y * s, x * s + y * c); };
    return { corner(-width / 2, -height / 2), corner(width / 2, -height / 2), corner(width / 2, height / 2),
        corner(-width / 2, height / 2) };
}

// Whether a point lies inside the turned photo (within the tolerance).
bool insidePhoto(const std::array<Vector2, 4> &corners, Vector2 point)
{
    for (int i = 0; i < 4; ++i) {
        const Vector2 a = corners[std::size_t(i)];
        const Vector2 b = corners[std::size_t((i + 1) % 4)];
        const Vector2 edge = b - a;
        const Vector2 toPoint = point - a;
        // The corners run clockwise on screen (y down): inside is to the right of each edge.
        if (edge.x * toPoint.y - edge.y * toPoint.x < -tolerance * std::hypot(edge.x, edge.y))
            return false;
    }
    return true;
}

struct FramingCase
{
    const char *name;
    Vector2 photoSize;
    float turn;
    float aspect;
    Vector2 face; // offset from the photo's centre
    std::optional<float> midline; // offset from the photo's centre
    // The view's expected half height, or none when it is only the largest that fits.
    std::optional<float> halfHeight;
    // The view's expected centre, as an offset from the photo's centre; none when it is only where it fits.
    std::optional<Vector2> centre;
};

TEST(ExportFramingTest, TheViewLiesInsideThePhotoAsLargeAndAsNearTheFaceAsItCan)
{
    const Vector2 middle(300.0f, -120.0f);
    const FramingCase cases[] = {
        // A 4:3 photo in a 16:9 view fills its width; the face near the top pulls the view up as far as
        // the photo's height allows (1200 high, the view 1600 / (16/9) = 900 high: 150 of room each way).
        { "wide view, face high", { 1600, 1200 }, 0, 16.0f / 9.0f, { 0, -400 }, std::nullopt, 450.0f,
            Vector2(0, -150) },
        // The face within the room: the view centres on it.
        { "wide view, face within room", { 1600, 1200 }, 0, 16.0f / 9.0f, { 0, 100 }, std::nullopt, 450.0f,
            Vector2(0, 100) },
        // A square view of a 4:3 photo fills its height, the face to the side within the room.
        { "square view", { 1600, 1200 }, 0, 1.0f, { -150, 0 }, std::nullopt, 600.0f, Vector2(-150, 0) },
        // Turned photos: only the size and the corners are checked.
        { "turned 4 degrees", { 4032, 3024 }, 4, 16.0f / 9.0f, { -900, -300 }, std::nullopt, {}, {} },
        { "turned back 8 degrees, tall view", { 6000, 4000 }, -8, 0.75f, { 0, -1000 }, std::nullopt, {}, {} },
        // The mirrored comparison keeps the view's centre on the midline, the height toward the face.
        { "on the midline", { 1600, 1200 }, 0, 0.5f * 4.0f / 3.0f, { 0, -400 }, 500.0f, {}, {} },
        { "on the midline of a turned photo", { 1600, 1200 }, 6, 4.0f / 6.0f, { 0, 0 }, -200.0f, {}, {} },
    };
    for (const FramingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<Vector2, 4> corners = turnedPhoto(middle, c.photoSize.x, c.photoSize.y, c.turn);
        const std::optional<float> midline
            = c.midline ? std::optional<float>(middle.x + *c.midline) : std::nullopt;
        const std::optional<ExportFrame> frame = exportFrame(corners, c.aspect, middle + c.face, midline);
        ASSERT_TRUE(frame);
        EXPECT_NEAR(frame->halfSize.x / frame->halfSize.y, c.aspect, 1e-4f);
        // Every corner of the view shows the photo.
        for (const Vector2 sign : { Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) }) {
            const Vector2 corner(
                frame->centre.x + sign.x * frame->halfSize.x, frame->centre.y + sign.y * frame->halfSize.y);
            EXPECT_TRUE(insidePhoto(corners, corner)) << corner.x << "," << corner.y;
        }
        // As large as it can be: 1 % larger, some corner would leave the photo wherever the view stood.
        const Vector2 larger = frame->halfSize * 1.01f;
        bool largerFits = true;
        for (const Vector2 sign : { Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1) })
            largerFits = largerFits
                && insidePhoto(corners, Vector2(middle.x + sign.x * larger.x, middle.y + sign.y * larger.y));
        if (!midline) {
            EXPECT_FALSE(largerFits) << "the view could be larger";
        } else {
            EXPECT_NEAR(frame->centre.x, *midline, tolerance);
        }
        if (c.halfHeight) {
            EXPECT_NEAR(frame->halfSize.y, *c.halfHeight, tolerance);
        }
        if (c.centre) {
            EXPECT_NEAR(frame->centre.x, middle.x + c.centre->x, tolerance);
            EXPECT_NEAR(frame->centre.y, middle.y + c.centre->y, tolerance);
        }
    }
}

TEST(ExportFramingTest, AViewOnTheMidlineIsTheLargestThatFitsThere)
{
    // An unturned 1600 x 1200 photo and a view half as wide as high: on a midline 500 right of the
    // photo's centre, 300 of the photo's half width remain, so the view is 600 wide and 1200 high.
    const std::array<Vector2, 4> corners = turnedPhoto(Vector2(0, 0), 1600, 1200, 0);
    const std::optional<ExportFrame> frame = exportFrame(corners, 0.5f, Vector2(500, -400), 500.0f);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->halfSize.x, 300.0f, 0.1f);
    EXPECT_NEAR(frame->halfSize.y, 600.0f, 0.1f);
    EXPECT_NEAR(frame->centre.y, 0.0f, 0.1f);
}

TEST(ExportFramingTest, NoFrameForWhatCannotBeFramed)
{
    const std::array<Vector2, 4> photo = turnedPhoto(Vector2(0, 0), 800, 600, 3);
    const std::array<Vector2, 4> flat = turnedPhoto(Vector2(0, 0), 800, 0, 0);
    EXPECT_FALSE(exportFrame(flat, 1.0f, Vector2(0, 0)));
    EXPECT_FALSE(exportFrame(photo, 0.0f, Vector2(0, 0)));
    EXPECT_FALSE(exportFrame(photo, NAN, Vector2(0, 0)));
    // A midline off the photo.
    EXPECT_FALSE(exportFrame(photo, 1.0f, Vector2(0, 0), 900.0f));
    // A face that is not known leaves the view on the photo's centre.
    const std::optional<ExportFrame> unknown = exportFrame(photo, 1.0f, Vector2(NAN, NAN));
    ASSERT_TRUE(unknown);
    EXPECT_NEAR(unknown->centre.x, 0.0f, tolerance);
    EXPECT_NEAR(unknown->centre.y, 0.0f, tolerance);
}

} // namespace
