// The stored form of a smudge: only its stroke record, as a base-class member. No class version is
// registered, so the archives carry version 0. The sample is not stored: the brush of a loaded smudge
// keeps its default first texture, and the smudge samples the photo again.

#include "simulation/DistortionStroke.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void DistortionStroke::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Stroke>(this));
}

template<class Archive> void DistortionStroke::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<DistortionStroke>(version, "DistortionStroke");
    archive(cereal::base_class<Stroke>(this));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(DistortionStroke)

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::DistortionStroke, "LibVellox::DistortionStroke")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_distortion_stroke)
