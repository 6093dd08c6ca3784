#include "screens/export/ExportFraming.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace {

float dot(const Vector2 &a, const Vector2 &b)
{
    return a.x * b.x + a.y * b.y;
}

// The photo as a centre and two unit axes with their half lengths. A view rectangle centred at P with
// half size (u, v) lies inside the photo when, along each axis, the centre's offset plus the rectangle's
// reach stays within the half length.
struct PhotoBox
{
    Vector2 centre;
    Vector2 axis[2];
    float half[2] = { 0.0f, 0.0f };
    // The rectangle's reach along each axis per unit of its half height, for the panel's aspect.
    float reachPerHalfHeight[2] = { 0.0f, 0.0f };

    float slack(int i, float halfHeight) const { return half[i] - halfHeight * reachPerHalfHeight[i]; }
};

// The interval of t for which |offset + slope t| <= limit; empty when none.
bool clip(float offset, float slope, float limit, float &low, float &high)
{
    if (std::fabs(slope) < 1e-9f)
        return std::fabs(offset) <= limit;
    float from = (-limit - offset) / slope;
    float to = (limit - offset) / slope;
    if (from > to)
        std::swap(from, to);
    low = std::max(low, from);
    high = std::min(high, to);
    return low <= high;
}

// The centre ys on the line x = lineX at which a view of that half height lies inside the photo.
bool centresOnLine(const PhotoBox &box, float halfHeight, float lineX, float &low, float &high)
{
    low = -std::numeric_limits<float>::infinity();
    high = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 2; ++i) {
        const float limit = box.slack(i, halfHeight);
        if (limit < 0.0f)
            return false;
        // The centre (lineX, t) seen along axis i: offset + slope * t.
        const float offset = (lineX - box.centre.x) * box.axis[i].x - box.centre.y * box.axis[i].y;
        if (!clip(offset, box.axis[i].y, limit, low, high))
            return false;
    }
    return true;
}

} // namespace

std::optional<ExportFrame> exportFrame(
    const std::array<Vector2, 4> &photoCorners, float aspect, Vector2 wanted, std::optional<float> fixedCentreX)
{
    if (!(aspect > 0.0f) || !std::isfinite(aspect))
        return std::nullopt;
    PhotoBox box;
    box.centre = (photoCorners[0] + photoCorners[1] + photoCorners[2] + photoCorners[3]) / 4.0f;
    const Vector2 edges[2] = { (photoCorners[1] - photoCorners[0]) / 2.0f, (photoCorners[3] - photoCorners[0]) / 2.0f };
    for (int i = 0; i < 2; ++i) {
        box.half[i] = std::sqrt(dot(edges[i], edges[i]));
        if (!(box.half[i] > 0.0f) || !std::isfinite(box.half[i]))
            return std::nullopt;
        box.axis[i] = edges[i] / box.half[i];
        box.reachPerHalfHeight[i] = aspect * std::fabs(box.axis[i].x) + std::fabs(box.axis[i].y);
    }
    if (!box.centre.isFinite())
        return std::nullopt;
    // The largest view of that shape inside the photo is centred on it.
    const float largest = std::min(box.half[0] / box.reachPerHalfHeight[0], box.half[1] / box.reachPerHalfHeight[1]);

    if (!fixedCentreX) {
        // The room the view has to move in, along each axis: the face's point clamped into it.
        const Vector2 offset = wanted.isFinite() ? wanted - box.centre : Vector2(0.0f, 0.0f);
        Vector2 centre = box.centre;
        for (int i = 0; i < 2; ++i) {
            const float room = std::max(0.0f, box.slack(i, largest));
            centre = centre + box.axis[i] * std::clamp(dot(offset, box.axis[i]), -room, room);
        }
        return ExportFrame { centre, Vector2(aspect * largest, largest) };
    }

    // On the fixed line: the largest half height at which some centre on the line fits, found by halving
    // (the room shrinks as the view grows).
    float low = 0.0f;
    float high = largest;
    float from = 0.0f;
    float to = 0.0f;
    if (!centresOnLine(box, 0.0f, *fixedCentreX, from, to))
        return std::nullopt;
    for (int step = 0; step < 40; ++step) {
        const float middle = 0.5f * (low + high);
        if (centresOnLine(box, middle, *fixedCentreX, from, to))
            low = middle;
        else
            high = middle;
    }
    if (!(low > 0.0f) || !centresOnLine(box, low, *fixedCentreX, from, to))
        return std::nullopt;
    const float y = std::clamp(std::isfinite(wanted.y) ? wanted.y : box.centre.y, from, to);
    return ExportFrame { Vector2(*fixedCentreX, y), Vector2(aspect * low, low) };
}
