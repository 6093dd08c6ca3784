#pragma once

#include <QStringView>

namespace LibVellox {

class SvgPathBuilder;

// Feeds the commands of an SVG path's "d" attribute into builder: every command in both cases
// (absolute and relative), with repeated argument groups and the implicit line-to after a
// move-to. Each command is one segment, an arc as many as the builder makes of it. Reading stops
// at the first error (an unknown command, missing arguments, data not starting with a move-to);
// what came before it stays.
void readSvgPathData(QStringView data, SvgPathBuilder &builder);

// Feeds the "points" of a polyline or polygon: a move-to to the first pair and one line per
// further pair, closed for a polygon. Reading stops at the first pair it cannot read.
void readSvgPointList(QStringView points, bool closed, SvgPathBuilder &builder);

} // namespace LibVellox
