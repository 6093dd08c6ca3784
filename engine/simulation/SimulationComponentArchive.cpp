// The stored form of the tooth fill (class version 3): the sprite part, "associatedStrokeId",
// "storedTransforms" (per texture key its fit, [scale, anchor]), "TextureInfo" (from version 2) and the
// file paths of the whitened, highlights and whitened-highlights textures (from version 3; "-" for an
// empty slot). A loaded fill holds those textures as paths until its first update, which reads only the
// ones the fill may read (see SimulationComponent::Update).

#include "simulation/SimulationComponent.h"

#include "gpu/Texture2D.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/ArchiveRecords.h"
#include "serialization/StoredClassVersion.h"
#include "serialization/StoredSequence.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <QString>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace LibVellox {

namespace {

// Written for an empty slot; any stored path shorter than two bytes reads as one.
const std::string noTexture = "-";

// One entry of the stored fits: {"key", "value": [scale, anchor]}.
struct StoredTransform
{
    std::string key;
    std::vector<StoredVector2> value;

    template<class Archive> void serialize(Archive &archive)
    {
        archive(cereal::make_nvp("key", key), cereal::make_nvp("value", storedSequence(value)));
    }
};

std::string storedPath(const std::shared_ptr<Texture2D> &texture)
{
    return texture && !texture->path.isEmpty() ? texture->path.toStdString() : noTexture;
}

// The texture file is read at the first update, not here: loading makes no file or GL access.
std::shared_ptr<Texture2D> pathOnlyTexture(const std::string &path)
{
    if (path.size() < 2)
        return nullptr;
    return std::make_shared<Texture2D>(QString::fromUtf8(path.data(), qsizetype(path.size())));
}

} // namespace

template<class Archive> void SimulationComponent::save(Archive &archive, std::uint32_t) const
{
    std::vector<StoredTransform> transforms;
    transforms.reserve(m_storedTransforms.size());
    for (const auto &[key, fit] : m_storedTransforms) {
        StoredTransform entry { key, {} };
        std::transform(
            fit.begin(), fit.end(), std::back_inserter(entry.value), [](const Vector2 &v) { return StoredVector2(v); });
        transforms.push_back(std::move(entry));
    }

    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("associatedStrokeId", m_associatedStrokeId),
        cereal::make_nvp("storedTransforms", storedSequence(transforms)),
        cereal::make_nvp("TextureInfo", m_textureInfo));
    archive(storedPath(m_whitenedTexture), storedPath(m_highlightsTexture), storedPath(m_whitenedHighlightsTexture));
}

template<class Archive> void SimulationComponent::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<SimulationComponent>(version, "SimulationComponent");
    std::vector<StoredTransform> transforms;
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("associatedStrokeId", m_associatedStrokeId),
        cereal::make_nvp("storedTransforms", storedSequence(transforms)));
    m_storedTransforms.clear();
    for (const StoredTransform &entry : transforms) {
        std::vector<Vector2> fit;
        fit.reserve(entry.value.size());
        for (const StoredVector2 &v : entry.value)
            fit.push_back(v.toVector2());
        // Of two entries with one key, the first stays.
        m_storedTransforms.emplace(entry.key, std::move(fit));
    }

    if (version >= 2)
        archive(cereal::make_nvp("TextureInfo", m_textureInfo));

    if (version >= 3) {
        std::string whitened;
        std::string highlights;
        std::string whitenedHighlights;
        archive(whitened, highlights, whitenedHighlights);
        m_whitenedTexture = pathOnlyTexture(whitened);
        m_highlightsTexture = pathOnlyTexture(highlights);
        m_whitenedHighlightsTexture = pathOnlyTexture(whitenedHighlights);
    }
    m_needsUpdate = true;
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(SimulationComponent)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(SimulationComponent)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_simulation_component)
