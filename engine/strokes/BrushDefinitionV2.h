#pragma once

#include "base/PackedColor.h"
#include "gpu/GpuStates.h"
#include "math/Vector2.h"
#include "serialization/VelloxClassVersion.h"

#include <cstdint>
#include <memory>

class GpuProgram;
class Texture2D;

namespace LibVellox {

class BrushDefinition;

// How a stroke's mesh is textured: the textures bound on units 0 and 1 while the stroke draws,
// and, for a brush whose first texture is sampled from the photo, the sampled region.
//
// Held by strokes through std::shared_ptr and shared, never copied. Only the two textures are
// read by drawing and texParams by the smudge strokes; the other members are carried and saved.
class BrushDefinitionV2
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

    // First texture: the shared default texture; second: the glow image, through the texture cache.
    BrushDefinitionV2();
    // Takes every member of an old brush, sharing its textures, preset and program.
    explicit BrushDefinitionV2(const BrushDefinition &source);
    virtual ~BrushDefinitionV2();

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

CEREAL_CLASS_VERSION(LibVellox::BrushDefinitionV2, 2)
CEREAL_CLASS_VERSION(LibVellox::BrushDefinitionV2::TextureSampleParams, 2)
