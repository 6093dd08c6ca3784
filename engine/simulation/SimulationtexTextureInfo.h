#pragma once

#include "math/Vector2.h"
#include "serialization/VelloxClassVersion.h"

#include <cstdint>
#include <string>

namespace LibVellox {

// The texture file of one tooth fill with a placement (scale, angle, position, adjust flag) kept beside
// it. A value: copied into every fill the simulation tool makes and saved with the fill. Nothing draws
// with the placement; a loaded record writes back what it read.
//
// Stored form: "Initialized", then, only for a record whose path lies in the engine's data folder,
// "TexturePath" relative to that folder, "Scale", "Angle", "AdjustPosition" and "Position". A record
// whose path lies elsewhere is stored as not initialised. Records of class versions 0 and 1 carry a
// "TextureSourcePath" after the path, which is read and dropped.
class SimulationtexTextureInfo
{
public:
    // Not initialised: empty path, scale and position (0, 0).
    SimulationtexTextureInfo();
    // Initialised: the path, scale (1, 1), position (0, 0).
    explicit SimulationtexTextureInfo(std::string path);
    SimulationtexTextureInfo(const SimulationtexTextureInfo &other);
    SimulationtexTextureInfo &operator=(const SimulationtexTextureInfo &other);
    virtual ~SimulationtexTextureInfo();

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

    // Absolute while in memory.
    std::string TexturePath;
    Vector2 Scale { 0.0f, 0.0f };
    // Radians.
    float Angle = 0.0f;
    bool AdjustPosition = false;
    Vector2 Position { 0.0f, 0.0f };
    bool Initialized = false;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SimulationtexTextureInfo, 2)
