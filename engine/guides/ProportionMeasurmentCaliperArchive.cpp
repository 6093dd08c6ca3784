// The stored form of the proportion caliper (class version 0): its stroke record, then "CurrentAspect",
// "ContentScaleFactor" and "HandleDists" (width and height). The stored label and handles are dropped
// at load and built anew from the stored placement.

#include "guides/ProportionMeasurmentCaliper.h"

#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include <cmath>

namespace LibVellox {

template<class Archive> void ProportionMeasurmentCaliper::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("CurrentAspect", m_currentAspect),
        cereal::make_nvp("ContentScaleFactor", m_contentScaleFactor),
        cereal::make_nvp("HandleDists", storedSequence(m_handleDists)));
}

template<class Archive> void ProportionMeasurmentCaliper::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<ProportionMeasurmentCaliper>(version, "ProportionMeasurmentCaliper");
    archive(cereal::base_class<Stroke>(this), cereal::make_nvp("CurrentAspect", m_currentAspect),
        cereal::make_nvp("ContentScaleFactor", m_contentScaleFactor),
        cereal::make_nvp("HandleDists", storedSequence(m_handleDists)));
    // The layout reads a width and a height, and the label's text size follows the scale factor.
    if (m_handleDists.size() != 2 || !std::isfinite(m_handleDists[0]) || !std::isfinite(m_handleDists[1])
        || m_handleDists[0] < 0.0f || m_handleDists[1] < 0.0f)
        throw cereal::Exception("ProportionMeasurmentCaliper: \"HandleDists\" is no width and height");
    if (!std::isfinite(m_contentScaleFactor) || m_contentScaleFactor <= 0.0f)
        throw cereal::Exception("ProportionMeasurmentCaliper: \"ContentScaleFactor\" is not a positive number");

    // Dropped without notifications: nothing outside the load has seen them yet.
    takeChildren();
    m_sideHandles.clear();
    createLabel();
    createHandles();
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(ProportionMeasurmentCaliper)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ProportionMeasurmentCaliper)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_proportion_measurment_caliper)
