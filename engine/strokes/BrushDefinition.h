#pragma once

#include "base/PackedColor.h"
#include "gpu/GpuStates.h"
#include "math/Vector2.h"

#include <cstdint>
#include <memory>

class GpuProgram;
class Texture2D;

namespace LibVellox {

// The brush as stroke archives written before stroke class version 2 store it (member "Brush").
// Loaders read it only to convert it at once into a BrushDefinitionV2; nothing else makes, keeps
// or saves one. Members and stored form are those of BrushDefinitionV2.
class BrushDefinition
{
public:
    struct TextureSampleParams
    {
        Vector2 center { 0.0f, 0.0f };
        // Set by whoever makes a sampled brush, or by loading; 0 until then.
        float rotation = 0.0f;
        float zoom = 1.0f;
        std::uint32_t texWidth = 250;
        std::uint32_t texHeight = 250;

        template<class Archive> void save(Archive &archive, std::uint32_t version) const;
        template<class Archive> void load(Archive &archive, std::uint32_t version);
    };

    BrushDefinition();
    virtual ~BrushDefinition();

    std::uint32_t lineStyle = 1;
    std::uint32_t m_MeshingType = 0;
    std::shared_ptr<Texture2D> m_Texture;
    std::shared_ptr<Texture2D> m_GlowTexture;
    Vector2 TextureRepeat { 1.0f, 1.0f };
    Vector2 RadiusBounds { 1.0f, 1.0f };
    PackedColor m_Color = opaqueWhite;
    // Owned by the GPU layer, which outlives every brush.
    const BlendPreset *m_BlendState = nullptr;
    GpuProgram *m_Shader = nullptr;
    bool IsSampledTextureBrush = false;
    TextureSampleParams texParams;

    template<class Archive> void save(Archive &archive, std::uint32_t version) const;
    template<class Archive> void load(Archive &archive, std::uint32_t version);
};

} // namespace LibVellox
