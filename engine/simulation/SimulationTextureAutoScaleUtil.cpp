#include "simulation/SimulationTextureAutoScaleUtil.h"

#include "simulation/SimulationComponent.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

#include <cmath>

namespace LibVellox {

namespace {

// Taken off each of the fill's natural half extents, so that the texture's soft edge reaches past the
// outline.
constexpr float fillMargin = 6.0f;

// The scale that gives the axis the outline's half extent plus the margin's share; the current scale
// when there is none.
float axisScale(float outlineHalfExtent, float naturalHalfExtent, float current)
{
    const float divisor = naturalHalfExtent - fillMargin;
    if (!(divisor > 0.0f))
        return current;
    const float scale = outlineHalfExtent / divisor;
    return std::isfinite(scale) ? scale : current;
}

} // namespace

void SimulationTextureAutoScaleUtil::autoScaleSimulationTexture(std::shared_ptr<Stroke> stroke)
{
    if (!stroke || stroke->children().empty())
        return;
    const std::shared_ptr<SmileSimulationLayer> simulation = activeSimulationLayerOf(stroke->scene());
    const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(*stroke);
    if (!fill)
        return;

    const BoundingBox outlineBox = outlineInScene(*stroke).aabb();

    fill->anchorToCenter();
    fill->setPosition(outlineBox.center);
    fill->setNeedsUpdate(true);

    // The fill's box at scale 1, with its angle: the texture's own extent, whatever an earlier fit made of it.
    const Vector2 current = fill->scale();
    fill->setScale(Vector2(1.0f, 1.0f));
    const BoundingBox natural = fill->bounds();
    fill->setScale(Vector2(axisScale(outlineBox.offset.x, natural.offset.x, current.x),
        axisScale(outlineBox.offset.y, natural.offset.y, current.y)));
    fill->updateTransform();

    fill->setActive(simulation && simulation->isActive(), false);
}

} // namespace LibVellox
