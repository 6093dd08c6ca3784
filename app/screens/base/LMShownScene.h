#pragma once

#include "scene/SceneLock.h"
#include "scene/SynchronizingScene.h"

#include <memory>

namespace LibVellox {
class ContentLayer;
class DesignLayer;
class DrawContext;
class RenderPanel;
class Scene;
} // namespace LibVellox

// The scene a render panel shows, locked for the guard's lifetime, with its active content layer. The
// guard keeps the scene alive while it holds the lock. Every part is empty when there is no draw context,
// no such panel or no scene; the layer is empty when the scene has no content layer. The scene's mutex is
// recursive, so a guard may be taken while another on the same scene is held. GUI thread only.
class LMShownScene
{
public:
    // The active render panel of the draw context (made when the context has none).
    explicit LMShownScene(const std::shared_ptr<LibVellox::DrawContext> &context);
    // The panel at that index; nothing for an index at or past the panel count.
    LMShownScene(const std::shared_ptr<LibVellox::DrawContext> &context, unsigned panelIndex);
    ~LMShownScene();

    LMShownScene(const LMShownScene &) = delete;
    LMShownScene &operator=(const LMShownScene &) = delete;

    explicit operator bool() const { return bool(m_scene); }
    const std::shared_ptr<LibVellox::Scene> &scene() const { return m_scene; }
    const std::shared_ptr<LibVellox::ContentLayer> &layer() const { return m_layer; }
    // The layer's active design layer; empty without a layer or when its active index names none.
    std::shared_ptr<LibVellox::DesignLayer> designLayer() const;
    LibVellox::Scene *operator->() const { return m_scene.get(); }

private:
    LMShownScene(const std::shared_ptr<LibVellox::RenderPanel> &panel);

    LibVellox::SynchronizingScene m_handle;
    SceneLock m_lock;
    std::shared_ptr<LibVellox::Scene> m_scene;
    std::shared_ptr<LibVellox::ContentLayer> m_layer;
};
