/*
 * Ties the design helpers' shared context to the thread that makes it, and reads a scene's lip
 * outline, which is an empty path when any link from scene to mask layer is missing.
 */
#include "screens/design/LMDesignContext.h"

#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"

#include <QThread>

LMDesignContext::LMDesignContext()
    : m_thread(QThread::currentThread())
{
}

LMDesignContext::~LMDesignContext() = default;

LibVellox::Path<Vector2> LMDesignContext::lipOutlineOf(const LibVellox::SynchronizingScene &scene)
{
    // Held until the returned path is built, so scene and layers are read under one lock.
    const SceneLock lock(scene);
    const std::shared_ptr<LibVellox::Scene> shown = lock.scene();
    const std::shared_ptr<LibVellox::ContentLayer> layer = shown ? shown->activeContentLayer() : nullptr;
    const auto mask = layer
        ? std::dynamic_pointer_cast<LibVellox::MaskLayer>(layer->childByKey(LibVellox::ContentLayer::lipMaskLayerKey))
        : nullptr;
    return mask ? mask->maskPath() : LibVellox::Path<Vector2>();
}
