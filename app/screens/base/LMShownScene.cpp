/*
 * Finds a panel's scene and locks it for as long as the object lives. Both public constructors
 * only choose the panel; the private one copies its scene handle, locks that and picks the layer
 * under the lock.
 */
#include "screens/base/LMShownScene.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

namespace {

std::shared_ptr<LibVellox::RenderPanel> panelAt(const std::shared_ptr<LibVellox::DrawContext> &context, unsigned index)
{
    if (!context || index >= context->renderPanelCount())
        return nullptr;
    return context->renderPanelAt(index);
}

} // namespace

LMShownScene::LMShownScene(const std::shared_ptr<LibVellox::DrawContext> &context)
    : LMShownScene(context ? context->renderPanel() : nullptr)
{
}

LMShownScene::LMShownScene(const std::shared_ptr<LibVellox::DrawContext> &context, unsigned panelIndex)
    : LMShownScene(panelAt(context, panelIndex))
{
}

// Members are built in declaration order, handle, lock, scene, and each needs the one before.
// Destruction runs backwards, so the layer and scene references go while the lock is still held.
LMShownScene::LMShownScene(const std::shared_ptr<LibVellox::RenderPanel> &panel)
    : m_handle(panel ? panel->scene : LibVellox::SynchronizingScene())
    , m_lock(m_handle)
    , m_scene(m_lock.scene())
{
    if (m_scene && m_scene->contentLayerCount() > 0)
        m_layer = m_scene->activeContentLayer();
}

LMShownScene::~LMShownScene() = default;

std::shared_ptr<LibVellox::DesignLayer> LMShownScene::designLayer() const
{
    return m_layer ? m_layer->activeDesignLayer() : nullptr;
}
