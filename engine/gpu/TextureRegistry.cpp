#include "gpu/TextureRegistry.h"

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
    // The texture replaced is let go after the lock: its release may run code of its own.
    std::shared_ptr<Texture2D> replaced = texture;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_textures[id][subKey].swap(replaced);
}

std::shared_ptr<Texture2D> TextureRegistry::getTexture(std::int32_t id, std::int32_t subKey) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto group = m_textures.find(id);
    if (group == m_textures.end())
        return {};
    const auto entry = group->second.find(subKey);
    if (entry == group->second.end())
        return {};
    return entry->second;
}

} // namespace LibVellox
