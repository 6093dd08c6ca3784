#pragma once

#include "scene/SceneElement.h"

#include <memory>

namespace LibVellox {

class Scene;

// How a command refers to its scene: weakly. The scene owns the undo stack that owns the command, so
// a strong reference would keep a closed case's scene, and its textures, alive for good. Once the
// scene has gone, every lookup answers empty and the command changes nothing.
class SceneReference
{
public:
    SceneReference() = default;
    // A scene that no shared pointer owns gives an empty reference.
    explicit SceneReference(Scene *scene);
    explicit SceneReference(const std::shared_ptr<Scene> &scene);

    std::shared_ptr<Scene> lock() const { return m_scene.lock(); }
    const std::weak_ptr<Scene> &weak() const { return m_scene; }

    // The element with that id anywhere in the scene (Scene::elementById); empty once the scene is gone.
    std::shared_ptr<SceneElement> elementById(ElementId id) const;
    template<class T> std::shared_ptr<T> find(ElementId id) const
    {
        return std::dynamic_pointer_cast<T>(elementById(id));
    }

private:
    std::weak_ptr<Scene> m_scene;
};

} // namespace LibVellox
