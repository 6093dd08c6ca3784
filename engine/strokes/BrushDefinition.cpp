/*
 * Ties the older brush class to cereal. Construction fills in the default textures, blend state
 * and shader; loading then overwrites only the stored members, through the templates shared with
 * BrushDefinitionV2. A sampled brush also stores its texParams, which pass through the nested save
 * and load with a version of their own.
 */
#include "strokes/BrushDefinition.h"

#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include "gpu/Texture2D.h"
#include "serialization/ArchiveLoadGuard.h"
#include "strokes/BrushCommon.h"

namespace LibVellox {

BrushDefinition::BrushDefinition()
{
    BrushCommon::applyDefaults(*this);
}

BrushDefinition::~BrushDefinition() = default;

template<class Archive> void BrushDefinition::TextureSampleParams::save(Archive &archive, std::uint32_t) const
{
    BrushCommon::saveParams(*this, archive);
}

template<class Archive> void BrushDefinition::TextureSampleParams::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<BrushDefinition::TextureSampleParams>(version, "BrushDefinition::TextureSampleParams");
    BrushCommon::loadParams(*this, archive);
}

// The version goes unused because saveBrush writes one form for every version.
template<class Archive> void BrushDefinition::save(Archive &archive, std::uint32_t) const
{
    BrushCommon::saveBrush(*this, archive);
}

template<class Archive> void BrushDefinition::load(Archive &archive, std::uint32_t version)
{
    // Checked before the first member is read from the archive.
    checkStoredVersion<BrushDefinition>(version, "BrushDefinition");
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::LegacyBrush);
    BrushCommon::loadBrush(*this, archive);
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(BrushDefinition)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(BrushDefinition)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_brush_definition)
