/*
 * Holds the mouth outline and announces its changes. The sprite and the shadow are looked up by
 * key on each request, so replacing either child leaves no stale pointer here.
 */
#include "layers/MaskLayer.h"

#include "render/Sprite.h"

namespace LibVellox {

MaskLayer::MaskLayer() = default;

MaskLayer::~MaskLayer() = default;

int MaskLayer::type() const
{
    return ElementType::MaskLayer;
}

void MaskLayer::setMaskPath(const Path<Vector2> &path)
{
    // Given the layer's own path, it skips the copy but still marks and announces.
    if (&path != &m_maskPath)
        m_maskPath.importPoints(path);
    m_maskPath.markDirty();
    markDirty();
    emit maskPathUpdated();
}

std::shared_ptr<Sprite> MaskLayer::maskSprite()
{
    return std::dynamic_pointer_cast<Sprite>(findSharedByKey(shared_from_this(), maskSpriteKey));
}

std::shared_ptr<SceneElement> MaskLayer::mouthShadow()
{
    std::shared_ptr<SceneElement> found = findSharedByKey(shared_from_this(), mouthShadowKey);
    return found && found->type() == ElementType::MouthShadow ? found : nullptr;
}

} // namespace LibVellox
