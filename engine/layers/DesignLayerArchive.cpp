#include "layers/DesignLayer.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void DesignLayer::save(Archive &archive) const
{
    archive(cereal::base_class<Layer>(this));
}

template<class Archive> void DesignLayer::load(Archive &archive)
{
    archive(cereal::base_class<Layer>(this));
    ensureStackingOrder();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(DesignLayer)

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::DesignLayer, "LibVellox::DesignLayer")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_design_layer)
