#pragma once

namespace LibVellox {

// Registers the makers of the layers that lower folders make by name (ElementMakers): the content
// layer the scene makes. Called by registerEngineParts.
void registerLayerMakers();

} // namespace LibVellox
