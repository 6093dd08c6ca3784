#pragma once

// What BrushDefinition and BrushDefinitionV2 share: their defaults and their stored form, which
// are identical for both classes. Include after serialization/VelloxArchives.h, from the two
// brush sources only.

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "serialization/ArchiveRecords.h"

#include <cstdint>
#include <memory>
#include <string>

class GpuProgram;
class Texture2D;

namespace LibVellox {
namespace BrushCommon {

// The second texture every new brush starts with: the glow image, shared through the texture cache.
std::shared_ptr<Texture2D> defaultGlowTexture();
// The device's standard textured program; null while no GPU device exists (brushes loaded on a
// worker thread before engine start never draw with it).
GpuProgram *defaultShader();
// The stored "path" of a brush's first texture: empty for none and for the default texture.
std::string texturePath(const std::shared_ptr<Texture2D> &texture);

template<class Brush> void applyDefaults(Brush &brush)
{
    brush.m_Texture = Texture2D::defaultTexture;
    brush.m_GlowTexture = defaultGlowTexture();
    brush.m_BlendState = &blendOpaque;
    brush.m_Shader = defaultShader();
}

template<class Params, class Archive> void saveParams(const Params &params, Archive &archive)
{
    archive(cereal::make_nvp("center", StoredVector2(params.center)), cereal::make_nvp("rotation", params.rotation),
        cereal::make_nvp("zoom", params.zoom), cereal::make_nvp("texWidth", params.texWidth),
        cereal::make_nvp("texHeight", params.texHeight));
}

template<class Params, class Archive> void loadParams(Params &params, Archive &archive)
{
    StoredVector2 center;
    archive(cereal::make_nvp("center", center), cereal::make_nvp("rotation", params.rotation),
        cereal::make_nvp("zoom", params.zoom), cereal::make_nvp("texWidth", params.texWidth),
        cereal::make_nvp("texHeight", params.texHeight));
    params.center = center.toVector2();
}

// Every class version has this one form.
template<class Brush, class Archive> void saveBrush(const Brush &brush, Archive &archive)
{
    archive(cereal::make_nvp("m_MeshingType", brush.m_MeshingType),
        cereal::make_nvp("TextureRepeat", StoredVector2(brush.TextureRepeat)),
        cereal::make_nvp("RadiusBounds", StoredVector2(brush.RadiusBounds)),
        cereal::make_nvp("m_Color", StoredColor(brush.m_Color)), cereal::make_nvp("lineStyle", brush.lineStyle),
        cereal::make_nvp("IsSampledTextureBrush", brush.IsSampledTextureBrush));
    if (brush.IsSampledTextureBrush)
        archive(cereal::make_nvp("texParams", brush.texParams));
    else
        archive(cereal::make_nvp("path", texturePath(brush.m_Texture)));
}

template<class Brush, class Archive> void loadBrush(Brush &brush, Archive &archive)
{
    StoredVector2 repeat;
    StoredVector2 radiusBounds;
    StoredColor color;
    archive(cereal::make_nvp("m_MeshingType", brush.m_MeshingType), cereal::make_nvp("TextureRepeat", repeat),
        cereal::make_nvp("RadiusBounds", radiusBounds), cereal::make_nvp("m_Color", color),
        cereal::make_nvp("lineStyle", brush.lineStyle),
        cereal::make_nvp("IsSampledTextureBrush", brush.IsSampledTextureBrush));
    brush.TextureRepeat = repeat.toVector2();
    brush.RadiusBounds = radiusBounds.toVector2();
    brush.m_Color = color.toPacked();
    if (brush.IsSampledTextureBrush) {
        archive(cereal::make_nvp("texParams", brush.texParams));
    } else {
        // The stored path is read past, never opened: a loaded brush keeps its default texture.
        std::string ignoredPath;
        archive(cereal::make_nvp("path", ignoredPath));
    }
}

} // namespace BrushCommon
} // namespace LibVellox
