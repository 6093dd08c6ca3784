/*
 * Builds, converts, saves and loads the brush that strokes hold. A brush starts either from the
 * shared defaults or from an older BrushDefinition, whose values it takes over. Saving and loading
 * go through the BrushCommon templates, so a change to the stored form there affects both brush
 * classes at once.
 */
#include "strokes/BrushDefinitionV2.h"

#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include "gpu/Texture2D.h"
#include "serialization/ArchiveLoadGuard.h"
#include "strokes/BrushCommon.h"
#include "strokes/BrushDefinition.h"

namespace LibVellox {

BrushDefinitionV2::BrushDefinitionV2()
{
    BrushCommon::applyDefaults(*this);
}

// Does not call applyDefaults: textures, blend state and shader come from the source, null
// pointers included. A member added to both classes must be added here too, or the converted brush
// silently keeps its initial value.
BrushDefinitionV2::BrushDefinitionV2(const BrushDefinition &source)
    : lineStyle(source.lineStyle)
    , m_MeshingType(source.m_MeshingType)
    , m_Texture(source.m_Texture)
    , m_GlowTexture(source.m_GlowTexture)
    , TextureRepeat(source.TextureRepeat)
    , RadiusBounds(source.RadiusBounds)
    , m_Color(source.m_Color)
    , m_BlendState(source.m_BlendState)
    , m_Shader(source.m_Shader)
    , IsSampledTextureBrush(source.IsSampledTextureBrush)
{
    // Copied field by field because the two nested TextureSampleParams are unrelated types,
    // despite having the same members.
    texParams.center = source.texParams.center;
    texParams.rotation = source.texParams.rotation;
    texParams.zoom = source.texParams.zoom;
    texParams.texWidth = source.texParams.texWidth;
    texParams.texHeight = source.texParams.texHeight;
}

BrushDefinitionV2::~BrushDefinitionV2() = default;

template<class Archive> void BrushDefinitionV2::TextureSampleParams::save(Archive &archive, std::uint32_t) const
{
    BrushCommon::saveParams(*this, archive);
}

template<class Archive> void BrushDefinitionV2::TextureSampleParams::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<BrushDefinitionV2::TextureSampleParams>(version, "BrushDefinitionV2::TextureSampleParams");
    BrushCommon::loadParams(*this, archive);
}

template<class Archive> void BrushDefinitionV2::save(Archive &archive, std::uint32_t) const
{
    BrushCommon::saveBrush(*this, archive);
}

template<class Archive> void BrushDefinitionV2::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<BrushDefinitionV2>(version, "BrushDefinitionV2");
    ArchiveLoadGuard::noteLoaded(this, ArchiveLoadGuard::Kind::Brush);
    // Textures, blend state and shader are not restored from the archive, so they stay as the
    // constructor set them.
    BrushCommon::loadBrush(*this, archive);
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(BrushDefinitionV2)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(BrushDefinitionV2)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_brush_definition_v2)
