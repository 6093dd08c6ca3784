/*
 * Only the constructor taking a path marks a record as initialised; copies carry that flag along
 * with the placement, so a copy is stored the same way as its source.
 */
#include "simulation/SimulationtexTextureInfo.h"

#include <utility>

namespace LibVellox {

SimulationtexTextureInfo::SimulationtexTextureInfo() = default;

SimulationtexTextureInfo::SimulationtexTextureInfo(std::string path)
    : TexturePath(std::move(path))
    , Scale(1.0f, 1.0f)
    , Initialized(true)
{
}

SimulationtexTextureInfo::SimulationtexTextureInfo(const SimulationtexTextureInfo &other) = default;

SimulationtexTextureInfo &SimulationtexTextureInfo::operator=(const SimulationtexTextureInfo &other) = default;

SimulationtexTextureInfo::~SimulationtexTextureInfo() = default;

} // namespace LibVellox
