// The stored form of a guide line: its stroke record (the handle and the handle's label among the
// children), then "Orientation" and "IsLocked". The class has no version of its own.

#include "guides/GuideLine.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void GuideLine::save(Archive &archive) const
{
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("Orientation", m_orientation),
        cereal::make_nvp("IsLocked", m_isLocked));
}

template<class Archive> void GuideLine::load(Archive &archive)
{
    // The locked flag is taken as stored: the handle and label keep their own stored active state.
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("Orientation", m_orientation),
        cereal::make_nvp("IsLocked", m_isLocked));
    takeHandleFromChildren();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(GuideLine)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(GuideLine)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_guide_line)
