/*
 * Adds a maker that returns a new shared ContentLayer each time it is called.
 */
#include "layers/LayerRegistration.h"

#include "layers/ContentLayer.h"
#include "scene/ElementMakers.h"

namespace LibVellox {

void registerLayerMakers()
{
    ElementMakers::add(contentLayerTypeName, [] { return std::make_shared<ContentLayer>(); });
}

} // namespace LibVellox
