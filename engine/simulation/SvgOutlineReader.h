#pragma once

#include "math/Vector2.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace LibVellox {

// One drawable element of an SVG drawing as outlines.
struct SvgOutlineShape
{
    // The element's id, or that of the nearest enclosing group or svg element with one.
    QString id;
    // Each subpath as its start and the end point of each segment, in document pixels; the
    // element's last subpath comes first.
    std::vector<std::vector<Vector2>> subpaths;
};

struct SvgOutlineDocument
{
    // The drawing's size in pixels.
    float width = 0.0f;
    float height = 0.0f;
    std::vector<SvgOutlineShape> shapes;
};

// Reads the outlines of an SVG drawing: the path, rect, circle, ellipse, line, polyline and
// polygon elements inside the first svg element, in document order, whether displayed or not;
// whatever sits in defs is skipped. The element transforms and the view box are applied, and
// lengths are taken in pixels at 96 dpi.
//
// The size comes from the svg element's width and height (a percentage counts as no size), else
// from its view box, else from the bounds of the outlines. The view box maps onto that size with x
// and y scaled separately; without one, the outlines' bounds stand in for it.
//
// Text from files users pick is read too, so the reader holds itself to limits: longer text than
// maxTextLength is not read, reading stops once maxPoints points are taken, an XML error ends the
// reading with the shapes read so far, and a subpath with a point that is not finite is dropped. A
// drawing with more than maxOutlines subpaths, or with elements nested deeper than maxNestingDepth
// (the outermost element being depth 1, definitions and whatever surrounds the svg element
// included), is not read at all: no template comes anywhere near either.
class SvgOutlineReader
{
public:
    static constexpr qsizetype maxTextLength = 4 * 1024 * 1024;
    static constexpr std::size_t maxPoints = 1000000;
    static constexpr std::size_t maxOutlines = 1000;
    static constexpr int maxNestingDepth = 256;

    // Nothing when the text has no svg element or is past one of the limits above.
    std::optional<SvgOutlineDocument> read(const QString &text) const;
};

} // namespace LibVellox
