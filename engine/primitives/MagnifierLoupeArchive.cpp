// The stored form of the magnifier loupe: the sprite part, "ViewingScenePos" and "ZoomFactor". A loupe is
// never part of a saved scene (its parent leaves it out), so its save writes nothing; the loader reads
// records that hold one. No class version of its own.

#include "primitives/MagnifierLoupe.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void MagnifierLoupe::save(Archive &) const { }

template<class Archive> void MagnifierLoupe::load(Archive &archive)
{
    StoredVector2 viewingPoint;
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("ViewingScenePos", viewingPoint),
        cereal::make_nvp("ZoomFactor", m_zoomFactor));
    m_viewingScenePos = viewingPoint.toVector2();
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(MagnifierLoupe)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(MagnifierLoupe)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_magnifier_loupe)
