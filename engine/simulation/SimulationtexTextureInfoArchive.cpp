/*
 * Connects the record to cereal through the shared texture placement functions, which do the
 * actual reading and writing.
 */
#include "simulation/SimulationtexTextureInfo.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"
#include "simulation/TexturePlacementArchive.h"

#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void SimulationtexTextureInfo::save(Archive &archive, std::uint32_t) const
{
    saveTexturePlacement(archive, *this);
}

template<class Archive> void SimulationtexTextureInfo::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SimulationtexTextureInfo>(version, "SimulationtexTextureInfo");
    loadTexturePlacement(archive, *this, version < 2);
}

// The templates are defined in this source file, so other files can link to them only if they are
// instantiated here.
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SimulationtexTextureInfo)

} // namespace LibVellox

// Archives identify the polymorphic type by this string; changing it would make stored records
// unreadable.
CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::SimulationtexTextureInfo, "LibVellox::SimulationtexTextureInfo")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_simulation_texture_info)
