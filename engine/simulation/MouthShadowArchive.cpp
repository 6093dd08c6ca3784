// The stored form of the mouth shadow: the stroke record, then "associatedSpriteId", "opacity" and
// "size". Every class version has this one form. The lip box is not stored: it is read again at the
// first preparation after a load.

#include "simulation/MouthShadow.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

namespace {

// No member holds the sprite id of the stored form any more.
constexpr std::uint32_t storedSpriteId = 0;

} // namespace

template<class Archive> void MouthShadow::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("associatedSpriteId", storedSpriteId),
        cereal::make_nvp("opacity", m_opacity), cereal::make_nvp("size", m_size));
}

template<class Archive> void MouthShadow::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<MouthShadow>(version, "MouthShadow");
    std::uint32_t ignoredSpriteId = 0;
    // Stored as they are: the brush colour and radius already came back with the stroke record.
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("associatedSpriteId", ignoredSpriteId),
        cereal::make_nvp("opacity", m_opacity), cereal::make_nvp("size", m_size));
    m_lipBox.valid = false;
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(MouthShadow)

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::MouthShadow, "LibVellox::MouthShadow")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_mouth_shadow)
