// The stored form of the legacy smile simulation element (class version 1). The lists and the mouth mask
// are stored as element ids of children; the children themselves travel in the element part.

#include "simulation/SmileSimulation.h"

#include "effects/Effect.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"
#include "simulation/SimulationComponent.h"
#include "simulation/TexturePlacementArchive.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include <algorithm>

namespace LibVellox {

namespace {

// Written for an element without a mouth mask: element ids start above 0, so no child has it.
constexpr std::uint32_t noMouthMaskId = 0;

std::shared_ptr<SceneElement> firstChildWithId(const SceneElement::ChildList &children, std::uint32_t id)
{
    const auto it = std::find_if(children.begin(), children.end(),
        [id](const std::shared_ptr<SceneElement> &child) { return child && child->id() == id; });
    return it == children.end() ? nullptr : *it;
}

template<class Element> std::vector<std::uint32_t> idsOf(const std::vector<std::shared_ptr<Element>> &elements)
{
    std::vector<std::uint32_t> ids;
    for (const auto &element : elements) {
        if (element)
            ids.push_back(element->id());
    }
    return ids;
}

} // namespace

template<class Archive> void SmileSimulation::SimulationtexTextureInfo::save(Archive &archive, std::uint32_t) const
{
    saveTexturePlacement(archive, *this);
}

template<class Archive> void SmileSimulation::SimulationtexTextureInfo::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SmileSimulation::SimulationtexTextureInfo>(version, "SmileSimulation::SimulationtexTextureInfo");
    loadTexturePlacement(archive, *this, false);
}

template<class Archive> void SmileSimulation::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<SceneElement>(this));
    archive(cereal::make_nvp("Fills", storedSequence(idsOf(m_fills))),
        cereal::make_nvp("OtherChildren", storedSequence(idsOf(m_otherChildren))),
        cereal::make_nvp("MouthMask", m_mouthMask ? std::uint32_t(m_mouthMask->id()) : noMouthMaskId),
        cereal::make_nvp("GlobalWhitening", m_globalWhitening), cereal::make_nvp("GlobalLightness", m_globalLightness),
        cereal::make_nvp("MaskStrokePath", m_maskStrokePath), cereal::make_nvp("TextureInfo", m_textureInfo));
}

template<class Archive> void SmileSimulation::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SmileSimulation>(version, "SmileSimulation");
    archive(cereal::base_class<SceneElement>(this));
    std::vector<std::uint32_t> fillIds;
    std::vector<std::uint32_t> otherIds;
    std::uint32_t mouthMaskId = noMouthMaskId;
    float whitening = 0.0f;
    float lightness = 0.0f;
    Path<Vector2> maskPath;
    archive(cereal::make_nvp("Fills", storedSequence(fillIds)),
        cereal::make_nvp("OtherChildren", storedSequence(otherIds)), cereal::make_nvp("MouthMask", mouthMaskId),
        cereal::make_nvp("GlobalWhitening", whitening), cereal::make_nvp("GlobalLightness", lightness),
        cereal::make_nvp("MaskStrokePath", maskPath), cereal::make_nvp("TextureInfo", m_textureInfo));

    // A listed id that names no child (or, for the fills, a child that is no tooth fill) is dropped.
    m_fills.clear();
    for (std::uint32_t id : fillIds) {
        if (auto fill = std::dynamic_pointer_cast<SimulationComponent>(firstChildWithId(_children, id)))
            m_fills.push_back(std::move(fill));
    }
    m_otherChildren.clear();
    for (std::uint32_t id : otherIds) {
        if (auto child = firstChildWithId(_children, id))
            m_otherChildren.push_back(std::move(child));
    }
    m_mouthMask = firstChildWithId(_children, mouthMaskId);

    // Points and closed flag only: the stored box is not kept.
    m_maskStrokePath.importPoints(maskPath);

    // Only a complete read reaches the process-wide values.
    m_globalWhitening = whitening;
    m_globalLightness = lightness;
    EffectWhitening::setGlobalWhitening(whitening);
    EffectWhitening::setGlobalBrightness(lightness);
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SmileSimulation)
VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SmileSimulation::SimulationtexTextureInfo)

} // namespace LibVellox

CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::SmileSimulation, "LibVellox::SmileSimulation")
CEREAL_REGISTER_DYNAMIC_INIT(vellox_smile_simulation)
