#pragma once

#include <memory>

namespace LibVellox {

class Stroke;

// Fits the tooth fill of one tooth stroke to its outline: centres the fill on the outline's box and
// scales it so that its half extents at its natural size (its texture's pixels, turned by its angle),
// less a margin of 6 texture pixels, match the box's. The result depends on the texture and the outline
// only, so a second run leaves the fit as it is: each refit the design asks for (a material pick, a
// template, a tooth named) lands on the same fit, however small the teeth are in scene units. The fill
// is shown exactly when the simulation layer of the stroke's scene is active. Runs inside the render
// pass, on the GUI thread, without the scene lock.
class SimulationTextureAutoScaleUtil
{
public:
    SimulationTextureAutoScaleUtil() = default;

    // Nothing for a stroke without children or whose first child is no tooth fill. An axis whose natural
    // half extent is 6 or less, or whose scale would not be finite (a fill of 0 x 0, without texture),
    // keeps its scale.
    void autoScaleSimulationTexture(std::shared_ptr<Stroke> stroke);
};

} // namespace LibVellox
