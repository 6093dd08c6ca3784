/*
 * Locks the scene's mutex on construction and unlocks it on destruction, reaching the scene
 * through a weak pointer both times.
 */
#include "scene/SceneLock.h"

#include "scene/Scene.h"
#include "scene/SynchronizingScene.h"

SceneLock::SceneLock(const LibVellox::SynchronizingScene &scene)
    : SceneLock(std::weak_ptr<LibVellox::Scene>(scene.sharedScene()))
{
}

SceneLock::SceneLock(const std::weak_ptr<LibVellox::Scene> &scene)
    : m_scene(scene)
{
    // With the scene already gone, no mutex is taken.
    if (const std::shared_ptr<LibVellox::Scene> locked = m_scene.lock())
        locked->mutex().lock();
    else
        m_scene.reset();
}

SceneLock::~SceneLock()
{
    if (const std::shared_ptr<LibVellox::Scene> locked = m_scene.lock())
        locked->mutex().unlock();
}
