#pragma once

namespace LibVellox {

// Sets the scene's guide carry-over (scene/LayerCarryOver.h) to carryGuidesOver. Called by
// registerEngineParts.
void registerGuideCarryOver();

} // namespace LibVellox
