#include "tools/ToolManager.h"

#include "buffers/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"

namespace LibVellox {

bool magnifierOpen = false;

namespace {
// The loupe's edge in logical pixels.
constexpr float loupeLogicalSize = 220.0f;
} // namespace

ToolManager::ToolManager(std::weak_ptr<DrawContext> drawContext)
    : m_drawContext(std::move(drawContext))
{
    magnifierOpen = false;
}

ToolManager::~ToolManager() = default;

void ToolManager::showMagnifier(const Vector2 &scenePosition)
{
    magnifierOpen = true;
    const std::shared_ptr<DrawContext> context = m_drawContext.lock();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    if (m_magnifier) {
        m_magnifier->setActive(true, true);
    } else {
        const int size = int(loupeLogicalSize * context->contentScaleFactor);
        m_magnifier = std::make_shared<MagnifierLoupe>(size, size, &TextureRegistry::getInstance(), 1.0f);
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->addElement(m_magnifier);
    }
    m_magnifier->setPosition(scenePosition);
    m_magnifier->setViewingScenePos(scenePosition);
    emit magnifierOpened();
}

void ToolManager::moveMagnifier(const Vector2 &scenePosition)
{
    if (!m_magnifier)
        return;
    m_magnifier->setPosition(scenePosition);
    m_magnifier->setViewingScenePos(scenePosition);
}

void ToolManager::hideMagnifier()
{
    if (m_magnifier) {
        m_magnifier->setActive(false, true);
        // Taken out of the layer that holds it, under its scene's lock: the view may be gone, or
        // another layer made active, while the loupe was open.
        if (const std::shared_ptr<SceneElement> parent = m_magnifier->parentElement()) {
            std::weak_ptr<Scene> scene;
            if (Scene *current = parent->scene())
                scene = current->weak_from_this();
            SceneLock lock(scene);
            // As the scene discards an element: the layer forgets it entirely.
            if (const auto layer = std::dynamic_pointer_cast<ContentLayer>(parent))
                layer->removeElement(m_magnifier);
            else
                parent->removeChild(m_magnifier);
        }
        m_magnifier.reset();
    }
    magnifierOpen = false;
    emit magnifierDismissed();
}

} // namespace LibVellox
