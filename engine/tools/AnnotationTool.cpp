#include "tools/AnnotationTool.h"

#include "buffers/TextureRegistry.h"
#include "measure/CommentPin.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/ToolManager.h"
#include "tools/TouchInputEvent.h"

namespace LibVellox {

int commentPinCounter = 0;

namespace {

constexpr int nearestPick = 0;

std::shared_ptr<TouchInputEvent> eventOf(const AbstractTool::PointList &points)
{
    return std::make_shared<TouchInputEvent>(points);
}

} // namespace

AnnotationTool::AnnotationTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager ? toolManager->drawContext() : std::weak_ptr<DrawContext>())
{
}

AnnotationTool::~AnnotationTool() = default;

int AnnotationTool::type() const
{
    return annotationType;
}

template<typename Visit> bool AnnotationTool::forEachPin(Visit visit)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return false;
    for (const std::shared_ptr<SceneElement> &child : scene->activeContentLayerChildren()) {
        if (auto *pin
            = child && child->type() == ElementType::CommentPin ? dynamic_cast<CommentPin *>(child.get()) : nullptr)
            visit(*pin);
    }
    return true;
}

void AnnotationTool::activate()
{
    forEachPin([](CommentPin &pin) {
        pin.setActive(true, true);
        if (pin.userData() > commentPinCounter)
            commentPinCounter = pin.userData();
    });
}

void AnnotationTool::deactivate()
{
    forEachPin([](CommentPin &pin) { pin.setActive(false, true); });
    commentPinCounter = 0;
}

bool AnnotationTool::contextActionTriggered(unsigned)
{
    return false;
}

void AnnotationTool::touchPressEvent(const PointList &points)
{
    touchEventPressed(eventOf(points));
}

void AnnotationTool::touchMoveEvent(const PointList &points)
{
    touchEventMoved(eventOf(points));
}

void AnnotationTool::touchReleaseEvent(const PointList &points)
{
    touchEventReleased(eventOf(points));
}

void AnnotationTool::touchCancelEvent(const PointList &points)
{
    touchEventCanceled(eventOf(points));
}

bool AnnotationTool::touchEventPressed(const std::shared_ptr<TouchInputEvent> &event)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !event)
        return false;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene || event->points().size() != 1)
        return false;

    const Vector2 scenePoint = panel->view.viewToScene(event->points().front().position);
    DrawContext::ElementList picked;
    context->pickElements(scenePoint, nearestPick, picked, { ElementType::CommentPin });
    if (!picked.empty()) {
        m_currentPin = std::dynamic_pointer_cast<CommentPin>(picked.front());
        return true;
    }

    ++commentPinCounter;
    auto pin = std::make_shared<CommentPin>(commentPinCounter);
    pin->setTexture(TextureRegistry::getInstance().getTexture(CommentPin::imageGroup, 0));
    pin->anchorToTopCenter();
    pin->setPosition(scenePoint);
    pin->setActive(true, true);
    scene->addElement(pin);
    m_currentPin = pin;
    return true;
}

bool AnnotationTool::touchEventMoved(const std::shared_ptr<TouchInputEvent> &event)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !event || event->points().size() != 1 || !m_currentPin)
        return false;
    m_currentPin->setPosition(context->renderPanel()->view.viewToScene(event->points().front().position));
    return true;
}

bool AnnotationTool::touchEventReleased(const std::shared_ptr<TouchInputEvent> &)
{
    m_currentPin.reset();
    return true;
}

bool AnnotationTool::touchEventCanceled(const std::shared_ptr<TouchInputEvent> &)
{
    m_currentPin.reset();
    return true;
}

} // namespace LibVellox
