/*
 * Stores a design layer through its Layer base, with no fields of its own; load then puts the
 * strokes it has read into drawing order.
 */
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
    // Comes after the base part, because it sorts children already in place.
    ensureStackingOrder();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(DesignLayer)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(DesignLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_design_layer)
