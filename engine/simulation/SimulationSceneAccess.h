#pragma once

#include "math/Vector2.h"
#include "strokes/Path.h"

#include <memory>

namespace LibVellox {

class ContentLayer;
class Scene;
class SmileSimulationLayer;
class Stroke;

// The scene's active content layer; empty without a scene, without content layers, or when the active
// index is outside the list.
std::shared_ptr<ContentLayer> activeContentLayerOf(const Scene *scene);
// The simulation layer of the scene's active content layer, when there is one.
std::shared_ptr<SmileSimulationLayer> activeSimulationLayerOf(const Scene *scene);
// A copy of the stroke's path (points and closed flag) with every point mapped to scene coordinates.
Path<Vector2> outlineInScene(const Stroke &stroke);

} // namespace LibVellox
