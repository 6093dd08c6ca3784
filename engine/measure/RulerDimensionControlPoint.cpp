/*
 * Supplies a ruler handle's constructors and the two overrides that set it apart from its base:
 * frame updates go straight to Sprite, skipping ControlPointVersioned's own, and persistence is
 * always reported.
 */
#include "measure/RulerDimensionControlPoint.h"

namespace LibVellox {

RulerDimensionControlPoint::RulerDimensionControlPoint()
    : ControlPointVersioned(0)
{
    allowMagnifier = true;
}

RulerDimensionControlPoint::RulerDimensionControlPoint(std::int32_t data)
    : ControlPointVersioned(data)
{
}

RulerDimensionControlPoint::~RulerDimensionControlPoint() = default;

void RulerDimensionControlPoint::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Sprite::Update(panel, drawContext);
}

bool RulerDimensionControlPoint::isPersistent() const
{
    return true;
}

} // namespace LibVellox
