// The stored form of a content layer (class version 3): the layer part, which carries every child,
// then the photo ids, the photo tag and the active design layer index. The indexes are never stored;
// they are rebuilt when the layer is normalised after its load.

#include "layers/ContentLayer.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

namespace LibVellox {

template<class Archive> void ContentLayer::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("primaryPhotoId", m_primaryPhotoId),
        cereal::make_nvp("secondaryPhotoId", m_secondaryPhotoId), cereal::make_nvp("tag", m_tag),
        cereal::make_nvp("activeDesignLayerIndex", m_activeDesignLayerIndex));
}

template<class Archive> void ContentLayer::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<ContentLayer>(version, "ContentLayer");
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("primaryPhotoId", m_primaryPhotoId),
        cereal::make_nvp("secondaryPhotoId", m_secondaryPhotoId));
    m_tag = 0;
    m_activeDesignLayerIndex = 0;
    if (version >= 1)
        archive(cereal::make_nvp("tag", m_tag));
    if (version >= 2)
        archive(cereal::make_nvp("activeDesignLayerIndex", m_activeDesignLayerIndex));
    normalizeAfterLoad();
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(ContentLayer)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ContentLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_content_layer)
