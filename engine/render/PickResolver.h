#pragma once

#include "math/Vector2.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace LibVellox {

class SceneElement;

// The CPU half of picking: sizing the target of a box pick and turning the id colours read back from a
// pick target into elements, nearest to the target's centre first.
class PickResolver
{
public:
    struct BoxTarget
    {
        int width = 1;
        int height = 1;
        // Frame pixels per pick pixel.
        float scale = 1.0f;
    };

    // The target of a box whose half extents are offset frame pixels: the box scaled down until its
    // longer side is at most 128 pixels; a side below 2 pixels becomes 1.
    static BoxTarget boxTarget(const Vector2 &offset);

    // Every element named by a pixel of the RGBA block (width x height, bottom row first), ordered by
    // its best Manhattan distance from the centre pixel; a pixel whose packed value v is at least 257
    // names the element at pick index (v >> 8) - 1. Ids that name no element are ignored.
    static std::vector<std::shared_ptr<SceneElement>> resolve(const std::uint8_t *rgba, int width, int height,
        const std::function<std::shared_ptr<SceneElement>(int)> &elementAtPickIndex);

    // Whether any ancestor of the element (through its live parent links) is inactive.
    static bool hasInactiveAncestor(const std::shared_ptr<SceneElement> &element);
};

} // namespace LibVellox
