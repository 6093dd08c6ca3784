#pragma once

#include "layers/Layer.h"
#include "strokes/Path.h"

#include <memory>

namespace LibVellox {

class Sprite;

// The lip mask of one photo: the closed outline of the mouth opening, and two keyed children made by
// the lip-mask tool, the mask sprite (key 17) and the mouth shadow (key 14). After a load without an
// outline both children are switched off.
class MaskLayer : public Layer
{
    Q_OBJECT

public:
    static constexpr int mouthShadowKey = 14;
    static constexpr int maskSpriteKey = 17;

    MaskLayer();
    ~MaskLayer() override;

    int type() const override;

    // A copy: changes reach the layer only through setMaskPath.
    Path<Vector2> maskPath() const { return m_maskPath; }
    // Takes the points and the closed flag, marks the layer for redraw and always announces it.
    void setMaskPath(const Path<Vector2> &path);

    // The first sprite under key 17 in the layer's subtree (the layer first); empty when the element
    // there is no sprite. Needs the layer's own shared reference.
    std::shared_ptr<Sprite> maskSprite();
    // The same for the mouth shadow (type code 18) under key 14.
    std::shared_ptr<SceneElement> mouthShadow();

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

signals:
    void maskPathUpdated();

private:
    Path<Vector2> m_maskPath;
};

} // namespace LibVellox
