#pragma once

#include "math/BoundingBox.h"
#include "serialization/VelloxClassVersion.h"
#include "strokes/Stroke.h"

#include <cstdint>
#include <memory>

namespace LibVellox {

class ContentLayer;

// The soft grey band that darkens the inside of the mouth along the lip line, so that simulated teeth
// seem to sit behind the lips. Its path is the arc of the lip-mask outline that runs, in the outline's
// own direction, from its leftmost to its rightmost point; the band lies on the normal's side of that
// arc, strongest on the line, fading across its width, towards both ends and vertically over the
// height of the lip outline.
//
// One shadow belongs to a content layer: it lives in that layer's lip-mask layer under the key 14.
// Nothing happens without a content layer above it. GUI thread only, under the scene lock or inside
// the engine frame.
class MouthShadow : public Stroke
{
    Q_OBJECT

public:
    static constexpr float defaultOpacity = 0.3f;
    static constexpr float defaultSize = 0.2f;
    // Where the band draws among the strokes.
    static constexpr float shadowDepth = 0.005f;

    MouthShadow();
    ~MouthShadow() override;

    int type() const override;
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Render(RenderBuffer *target) override;
    // The shadow is never picked.
    void RenderPick(unsigned pickId) override;

    // The strength of the shadow, 0..1: the brush colour's alpha, its half-intensity grey premultiplied
    // by it. Changes below 0.001 are ignored.
    void setOpacity(float opacity);
    float opacity() const { return m_opacity; }
    // The band width as a fraction of the half diagonal of the shadow's bounds.
    void setSize(float size);
    float size() const { return m_size; }

    // Rebuilds the path from the lip-mask outline of the content layer above; an outline of fewer than
    // two points leaves the path empty.
    void updateFromLipMask();

    // The lip outline's box as last read; invalid until the first read after construction or load.
    const BoundingBox &lipBox() const { return m_lipBox; }
    float fadeOffset() const { return m_fadeOffset; }

    // The brush colour of an opacity: grey trunc(127 x opacity), alpha trunc(255 x opacity).
    static PackedColor colorForOpacity(float opacity);

    // The stroke record, then "associatedSpriteId" (always 0, ignored when read), "opacity" and "size".
    // The brush colour and radius come back with the stroke record.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    std::shared_ptr<ContentLayer> owningContentLayer() const;
    // size x |half extents of bounds()|; left alone while the path is empty, whose box is meaningless.
    void updateBrushRadius();

    BoundingBox m_lipBox;
    float m_fadeOffset = 0.0f;
    float m_opacity = defaultOpacity;
    float m_size = defaultSize;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::MouthShadow, 1)
