#pragma once

#include "scene/SceneElement.h"

#include <memory>

namespace LibVellox {

class PostProcessEffect;

// The scene element that groups other elements: it draws its children in child order and reports
// their united bounds. Base of every layer class; a plain Layer also serves as a container.
//
// A layer may draw its children through a post-process chain, shared with other layers that were
// stored with the same chain. The chain is skipped while the view moves, so that pans and zooms draw
// without offscreen passes.
class Layer : public SceneElement
{
    Q_OBJECT

public:
    Layer();
    ~Layer() override;

    int type() const override;
    // The union of the children's boxes, active or not, as they report them; invalid without children.
    BoundingBox bounds() override;
    void invalidateGeometry() override;
    // Through the chain while it is enabled; afterwards the chain is enabled for the next frame only
    // when the active panel's view is at rest.
    void Render(RenderBuffer *target) override;
    // Sizes the chain to the panel being drawn, once the draw context has its frame buffer.
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    std::shared_ptr<PostProcessEffect> postProcessEffect() const { return m_postProcessEffect; }
    // An empty pointer removes the chain.
    void setPostProcessEffect(const std::shared_ptr<PostProcessEffect> &effect);

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

protected:
    std::shared_ptr<PostProcessEffect> m_postProcessEffect;
};

} // namespace LibVellox
