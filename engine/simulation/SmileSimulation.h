#pragma once

#include "scene/SceneElement.h"
#include "serialization/VelloxClassVersion.h"
#include "strokes/Path.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LibVellox {

class SimulationComponent;

// The element in which older scenes hold the tooth simulation: tooth fills, a mouth mask and other
// children, a mask outline, one texture placement and the global whitening and lightness. Only the
// scene loaders create it. It stays where the archive put it, inert: it draws nothing (its subtree
// neither), adds nothing to bounds, and every save writes it back as it was read.
//
// It declares no meta-object of its own. Constructing one resets the process-wide whitening values;
// loading one sets them from the stored ones.
class SmileSimulation : public SceneElement
{
public:
    // The element's own placement record: the fill's record form at its class version 2, without the
    // polymorphic registration. Initialised from the start.
    struct SimulationtexTextureInfo
    {
        std::string TexturePath;
        Vector2 Scale { 0.0f, 0.0f };
        float Angle = 0.0f;
        bool AdjustPosition = false;
        Vector2 Position { 0.0f, 0.0f };
        bool Initialized = true;

        template<class Archive> void save(Archive &archive, std::uint32_t version) const;
        template<class Archive> void load(Archive &archive, std::uint32_t version);
    };

    SmileSimulation();
    explicit SmileSimulation(const SimulationtexTextureInfo &textureInfo);
    ~SmileSimulation() override;

    int type() const override;
    // Invalid: the element takes no part in a union of bounds.
    BoundingBox bounds() override;
    void invalidateGeometry() override;
    // Neither of them reaches the children.
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Render(RenderBuffer *target) override;

    using FillList = std::vector<std::shared_ptr<SimulationComponent>>;
    FillList &fills() { return m_fills; }
    bool hasFillForStroke(const std::shared_ptr<SceneElement> &stroke) const;
    // Only active fills of the stroke count.
    bool isFillActiveForStroke(const std::shared_ptr<SceneElement> &stroke) const;

    std::shared_ptr<SceneElement> mouthMask() const { return m_mouthMask; }
    // Makes the mask unselectable, with its subtree, and adds it as a child; a previous mask stays
    // among the children.
    void setMouthMask(const std::shared_ptr<SceneElement> &mask);
    void removeMouthMask();

    ChildList &otherChildren() { return m_otherChildren; }
    void addOtherChild(const std::shared_ptr<SceneElement> &child);
    void removeOtherChild(const std::shared_ptr<SceneElement> &child);

    // The element keeps the values as given; the process-wide whitening effect gets them clamped.
    float globalWhitening() const { return m_globalWhitening; }
    void setGlobalWhitening(float whitening);
    float globalLightness() const { return m_globalLightness; }
    void setGlobalLightness(float lightness);

    Path<Vector2> &maskStrokePath() { return m_maskStrokePath; }
    void setMaskStrokePath(const Path<Vector2> &path);

    const SimulationtexTextureInfo &textureInfo() const { return m_textureInfo; }

    // Class version 1: the element part, "Fills", "OtherChildren", "MouthMask" (ids; 0, which no element
    // has, for no mask), "GlobalWhitening", "GlobalLightness", "MaskStrokePath", "TextureInfo". Ids
    // that name no child of the right kind are dropped on loading.
    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);

private:
    std::shared_ptr<SceneElement> m_mouthMask;
    FillList m_fills;
    ChildList m_otherChildren;
    Path<Vector2> m_maskStrokePath;
    float m_globalWhitening = 0.0f;
    float m_globalLightness = 0.0f;
    SimulationtexTextureInfo m_textureInfo;
};

} // namespace LibVellox

CEREAL_CLASS_VERSION(LibVellox::SmileSimulation, 1)
CEREAL_CLASS_VERSION(LibVellox::SmileSimulation::SimulationtexTextureInfo, 1)
