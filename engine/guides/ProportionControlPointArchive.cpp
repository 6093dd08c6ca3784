// The stored form of the proportion guide's handle type (class version 0): the handle's record as its
// base, nothing of its own.

#include "guides/ProportionControlPoint.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void ProportionControlPoint::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<ControlPointVersioned>(this));
}

template<class Archive> void ProportionControlPoint::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<ProportionControlPoint>(version, "ProportionControlPoint");
    archive(cereal::base_class<ControlPointVersioned>(this));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(ProportionControlPoint)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ProportionControlPoint)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_proportion_control_point)
