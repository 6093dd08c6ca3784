/*
 * Turns a scene pointer into a weak reference and resolves it anew for every lookup.
 */
#include "scene/SceneReference.h"

#include "scene/Scene.h"

namespace LibVellox {

SceneReference::SceneReference(Scene *scene)
    : m_scene(scene ? scene->weak_from_this() : std::weak_ptr<Scene>())
{
}

SceneReference::SceneReference(const std::shared_ptr<Scene> &scene)
    : m_scene(scene)
{
}

std::shared_ptr<SceneElement> SceneReference::elementById(ElementId id) const
{
    // This strong pointer keeps the scene alive during the lookup.
    const std::shared_ptr<Scene> scene = m_scene.lock();
    return scene ? scene->elementById(id) : nullptr;
}

} // namespace LibVellox
