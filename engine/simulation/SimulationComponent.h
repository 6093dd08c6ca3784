#pragma once

#include "render/Sprite.h"
#include "serialization/VelloxClassVersion.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "strokes/Path.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Texture2D;

namespace LibVellox {

class Stroke;

// The tooth fill: a sprite showing the shade texture of one tooth, clipped to the outline of its tooth
// stroke. It lives as the stroke's child with its own transform in scene coordinates (the creator turns
// off the parent's transform), and keeps its clip outline (path fill 0, in scene coordinates) in step
// with the stroke's path: any change of the path asks for a refit, which the next Update makes. The
// refit rebuilds only the outline; the texture quad keeps its position, scale, angle and anchor.
//
// Besides the sprite's own texture (normal shade, unit 0) the fill holds the whitened shade (unit 1),
// the normal shade with highlights (unit 2) and the whitened shade with highlights (unit 3), which the
// texture-mix effect blends. It also keeps the user's fit (scale and anchor) per texture.
//
// The tooth stroke is the fill's parent when that parent is a Stroke. Under any other parent (the
// legacy smile simulation element, the simulation layer) the fill has no tooth stroke: it wires
// nothing, drops refit requests and keeps its last outline. GUI thread only.
class SimulationComponent : public Sprite
{
    Q_OBJECT

public:
    SimulationComponent(ElementId strokeId, SimulationtexTextureInfo info);
    // For the archive loader, which then reads every field.
    SimulationComponent();
    ~SimulationComponent() override;

    // The tooth fill of a tooth stroke: its first child when that reports the fill's type code (23),
    // else empty.
    static std::shared_ptr<SimulationComponent> ofToothStroke(const SceneElement &stroke);

    int type() const override;
    // Wires the fill to its tooth stroke; without one it does nothing more, and the next Update tries
    // again.
    void initialize() override;
    void Render(RenderBuffer *target) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;
    void setSelected(bool selected) override;

    ElementId associatedStrokeId() const { return m_associatedStrokeId; }
    const SimulationtexTextureInfo &textureInfo() const { return m_textureInfo; }

    // No redraw request, no signal.
    void setWhitenedTexture(const std::shared_ptr<Texture2D> &texture);
    void setHighlightsTexture(const std::shared_ptr<Texture2D> &texture);
    void setWhitenedHighlightsTexture(const std::shared_ptr<Texture2D> &texture);
    std::shared_ptr<Texture2D> whitenedTexture() const { return m_whitenedTexture; }
    std::shared_ptr<Texture2D> highlightsTexture() const { return m_highlightsTexture; }
    std::shared_ptr<Texture2D> whitenedHighlightsTexture() const { return m_whitenedHighlightsTexture; }

    // True asks for a refit of the clip outline at the next Update. Invoked by name from the stroke.
    Q_INVOKABLE void setNeedsUpdate(bool needsUpdate);
    bool needsUpdate() const { return m_needsUpdate; }
    bool isInitialized() const { return m_initialized; }
    // The light of the photo under the teeth that a shade material is drawn in (1: as the material is made).
    float photoLight() const { return m_photoLight; }
    // The stroke's path (its own coordinates) as of the last refit or initialisation.
    const Path<Vector2> &strokePath() const { return m_strokePath; }

    // The fit per texture key: [scale, anchor].
    using StoredTransforms = std::map<std::string, std::vector<Vector2>>;
    const StoredTransforms &storedTransforms() const { return m_storedTransforms; }
    // Records the current scale and anchor under storedTransformKey(), replacing an earlier entry.
    void storeTransform();
    // A tiled photo: its source image path less the data folder prefix (the whole path when it lies
    // elsewhere). Otherwise the GL name of the sprite's texture as decimal text: "0" before the texture
    // was first uploaded, and for a fill without texture.
    std::string storedTransformKey() const;

    // Emits simulationComponentTextureUpdated with the tooth stroke's id; a fill without a tooth stroke
    // names the stroke it was made for.
    void notifyTextureUpdated();

    // Class version 3: the sprite part, the stroke id, the stored fits, the placement record (from
    // version 2) and the file paths of the three extra textures (from version 3; "-" for none).
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

signals:
    void effectValuesChanged();
    void simulationComponentCloned(uint clonedSimulationComponentId);
    void simulationComponentTextureUpdated(ElementId parentStrokeID);

public slots:
    // The tooth stroke's path or bounds changed: a refit is asked for only when the path differs from
    // the one of the last refit.
    void parentStrokeModified();

private:
    // The parent, when it is a stroke.
    std::shared_ptr<Stroke> toothStroke() const;
    // Replaces each extra texture that the loader left as a bare path by the texture of that file.
    void loadPendingTextures();
    void refitOutline(const Stroke &stroke);
    // photoLight of the tiled primary photo of the content layer the fill lies in; 1 without one.
    float lightOfPhoto() const;

    ElementId m_associatedStrokeId = 0;
    StoredTransforms m_storedTransforms;
    SimulationtexTextureInfo m_textureInfo;
    bool m_needsUpdate = false;
    bool m_initialized = false;
    std::shared_ptr<Texture2D> m_whitenedTexture;
    std::shared_ptr<Texture2D> m_highlightsTexture;
    std::shared_ptr<Texture2D> m_whitenedHighlightsTexture;
    Path<Vector2> m_strokePath;
    // How brightly the photo under the teeth is lit, read at every Update; 1 draws the shades as made.
    float m_photoLight = 1.0f;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SimulationComponent, 3)
