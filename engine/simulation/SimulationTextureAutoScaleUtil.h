#pragma once

#include <memory>

namespace LibVellox {

class Stroke;

// Fits the tooth fill of one tooth stroke to its outline: centres the fill on the outline's box and
// scales it so that its half extents, less a margin of 6 units, match the box's. Not idempotent: each
// run starts from the fill's current bounds. The fill is shown exactly when the simulation layer of the
// stroke's scene is active. Runs inside the render pass, on the GUI thread, without the scene lock.
class SimulationTextureAutoScaleUtil
{
public:
    SimulationTextureAutoScaleUtil() = default;

    // Nothing for a stroke without children or whose first child is no tooth fill. An axis whose fill
    // half extent is 6 or less, or whose factor is not finite (a fill of 0 x 0, without texture), keeps
    // its scale.
    void autoScaleSimulationTexture(std::shared_ptr<Stroke> stroke);
};

} // namespace LibVellox
