/*
 * Keeps shared textures in a two-level map, first by id and then by sub key, behind one
 * process-wide instance created at its first use.
 */
#include "buffers/TextureRegistry.h"

#include "gpu/Texture2D.h"

namespace LibVellox {

TextureRegistry::TextureRegistry() = default;

TextureRegistry::~TextureRegistry() = default;

TextureRegistry &TextureRegistry::getInstance()
{
    static TextureRegistry instance;
    return instance;
}

void TextureRegistry::registerTexture(const std::shared_ptr<Texture2D> &texture, std::int32_t id, std::int32_t subKey)
{
    // A missing group is created here, and a pair registered twice keeps the later texture.
    m_textures[id][subKey] = texture;
}

std::shared_ptr<Texture2D> TextureRegistry::getTexture(std::int32_t id, std::int32_t subKey) const
{
    const auto group = m_textures.find(id);
    if (group == m_textures.end())
        return {};
    const auto entry = group->second.find(subKey);
    if (entry == group->second.end())
        return {};
    return entry->second;
}

} // namespace LibVellox
