#include "VelloxItem.h"

#include "VelloxEngine.h"
#include "VelloxNode.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"
#include "tools/EngineEvent.h"
#include "tools/ToolManager.h"

#include <QQuickWindow>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace LibVellox;

namespace {

std::shared_ptr<RenderPanel> firstPanel(const std::shared_ptr<DrawContext> &context)
{
    if (!context || context->renderPanelCount() == 0)
        return nullptr;
    return context->renderPanelAt(0);
}

} // namespace

VelloxItem::VelloxItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    tickTimerId = startTimer(tickInterval);
}

VelloxItem::~VelloxItem()
{
    delete m_toolManager;
}

float VelloxItem::zoomValue() const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    return panel ? panel->view.targetZoom : 1.0f;
}

QPointF VelloxItem::viewPos() const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    return panel ? QPointF(panel->view.position.x, panel->view.position.y) : QPointF();
}

float VelloxItem::curZoomActual() const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    return panel ? panel->view.zoom : 1.0f;
}

float VelloxItem::contentScaleFactor() const
{
    return drawContext ? drawContext->contentScaleFactor : 1.0f;
}

float VelloxItem::warpFactor() const
{
    return drawContext ? drawContext->warpFactor : 1.0f;
}

void VelloxItem::setWarpFactor(float factor)
{
    if (!drawContext)
        return;
    drawContext->setWarpFactor(factor);
    emit warpFactorChanged();
    requestVelloxFrame();
}

void VelloxItem::requestVelloxFrame()
{
    frameRequested = true;
    update();
}

void VelloxItem::setActiveColor(QColor col)
{
    if (!drawContext)
        return;
    drawContext->setActiveColor(float(col.redF()), float(col.greenF()), float(col.blueF()), 1.0f);
    requestVelloxFrame();
}

QColor VelloxItem::activeColor() const
{
    if (!drawContext)
        return {};
    const PackedColor color = drawContext->activeColor;
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF), int((color >> 24) & 0xFF));
}

void VelloxItem::setBackgroundColor(QColor col)
{
    if (!drawContext)
        return;
    drawContext->clearColor = packColor(col.red(), col.green(), col.blue(), col.alpha());
    requestVelloxFrame();
}

void VelloxItem::setDesktopOverlayMode(bool on)
{
    if (!drawContext)
        return;
    drawContext->setDesktopOverlayMode(on);
    requestVelloxFrame();
}

void VelloxItem::zoomAbsolute(float scaleVale, bool animated)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.setZoom(scaleVale, animated);
        panel->setViewBounds(view);
    }
    emit zoomChanged();
    requestVelloxFrame();
}

void VelloxItem::zoomAbsoluteNormalized(float scaleValue)
{
    zoomAbsolute(scaleValue * 5.95f + 0.05f, true);
}

void VelloxItem::zoomRelative(float factor, bool animated)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    // NaN keeps the zoom as it is.
    const float limited = std::isnan(factor) ? 1.0f : std::clamp(factor, 0.5f, 2.0f);
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.zoomRelative(limited, animated);
        panel->setViewBounds(view);
    }
    emit zoomChanged();
    requestVelloxFrame();
}

std::shared_ptr<Sprite> VelloxItem::framingPhoto() const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return nullptr;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    if (!layer)
        return nullptr;
    const std::shared_ptr<Sprite> primary = layer->primaryPhoto();
    const std::shared_ptr<Sprite> candidate = primary && primary->color()[3] != 0 ? primary : layer->secondaryPhoto();
    if (candidate && candidate->Width != 0)
        return candidate;
    return primary;
}

void VelloxItem::zoomFitToView()
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    const std::shared_ptr<Sprite> photo = framingPhoto();
    if (!panel || !photo)
        return;
    BoundingBox box;
    {
        SceneLock lock(panel->scene);
        box = photo->bounds();
    }
    const float viewWidth = float(width()) * drawContext->contentScaleFactor;
    if (viewWidth <= 0.0f)
        return;
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.setZoom(2.0f * box.offset.x / viewWidth, true);
        view.setPosition(box.center, true);
        panel->setViewBounds(view);
    }
    emit zoomChanged();
    requestVelloxFrame();
}

QRectF VelloxItem::sceneBounds() const
{
    const QRectF fallback(-500, -500, 1000, 1000);
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    const std::shared_ptr<Sprite> photo = framingPhoto();
    if (!panel || !photo)
        return fallback;
    SceneLock lock(panel->scene);
    const Vector2 half = photo->bounds().offset;
    return QRectF(-half.x, -half.y, 2.0 * half.x, 2.0 * half.y);
}

void VelloxItem::onPanUpdated(float dx, float dy)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    SceneView view = panel->view;
    const float zoom = view.targetZoom;
    view.translate(Vector2(-zoom * dx, -zoom * dy), true);
    panel->setViewBounds(view);
    zoomChangePending = true;
    requestVelloxFrame();
}

void VelloxItem::setPhotoRotation(float angle)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    {
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (const std::shared_ptr<Sprite> photo = layer ? layer->primaryPhoto() : nullptr)
            photo->setAngle((angle - 90.0f) * std::numbers::pi_v<float> / 180.0f);
    }
    requestVelloxFrame();
}

