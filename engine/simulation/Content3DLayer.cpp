/*
 * Gives fixed answers that depend on neither children nor stored state, so a layer from an older
 * scene stays inert.
 */
#include "simulation/Content3DLayer.h"

namespace LibVellox {

Content3DLayer::Content3DLayer() = default;

Content3DLayer::~Content3DLayer() = default;

BoundingBox Content3DLayer::bounds()
{
    BoundingBox box;
    box.valid = true;
    box.center = Vector2(0.0f, 0.0f);
    box.offset = Vector2(0.0f, 0.0f);
    return box;
}

bool Content3DLayer::isPersistent() const
{
    return false;
}

} // namespace LibVellox
