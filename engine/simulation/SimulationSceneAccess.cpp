/*
 * Finds the active content layer and, through it, its simulation layer, with an empty pointer for
 * every miss, and maps stroke outlines to scene coordinates.
 */
#include "simulation/SimulationSceneAccess.h"

#include "layers/ContentLayer.h"
#include "scene/Scene.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

namespace LibVellox {

std::shared_ptr<ContentLayer> activeContentLayerOf(const Scene *scene)
{
    if (!scene)
        return nullptr;
    const int index = scene->activeContentLayerIndex();
    // With no layers the count is 0, so even index 0 stops here.
    if (index < 0 || index >= scene->contentLayerCount())
        return nullptr;
    return scene->contentLayerAt(index);
}

std::shared_ptr<SmileSimulationLayer> activeSimulationLayerOf(const Scene *scene)
{
    const std::shared_ptr<ContentLayer> content = activeContentLayerOf(scene);
    // The cast also gives empty when the layer is of another type.
    return content ? std::dynamic_pointer_cast<SmileSimulationLayer>(content->simulationLayer()) : nullptr;
}

Path<Vector2> outlineInScene(const Stroke &stroke)
{
    // Points are mapped in this copy, since the stroke keeps its own coordinates.
    Path<Vector2> outline(stroke.m_path);
    outline.eachPoint([&stroke](Vector2 &point) { point = stroke.mapToScene(point); });
    // The raw point walk leaves the box cache as it was.
    outline.markDirty();
    return outline;
}

} // namespace LibVellox