void VelloxItem::setSecondaryPhotoAlpha(float alpha)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    {
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (const std::shared_ptr<Sprite> photo = layer ? layer->secondaryPhoto() : nullptr) {
            const auto byte = std::uint8_t(static_cast<long long>(alpha * 255.0f) & 0xFF);
            photo->setColor(Sprite::Color { byte, byte, byte, byte }, false);
        }
    }
    requestVelloxFrame();
}

QPointF VelloxItem::mapItemToScene(QPointF itemPos) const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return {};
    const float scale = drawContext->contentScaleFactor;
    const Vector2 scene = panel->view.viewToScene(Vector2(float(itemPos.x()) * scale, float(itemPos.y()) * scale));
    return QPointF(scene.x, scene.y);
}

QPointF VelloxItem::mapSceneToItem(QPointF scenePos) const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return {};
    const float scale = drawContext->contentScaleFactor;
    const Vector2 view = panel->view.sceneToView(Vector2(float(scenePos.x()), float(scenePos.y())));
    return QPointF(view.x / scale, view.y / scale);
}

void VelloxItem::setRenderingEnabled(bool enabled)
{
    if (node)
        node->setRenderingEnabled(enabled);
    if (enabled)
        requestVelloxFrame();
}

std::unique_ptr<SceneLock> VelloxItem::lockScene()
{
    if (!drawContext)
        return std::make_unique<SceneLock>(std::weak_ptr<Scene>());
    return std::make_unique<SceneLock>(drawContext->renderPanel()->scene);
}

QFuture<QImage> VelloxItem::takeSnapshot(const QPointF &position, const QSize &size, float zoom, float lineWidthFactor)
{
    if (!node || !drawContext)
        return QtFuture::makeReadyFuture(QImage());
    requestVelloxFrame();
    return node->takeSnapshot(size, zoom, position, lineWidthFactor, 0xFFFFFFFFu);
}

QFuture<QImage> VelloxItem::takeElementSnapshot(
    const QPointF &position, const QSize &size, int photoTag, float zoom, float lineWidthFactor)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!node || !panel)
        return QtFuture::makeReadyFuture(QImage());
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    const std::shared_ptr<Sprite> photo = layer ? layer->photoByTag(photoTag) : nullptr;
    if (!photo)
        return QtFuture::makeReadyFuture(QImage());
    requestVelloxFrame();
    return node->takeSnapshot(size, zoom, position, lineWidthFactor, photo->id());
}

void VelloxItem::queueEvent(const std::shared_ptr<EngineEvent> &event)
{
    pendingEvents.push_back(event);
    requestVelloxFrame();
}

void VelloxItem::processPendingEvents()
{
    while (!pendingEvents.empty()) {
        const std::shared_ptr<EngineEvent> event = pendingEvents.front();
        pendingEvents.pop_front();
        if (m_toolManager)
            m_toolManager->processEvent(event);
    }
}

bool VelloxItem::needsFrame()
{
    if (frameRequested || !pendingEvents.empty())
        return true;
    if (!drawContext)
        return false;
    if (drawContext->needsRender())
        return true;
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return false;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return false;
    const int undoIndex = scene->undoStack()->index();
    const bool changed = undoIndex != lastUndoIndex;
    lastUndoIndex = undoIndex;
    return changed;
}

void VelloxItem::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != tickTimerId) {
        QQuickItem::timerEvent(event);
        return;
    }
    if (!drawContext) {
        update();
        return;
    }
    const bool requested = frameRequested;
    frameRequested = false;
    if (requested || needsFrame())
        update();
}

void VelloxItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry != oldGeometry)
        emit geometryWasChanged();
}

QSGNode *VelloxItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    const QSize itemSize { int(width()), int(height()) };
    if (!m_velloxEngine || itemSize.width() <= 0 || itemSize.height() <= 0 || !window()) {
        delete oldNode;
        node = nullptr;
        return nullptr;
    }
    auto *current = static_cast<VelloxNode *>(oldNode);
    if (!current) {
        drawContext = std::make_shared<DrawContext>();
        drawContext->contentScaleFactor = viewContentScaleFactor;
        // Tools of an earlier, released view would still work on its dead draw context.
        delete m_toolManager;
        m_toolManager = new ToolManager(drawContext);
        current = new VelloxNode();
        current->setEventProcessor(this);
        current->setWindow(window());
        current->setEngine(m_velloxEngine);
        current->initialize(drawContext, m_toolManager, itemSize);
        node = current;
        emit contentScaleFactorChanged();
        QMetaObject::invokeMethod(this, &VelloxItem::rendererInitialized, Qt::QueuedConnection);
    }
    current->setWindow(window());
    current->setItemSize(itemSize);
    current->updateTexture();
    current->markDirty(QSGNode::DirtyMaterial);
    if (zoomChangePending) {
        zoomChangePending = false;
        emit zoomChanged();
    }
    return current;
}

void VelloxItem::releaseResources()
{
    if (node) {
        node->setRenderingEnabled(false);
        drawContext.reset();
        node->releaseResources();
    }
    drawContext.reset();
}
