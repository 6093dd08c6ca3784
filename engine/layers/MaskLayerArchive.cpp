// The stored form of the lip mask: the layer part, then the outline in the point-path form. A stored
// layer without an outline comes back with its mask sprite and mouth shadow switched off.

#include "layers/MaskLayer.h"

#include "serialization/ArchiveInstantiation.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>

#include "render/Sprite.h"

namespace LibVellox {

template<class Archive> void MaskLayer::save(Archive &archive) const
{
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("maskPath", m_maskPath));
}

template<class Archive> void MaskLayer::load(Archive &archive)
{
    Path<Vector2> stored;
    archive(cereal::base_class<Layer>(this), cereal::make_nvp("maskPath", stored));
    setMaskPath(stored);

    if (!m_maskPath.isEmpty())
        return;
    if (const std::shared_ptr<Sprite> sprite = maskSprite()) {
        sprite->setActive(false, false);
        if (const std::shared_ptr<SceneElement> shadow = mouthShadow())
            shadow->setActive(false, false);
    }
}

VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(MaskLayer)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(MaskLayer)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_mask_layer)
