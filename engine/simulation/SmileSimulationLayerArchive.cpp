// The stored form of the smile simulation layer (class version 7) and of its stored fits (class
// version 1). Older layer versions carried lists of fills and a mouth mask (up to 3), one lightness
// value instead of highlights and brightness (up to 4), a placement record (up to 1), and no fits
// (before 6); those fields are read and dropped.

#include "simulation/SmileSimulationLayer.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"
#include "simulation/SimulationtexTextureInfo.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <utility>
#include <vector>

namespace LibVellox {

// The version argument is unused because saving writes just one layout. A changed field list needs
// a higher class version and a matching branch in load().
template<class Archive> void SimulationComponentTransform::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::make_nvp("anchor", StoredVector2(anchor)), cereal::make_nvp("scale", StoredVector2(scale)),
        cereal::make_nvp("position", StoredVector2(position)), cereal::make_nvp("angle", angle));
}

template<class Archive> void SimulationComponentTransform::load(Archive &archive, std::uint32_t version)
{
    // The version is checked before any field is read, so an unsuitable one is noticed before the
    // members change.
    checkStoredVersion<SimulationComponentTransform>(version, "SimulationComponentTransform");
    StoredVector2 storedAnchor;
    StoredVector2 storedScale;
    StoredVector2 storedPosition;
    archive(cereal::make_nvp("anchor", storedAnchor), cereal::make_nvp("scale", storedScale),
        cereal::make_nvp("position", storedPosition), cereal::make_nvp("angle", angle));
    anchor = storedAnchor.toVector2();
    scale = storedScale.toVector2();
    position = storedPosition.toVector2();
}

template<class Archive> void SmileSimulationLayer::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Layer>(this));
    // Names do not make the order free: cereal's binary archives ignore them and read by position,
    // so load() has to ask for the fields in this same sequence.
    archive(cereal::make_nvp("GlobalWhitening", m_globalWhitening),
        cereal::make_nvp("GlobalHighlights", m_globalHighlights),
        cereal::make_nvp("GlobalBrightness", m_globalBrightness), cereal::make_nvp("MaskStrokePath", m_maskStrokePath),
        cereal::make_nvp("SimulationComponentTransformData", m_storedTransforms));
}

template<class Archive> void SmileSimulationLayer::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SmileSimulationLayer>(version, "SmileSimulationLayer");
    archive(cereal::base_class<Layer>(this));

    if (version <= 3) {
        // One vector takes all three lists in turn and is then dropped. The reads are still needed
        // to move a sequential archive on to the whitening value.
        std::vector<std::uint32_t> ids;
        std::uint32_t mouthMask = 0;
        archive(cereal::make_nvp("Fills", storedSequence(ids)), cereal::make_nvp("HiddenFills", storedSequence(ids)),
            cereal::make_nvp("OtherChildren", storedSequence(ids)), cereal::make_nvp("MouthMask", mouthMask));
    }

    // Read in full first: a layer that fails to load pushes nothing into the process-wide values.
    float whitening = 0.0f;
    // Versions up to 4 store no highlights. For them this value stays unused, because the setter
    // below is skipped and the current highlights remain.
    float highlights = m_globalHighlights;
    float brightness = 0.0f;
    archive(cereal::make_nvp("GlobalWhitening", whitening));
    // The single lightness value of versions up to 4 is read into brightness and applied as such
    // further down.
    if (version <= 4)
        archive(cereal::make_nvp("GlobalLightness", brightness));
    else
        archive(cereal::make_nvp("GlobalHighlights", highlights), cereal::make_nvp("GlobalBrightness", brightness));

    Path<Vector2> maskPath;
    archive(cereal::make_nvp("MaskStrokePath", maskPath));

    // Version 1 has the texture record here, versions 2 to 5 have nothing, and versions from 6 on
    // have the fits. Up to version 5 the map therefore stays empty.
    StoredTransforms transforms;
    if (version <= 1) {
        SimulationtexTextureInfo dropped;
        archive(cereal::make_nvp("TextureInfo", dropped));
    } else if (version >= 6) {
        archive(cereal::make_nvp("SimulationComponentTransformData", transforms));
    }

    setGlobalWhitening(whitening);
    if (version >= 5)
        setGlobalHighlights(highlights);
    setGlobalBrightness(brightness);
    m_maskStrokePath.importPoints(maskPath);
    // The loaded map replaces the old one rather than merging with it, so fits held before loading
    // are gone.
    m_storedTransforms = std::move(transforms);

    // The setters above mark the layer dirty, so the flag is cleared after them; otherwise a
    // freshly loaded layer would count as changed.
    clearDirty();
    ++_transformRevision;
    updateTransform();
    // Version 6 is included although its fields are read just like those of version 7.
    if (version <= 6)
        m_loadedFromOlderVersion = true;
}

// The save and load templates are defined in this source file, so other sources can link to them
// only through the instantiations made here.
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SimulationComponentTransform)
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SmileSimulationLayer)

} // namespace LibVellox

// The relation lets cereal handle the layer through a pointer to Layer. The dynamic-init name has
// to match the one used to force this registration where the code is linked from a static library.
VELLOX_REGISTER_ARCHIVE_CLASS(SmileSimulationLayer)
CEREAL_REGISTER_POLYMORPHIC_RELATION(LibVellox::Layer, LibVellox::SmileSimulationLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_smile_simulation_layer)
