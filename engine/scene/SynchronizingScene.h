#pragma once

#include <QMetaType>

#include <memory>

namespace LibVellox {

class Scene;

// The handle in which scenes travel between the case document, the view controllers, the layer
// models and the render panels: one shared reference, copied by sharing. It takes no lock; code
// reaches the scene behind it through a SceneLock built from it.
class SynchronizingScene
{
public:
    SynchronizingScene() = default;
    SynchronizingScene(std::shared_ptr<Scene> scene)
        : m_scene(std::move(scene))
    {
    }
    // Copy only: a moved-from handle keeps its scene, so no holder is ever left empty by a move.
    SynchronizingScene(const SynchronizingScene &) = default;
    SynchronizingScene &operator=(const SynchronizingScene &) = default;

    explicit operator bool() const { return bool(m_scene); }
    const std::shared_ptr<Scene> &sharedScene() const { return m_scene; }
    Scene *get() const { return m_scene.get(); }

    friend bool operator==(const SynchronizingScene &a, const SynchronizingScene &b) { return a.m_scene == b.m_scene; }
    friend bool operator!=(const SynchronizingScene &a, const SynchronizingScene &b) { return a.m_scene != b.m_scene; }

private:
    std::shared_ptr<Scene> m_scene;
};

} // namespace LibVellox

Q_DECLARE_METATYPE(LibVellox::SynchronizingScene)
