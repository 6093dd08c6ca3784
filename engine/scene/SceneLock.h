#pragma once

#include <memory>

namespace LibVellox {
class Scene;
class SynchronizingScene;
} // namespace LibVellox

// The scoped guard through which code takes a design's lock: it locks the scene's recursive mutex
// for its lifetime and hands out the scene meanwhile. It does not keep the scene alive; its holder
// keeps a handle for as long as the guard exists. Destroy it on the thread that made it.
class SceneLock
{
public:
    explicit SceneLock(const LibVellox::SynchronizingScene &scene);
    explicit SceneLock(const std::weak_ptr<LibVellox::Scene> &scene);
    ~SceneLock();

    SceneLock(const SceneLock &) = delete;
    SceneLock &operator=(const SceneLock &) = delete;

    // Empty for an empty guard, or once the scene has gone.
    std::shared_ptr<LibVellox::Scene> scene() const { return m_scene.lock(); }

private:
    std::weak_ptr<LibVellox::Scene> m_scene;
};

namespace LibVellox {
using ::SceneLock;
}
