// The stored form of a smile curve guide (class version 1): its stroke record, then "IsLocked",
// "MoveHandlePosition" and "PositionInitialized". Version 0 has no "PositionInitialized": such a guide
// counts as placed, so it keeps its stored position.

#include "guides/SmileCurveGuide.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void SmileCurveGuide::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("IsLocked", m_isLocked),
        cereal::make_nvp("MoveHandlePosition", StoredVector2(m_moveHandlePosition)),
        cereal::make_nvp("PositionInitialized", m_positionInitialized));
}

template<class Archive> void SmileCurveGuide::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SmileCurveGuide>(version, "SmileCurveGuide");
    StoredVector2 moveHandle;
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("IsLocked", m_isLocked),
        cereal::make_nvp("MoveHandlePosition", moveHandle));
    m_moveHandlePosition = moveHandle.toVector2();
    if (version == 0)
        m_positionInitialized = true;
    else
        archive(cereal::make_nvp("PositionInitialized", m_positionInitialized));
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SmileCurveGuide)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(SmileCurveGuide)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_smile_curve_guide)
