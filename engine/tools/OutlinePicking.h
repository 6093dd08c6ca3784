#pragma once

#include "math/BoundingBox.h"
#include "math/Vector2.h"

#include <functional>
#include <memory>
#include <vector>

namespace LibVellox {

class ContentLayer;
class Stroke;

// Picking the outlines of a design the way a person sees them drawn: a press within a few screen pixels
// of an outline's line picks it, and a press inside a closed outline picks it too; a box picks the
// outlines it encloses. The geometry is the line the stroke draws (its spline, not only its points), in
// scene coordinates. GUI thread, under the scene's lock.
namespace OutlinePicking {

// The line a stroke draws, in scene coordinates: its points for a polyline, its Catmull-Rom curve sampled
// closely for a spline, the four corners for a rectangle. A closed stroke's line ends at its start.
std::vector<Vector2> drawnLine(const Stroke &stroke);

// The distance from the point to the nearest point of the line; infinite for an empty line.
float distanceToLine(const std::vector<Vector2> &line, const Vector2 &point);

// Whether the closed line surrounds the point (even-odd rule).
bool encloses(const std::vector<Vector2> &line, const Vector2 &point);

// The axis-aligned box of the line; invalid for an empty line.
BoundingBox boundsOf(const std::vector<Vector2> &line);

// The stroke of the content layer's design layers that a press at the point picks: the stroke whose line
// passes right under the press (within a third of `tolerance` scene units), else the topmost closed stroke
// around the point, else the stroke whose line passes nearest within `tolerance` (the topmost of equals);
// null when none. Only active strokes of active design layers that `pickable` accepts take part.
std::shared_ptr<Stroke> strokeAt(ContentLayer &layer, const Vector2 &point, float tolerance,
    const std::function<bool(const Stroke &)> &pickable);

// Whether the element is one of the strokes of the content layer's design layers.
bool isDesignStroke(ContentLayer &layer, const Stroke &stroke);

} // namespace OutlinePicking

} // namespace LibVellox
