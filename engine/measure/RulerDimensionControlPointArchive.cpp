// The stored form of a ruler's handle (class version 1): the handle's record as its base, nothing of
// its own.

#include "measure/RulerDimensionControlPoint.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void RulerDimensionControlPoint::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<ControlPointVersioned>(this));
}

template<class Archive> void RulerDimensionControlPoint::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<RulerDimensionControlPoint>(version, "RulerDimensionControlPoint");
    archive(cereal::base_class<ControlPointVersioned>(this));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(RulerDimensionControlPoint)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(RulerDimensionControlPoint)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_ruler_dimension_control_point)
