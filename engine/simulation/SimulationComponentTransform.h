#pragma once

#include "math/Vector2.h"
#include "serialization/VelloxClassVersion.h"

#include <cstdint>

namespace LibVellox {

// The fit of one tooth fill under one material: where its texture sits on the tooth. The simulation
// layer keeps one per material and tooth stroke, shared with whoever asked for it, and updates it in
// place. Polymorphic (a virtual destructor) because that is the stored form of the shared pointers
// that hold it; it is never written under a base pointer.
class SimulationComponentTransform
{
public:
    SimulationComponentTransform() = default;
    virtual ~SimulationComponentTransform() = default;

    SimulationComponentTransform(const SimulationComponentTransform &) = default;
    SimulationComponentTransform &operator=(const SimulationComponentTransform &) = default;

    Vector2 anchor { 0.0f, 0.0f };
    Vector2 scale { 0.0f, 0.0f };
    Vector2 position { 0.0f, 0.0f };
    // Radians.
    float angle = 0.0f;

    // Class version 1: "anchor", "scale", "position" ({"x", "y"} each) and "angle".
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SimulationComponentTransform, 1)
