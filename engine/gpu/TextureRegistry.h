#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class Texture2D;

namespace LibVellox {

// The process-wide table of the small textures that manipulators, measurements, tools and the
// magnifier loupe draw. The application registers them once at engine start-up under an integer
// id (sub-key 0), and every user fetches them by id.
//
// Filled on the GUI thread; read there and by scene loads on worker threads (elements that fetch their
// handle images while they load), hence the lock.
class TextureRegistry
{
public:
    TextureRegistry();
    virtual ~TextureRegistry();

    TextureRegistry(const TextureRegistry &) = delete;
    TextureRegistry &operator=(const TextureRegistry &) = delete;

    // The one registry of the process, created empty on first use.
    static TextureRegistry &getInstance();

    // Stores a reference to texture under (id, subKey), replacing (and releasing) whatever was
    // stored there. An empty pointer is stored like any other.
    void registerTexture(const std::shared_ptr<Texture2D> &texture, std::int32_t id, std::int32_t subKey);

    // The texture stored under (id, subKey), or an empty pointer when there is none.
    std::shared_ptr<Texture2D> getTexture(std::int32_t id, std::int32_t subKey) const;

private:
    mutable std::mutex m_mutex; // guards m_textures
    std::map<std::int32_t, std::map<std::int32_t, std::shared_ptr<Texture2D>>> m_textures;
};

} // namespace LibVellox
