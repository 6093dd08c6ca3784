#include "strokes/BrushDefinition.h"

#include "serialization/VelloxArchives.h"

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

template<class Archive> void BrushDefinition::TextureSampleParams::load(Archive &archive, std::uint32_t)
{
    BrushCommon::loadParams(*this, archive);
}

template<class Archive> void BrushDefinition::save(Archive &archive, std::uint32_t) const
{
    BrushCommon::saveBrush(*this, archive);
}

template<class Archive> void BrushDefinition::load(Archive &archive, std::uint32_t)
{
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::LegacyBrush);
    BrushCommon::loadBrush(*this, archive);
}

template void BrushDefinition::save<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &, std::uint32_t) const;
template void BrushDefinition::save<cereal::PortableBinaryOutputArchive>(
    cereal::PortableBinaryOutputArchive &, std::uint32_t) const;
template void BrushDefinition::load<cereal::JSONInputArchive>(cereal::JSONInputArchive &, std::uint32_t);
template void BrushDefinition::load<cereal::PortableBinaryInputArchive>(
    cereal::PortableBinaryInputArchive &, std::uint32_t);

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::BrushDefinition, "LibVellox::BrushDefinition")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_brush_definition)
