#pragma once

#include "base/PackedColor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace LibVellox {

class Stroke;

// How a stroke looks and whether its path is closed: what the tools capture from a stroke, change and
// hand to an EditStrokeCommand.
struct StrokeProperties
{
    std::int32_t brushLineStyle = 0;
    // The line width.
    float brushRadius = 0.0f;
    PackedColor brushColor = 0;
    PackedColor stashedBrushColor = 0;
    bool isClosed = false;
    std::string templateBasePath;

    StrokeProperties() = default;
    // The stroke's present values; the defaults above for a null stroke.
    explicit StrokeProperties(const std::shared_ptr<Stroke> &stroke);
};

} // namespace LibVellox
