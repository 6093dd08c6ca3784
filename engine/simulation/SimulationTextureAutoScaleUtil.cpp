#include "simulation/SimulationTextureAutoScaleUtil.h"

#include "simulation/SimulationComponent.h"
#include "simulation/SimulationSceneAccess.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

#include <cmath>

namespace LibVellox {

namespace {

// Taken off each of the fill's half extents, so that the texture's soft edge reaches past the outline.
constexpr float fillMargin = 6.0f;

float axisFactor(float outlineHalfExtent, float fillHalfExtent)
{
    const float divisor = fillHalfExtent - fillMargin;
    if (!(divisor > 0.0f))
        return 1.0f;
    const float factor = outlineHalfExtent / divisor;
    return std::isfinite(factor) ? factor : 1.0f;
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

    const BoundingBox fillBox = fill->bounds();
    const Vector2 factor(
        axisFactor(outlineBox.offset.x, fillBox.offset.x), axisFactor(outlineBox.offset.y, fillBox.offset.y));
    fill->scaleBy(factor);
    fill->updateTransform();

    fill->setActive(simulation && simulation->isActive(), false);
}

} // namespace LibVellox
