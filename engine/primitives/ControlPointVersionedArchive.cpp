// The stored form of the drag handle: the sprite part, then "UserData" and "AllowMagnifier". No class
// version of its own.

#include "primitives/ControlPointVersioned.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void ControlPointVersioned::save(Archive &archive) const
{
    archive(cereal::base_class<Sprite>(this));
    saveHandle(archive);
}

template<class Archive> void ControlPointVersioned::load(Archive &archive)
{
    archive(cereal::base_class<Sprite>(this));
    loadHandle(archive);
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(ControlPointVersioned)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ControlPointVersioned)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_control_point_versioned)
