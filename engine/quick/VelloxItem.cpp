/*
 * Connects the engine's view with Qt Quick. The input slots turn item coordinates into engine
 * events and queue them; processPendingEvents later hands them to the pan, the tools or the pinch.
 * updatePaintNode makes the draw context, the tool manager and the render node together, so until
 * then the calls that need them return defaults or do nothing, and render tasks wait in a list. A
 * tick timer asks needsFrame whether something has to be drawn. Three flags, frameRequested,
 * changedSincePass and zoomChangePending, carry requests from the calls to the tick and the next
 * pass.
 */
#include "VelloxItem.h"

#include "RenderTaskReports.h"
#include "VelloxEngine.h"
#include "VelloxNode.h"
#include "base/HeapTrim.h"
#include "gpu/GpuDevice.h"
#include "input/EngineEvent.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"

#include <QQuickWindow>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace LibVellox;

namespace {

// A null result covers both a missing draw context and one without panels. The callers test just
// the panel, and a panel that is not null also tells them that drawContext may be dereferenced.
std::shared_ptr<RenderPanel> firstPanel(const std::shared_ptr<DrawContext> &context)
{
    if (!context || context->renderPanelCount() == 0)
        return nullptr;
    return context->renderPanelAt(0);
}

// Equal within the double-precision tolerance of a fuzzy comparison; against 0 within 1e-12.
bool fuzzyEqual(double a, double b)
{
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    // The tolerance is relative: 1000 and 1000.0000000005 differ by 5e-10, times 1e12 is 500,
    // which is below 1000, so they count as equal. Against 0 the smaller magnitude would be 0 and
    // nothing but an exact match would pass, hence the absolute test above.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

VelloxItem::VelloxItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setSmooth(false);
    // The page's input areas call the input slots; a press the item gets itself travels on unhandled.
    setAcceptedMouseButtons(Qt::LeftButton);
    // Runs from construction on. Before there is a draw context the tick keeps asking for an
    // update so that updatePaintNode gets to make one; after that it polls needsFrame.
    tickTimerId = startTimer(tickInterval, Qt::CoarseTimer);
    taskReports = new RenderTaskReports(this);
    connect(taskReports, &RenderTaskReports::finished, this, &VelloxItem::renderTaskDone);
}

// The order matters: detachNode adds failed reports for the tasks the node has not run, and these
// may have to queue behind exports still being written. finishWrites then waits for the writes and
// makes both kinds of report while the item can still emit.
VelloxItem::~VelloxItem()
{
    // The scene graph deletes the node later: it must not call back into this item any more.
    detachNode();
    // Every task is reported, also those whose exports are still being written.
    taskReports->finishWrites();
    delete m_toolManager;
}

// updatePaintNode calls this for each new draw context. The item owns the result and deletes it
// when the next one is made or in its destructor.
ToolManager *VelloxItem::createToolManager(const std::shared_ptr<DrawContext> &context)
{
    return new ToolManager(context);
}

float VelloxItem::zoomValue() const
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    // The zoom the camera is heading for, while curZoomActual reads the one it has now. Zoom
    // counts scene units per view pixel, so a larger value shows more of the scene.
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

float VelloxItem::bufferScalingFactor() const
{
    return node ? node->bufferScalingFactor() : 1.0f;
}

void VelloxItem::setBufferScalingFactor(float factor)
{
    if (!node)
        return;
    const float current = node->bufferScalingFactor();
    // A relative tolerance of one part in 100000. Going from 1.0 to 1.000005 gives 0.5 against a
    // limit of 1 and is ignored; going from 0.5 to 1.0 gives 50000 against 0.5 and is applied.
    // Without this test an unchanged value would go through the whole update below and signal a
    // change.
    if (std::abs(factor - current) * 100000.0f <= std::min(std::abs(factor), std::abs(current)))
        return;
    node->setBufferScalingFactor(factor);
    if (drawContext)
        drawContext->bufferScalingFactor = factor;
    {
        // A relative zoom of 1 sends the view through setViewBounds again without asking for
        // another zoom. zoomRelative also marks the view as moved by a person, which this is not,
        // so the flag is put back.
        const bool moved = m_viewMovedByPerson;
        zoomRelative(1.0f, false);
        m_viewMovedByPerson = moved;
    }
    emit bufferScalingFactorChanged();
    requestVelloxFrame();
}

void VelloxItem::setMagnifier(QQuickItem *item)
{
    m_magnifier = item;
    emit magnifierChanged();
}

void VelloxItem::activateMagnifier(QPointF worldPos)
{
    if (!m_magnifier)
        return;
    m_magnifier->setVisible(true);
    // The position comes in scene coordinates and the magnifier's top left corner goes there. The
    // result is in this item's coordinates, while setX and setY count from the magnifier's parent,
    // so the two need the same origin.
    const QPointF corner = mapSceneToItem(worldPos);
    m_magnifier->setX(corner.x());
    m_magnifier->setY(corner.y());
}

void VelloxItem::updateMagnifierPosition(QPointF worldPos)
{
    activateMagnifier(worldPos);
}

void VelloxItem::deactivateMagnifier()
{
    if (m_magnifier)
        m_magnifier->setVisible(false);
}

void VelloxItem::registerGUIRectangle(QQuickItem *item)
{
    // The test for a known item also keeps its signals from being connected a second time.
    if (!item || guiRectangleItems.contains(item))
        return;
    guiRectangleItems.append(item);
    // The draw context gets the rectangles in updatePaintNode, so a panel that moves, resizes,
    // fades or hides needs a frame before the engine learns of it.
    for (auto changed : { &QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
             &QQuickItem::heightChanged, &QQuickItem::visibleChanged, &QQuickItem::opacityChanged })
        connect(item, changed, this, &VelloxItem::requestVelloxFrame);
    requestVelloxFrame();
}

QList<QRectF> VelloxItem::guiRectangles() const
{
    QList<QRectF> rectangles;
    for (const QPointer<QQuickItem> &item : guiRectangleItems) {
        // The list holds guarded pointers: an item deleted by the page stays in it as null and is
        // passed over here. An item that is hidden or as good as transparent covers nothing.
        if (!item || !item->isVisible() || item->opacity() <= 0.01)
            continue;
        const QRectF rectangle = item->mapRectToItem(this, QRectF(0, 0, item->width(), item->height()));
        if (rectangle.width() > 0 && rectangle.height() > 0)
            rectangles.append(rectangle);
    }
    return rectangles;
}

void VelloxItem::requestVelloxFrame()
{
    // frameRequested makes the next tick ask for a frame even if needsFrame finds no reason.
    // changedSincePass keeps processPendingEvents from allowing the scenes to be reused when the
    // same pass also takes a click that changed just the selection.
    frameRequested = true;
    changedSincePass = true;
    // Whatever asked may have changed the scene: the frame draws it again.
    if (drawContext)
        drawContext->allowSceneReuse(false);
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
    // Red is in the lowest byte and alpha in the highest: 0xFF0000FF gives red 255, green 0, blue
    // 0 and alpha 255.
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
        // The view is copied, changed and handed back whole through setViewBounds. The lock spans
        // these steps, so that another holder of it cannot change the view in between and have its
        // change overwritten. It is released before the signal, so receivers do not run under it.
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.setZoom(scaleVale, animated);
        panel->setViewBounds(view);
    }
    m_viewMovedByPerson = true;
    emit zoomChanged();
    requestVelloxFrame();
}

void VelloxItem::zoomAbsoluteNormalized(float scaleValue)
{
    // Maps 0 to 1 onto zooms from 0.05 to 6: 0.5 becomes 2.975 + 0.05 = 3.025.
    zoomAbsolute(scaleValue * 5.95f + 0.05f, true);
}

namespace {

// A zoom factor from a wheel delta can reach 0 or below; NaN keeps the zoom as it is.
float limitedZoomFactor(float factor)
{
    // A factor of 0 becomes 0.5 and one of 3 becomes 2, so a single step at most halves or doubles
    // the zoom. NaN is tested first because clamp would hand it back unchanged.
    return std::isnan(factor) ? 1.0f : std::clamp(factor, 0.5f, 2.0f);
}

} // namespace

void VelloxItem::zoomRelative(float factor, bool animated)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.zoomRelative(limitedZoomFactor(factor), animated);
        panel->setViewBounds(view);
    }
    m_viewMovedByPerson = true;
    emit zoomChanged();
    requestVelloxFrame();
}

void VelloxItem::zoomRelativeAt(float factor, QPointF itemPoint, bool animated)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    // Item coordinates times the content scale are view pixels, the unit the view works in. At a
    // scale of 2 the item point (10, 20) is the view pixel (20, 40).
    const float scale = drawContext->contentScaleFactor;
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        view.zoomRelativeAt(limitedZoomFactor(factor),
            Vector2(float(itemPoint.x()) * scale, float(itemPoint.y()) * scale), animated);
        panel->setViewBounds(view);
    }
    m_viewMovedByPerson = true;
    emit zoomChanged();
    requestVelloxFrame();
}

// Picks the photo that zoomFitToView and sceneBounds go by. It takes the scene lock itself and
// lets go of it on return, so the callers fetch the photo first and lock again to read its bounds.
// The shared pointer keeps the photo alive in between.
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
    // A primary photo with alpha 0 is not seen, so the secondary one is preferred. If that is
    // missing or has no width, the primary is returned after all, although it is transparent; it
    // may also be null.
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
    // The box's offset is half the photo's size. For a photo with offset (1500, 1000) in a view of
    // 1000 by 800 pixels the candidates are 3.0 and 2.5. The larger one wins: at 3.0 the photo
    // takes 1000 by 667 pixels and fits, while at 2.5 it would be 1200 pixels wide.
    const float viewWidth = float(width()) * drawContext->contentScaleFactor;
    const float viewHeight = float(height()) * drawContext->contentScaleFactor;
    if (viewWidth <= 0.0f || viewHeight <= 0.0f)
        return;
    {
        QMutexLocker locker(&drawContext->stateMutex);
        SceneView view = panel->view;
        // The photo's width or its height fills the view, whichever leaves the whole photo in it: an
        // upright photo fitted by its width alone ran out of a landscape view at the top and bottom.
        const float fitZoom = std::max(2.0f * box.offset.x / viewWidth, 2.0f * box.offset.y / viewHeight);
        view.widenZoomRangeFor(fitZoom);
        view.setZoom(fitZoom, true);
        view.setPosition(box.center, true);
        panel->setViewBounds(view);
    }
    // A fit puts the view back to its unmoved state, whereas the zoom, pan and pinch calls set
    // this flag.
    m_viewMovedByPerson = false;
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
    // The rectangle lies around the scene's origin and has the photo's size; the photo's own
    // centre does not enter. An offset of (300, 200) gives a corner at (-300, -200) and a size of
    // 600 by 400.
    return QRectF(-half.x, -half.y, 2.0 * half.x, 2.0 * half.y);
}

// Takes the distance in view pixels. The camera moves against the pointer so that the content
// follows it: at zoom 2 a drag of 10 pixels to the right moves the camera 20 scene units to the
// left, which shifts the picture 10 pixels to the right.
void VelloxItem::onPanUpdated(float dx, float dy)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    SceneView view = panel->view;
    const float zoom = view.targetZoom;
    view.translate(Vector2(-zoom * dx, -zoom * dy), true);
    panel->setViewBounds(view);
    m_viewMovedByPerson = true;
    // The signal is left to updatePaintNode, so several pan steps before one frame lead to one
    // zoomChanged. Until then the flag also makes needsFrame answer Whole.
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
        // The caller's angle is in degrees and 90 stands for an unrotated photo: 90 becomes 0 and
        // 180 becomes half of pi in radians.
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
            // The fraction is cut off, so 0.5 gives 127. The mask keeps just the low byte, so
            // alpha has to lie between 0 and 1. The colours take the same byte as the alpha, which
            // fades the photo as a premultiplied white would.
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
    // Undoes the scaling that mapItemToScene applies on the way in: the view answers in view
    // pixels, and the item counts in its own units.
    return QPointF(view.x / scale, view.y / scale);
}

void VelloxItem::setRenderingEnabled(bool enabled)
{
    if (node)
        node->setRenderingEnabled(enabled);
    if (enabled)
        requestVelloxFrame();
}

// The caller owns the returned lock and keeps the scene locked for as long as it keeps the object.
// Before there is a draw context it still gets an object, made over an empty weak pointer, so the
// scene has to be tested for null before use.
std::unique_ptr<SceneLock> VelloxItem::lockScene()
{
    if (!drawContext)
        return std::make_unique<SceneLock>(std::weak_ptr<Scene>());
    return std::make_unique<SceneLock>(drawContext->renderPanel()->scene);
}

QFuture<QImage> VelloxItem::takeSnapshot(const QPointF &position, const QSize &size, float zoom, float lineWidthFactor)
{
    // Without a node the caller gets a future that is already finished and holds a null image, so
    // it can wait for the result in the same way in both cases.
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

QFuture<QImage> VelloxItem::takeExportSnapshot(const QSize &size, const QStringList &effects)
{
    if (!node || !drawContext)
        return QtFuture::makeReadyFuture(QImage());
    requestVelloxFrame();
    return node->takeExportSnapshot(size, effects);
}

void VelloxItem::queueEvent(const std::shared_ptr<EngineEvent> &event)
{
    // Nothing is handled yet; processPendingEvents takes the events in this order. Unlike
    // requestVelloxFrame this leaves changedSincePass alone, since otherwise a click that just
    // selects could not keep the drawn scenes.
    pendingEvents.push_back(event);
    // The pass that hands the input to the tools decides whether its frame may keep the scenes.
    frameRequested = true;
    if (drawContext)
        drawContext->allowSceneReuse(false);
    update();
}

// Uses drawContext without a test, so the calling slots check it first. The event carries view
// pixels, not item coordinates.
void VelloxItem::queueMouseEvent(float x, float y, int kind, int button)
{
    MouseInputData data;
    const float scale = drawContext->contentScaleFactor;
    data.position = Vector2(x * scale, y * scale);
    data.pressure = 1.0f;
    data.kind = kind;
    data.button = button;
    data.drawContext = drawContext;
    queueEvent(std::make_shared<MouseInputEvent>(data));
}

void VelloxItem::onPressed(float x, float y, int button)
{
    if (!drawContext)
        return;
    queueMouseEvent(x, y, InputKind::Press, button);
    m_pointerHeld = true;
    // A second press before the first hold has fired replaces its timer, so there is at most one
    // hold pending and it belongs to the latest press.
    if (pressTimerId != 0)
        killTimer(pressTimerId);
    pressTimerId = startTimer(pressAndHoldInterval, Qt::CoarseTimer);
    // Kept in item coordinates, because timerEvent passes it to onPressAndHold, which does the
    // scaling to view pixels itself.
    pressPosition = QPoint(int(x), int(y));
}

void VelloxItem::onPositionChanged(float x, float y, int buttons)
{
    if (!drawContext)
        return;
    // An event names one button, so with several held the left one goes before the right one. The
    // middle button is also what a move without a held button reports.
    const int button = (buttons & Qt::LeftButton) ? Qt::LeftButton
        : (buttons & Qt::RightButton)             ? Qt::RightButton
                                                  : Qt::MiddleButton;
    queueMouseEvent(x, y, InputKind::Move, button);
    if (pressTimerId != 0) {
        // The distance is the sum of both axes, measured from the press and not from the last
        // move: 3 across and 4 down count as 7. Small jitter leaves the hold pending, and a real
        // drag cancels it for good.
        const int distance = std::abs(int(x) - pressPosition.x()) + std::abs(int(y) - pressPosition.y());
        if (distance >= pressAndHoldSlop) {
            killTimer(pressTimerId);
            pressTimerId = 0;
        }
    }
}

void VelloxItem::onReleased(float x, float y, int button)
{
    if (!drawContext)
        return;
    queueMouseEvent(x, y, InputKind::Release, button);
    m_pointerHeld = false;
    if (pressTimerId != 0) {
        killTimer(pressTimerId);
        pressTimerId = 0;
    }
}

// Also called by timerEvent when a press was held long enough. The gesture goes through the same
// queue as the mouse events, so the tools see it after the press that began it.
void VelloxItem::onPressAndHold(float x, float y)
{
    if (!drawContext)
        return;
    auto event = std::make_shared<GestureEvent>(GestureEvent::TapAndHold, drawContext);
    event->setGestureState(GestureEvent::Started);
    const float scale = drawContext->contentScaleFactor;
    event->setPosition(Vector2(x * scale, y * scale));
    queueEvent(event);
}

void VelloxItem::onPinchStarted(QPointF pinchCenter)
{
    if (!drawContext)
        return;
    auto event = std::make_shared<PinchGestureEvent>(drawContext);
    event->setGestureState(GestureEvent::Started);
    event->resetScale();
    const float scale = drawContext->contentScaleFactor;
    event->setPosition(Vector2(float(pinchCenter.x()) * scale, float(pinchCenter.y()) * scale));
    queueEvent(event);
}

void VelloxItem::onPinchUpdated(float scale, QPointF pinchCenter)
{
    if (!drawContext)
        return;
    auto event = std::make_shared<PinchGestureEvent>(drawContext);
    event->setGestureState(GestureEvent::Updated);
    event->setScale(scale);
    const float contentScale = drawContext->contentScaleFactor;
    event->setPosition(Vector2(float(pinchCenter.x()) * contentScale, float(pinchCenter.y()) * contentScale));
    queueEvent(event);
}

// Empties the queue in order. An event goes to the pointer pan first, then to the tools, and a
// pinch the tools leave alone moves the view. Along the way it works out whether the input changed
// nothing but the selection, which decides if the frame may reuse the drawn scenes.
void VelloxItem::processPendingEvents()
{
    // Noted before the loop, as the queue is empty afterwards. A pass without input must not
    // overrule the choice about reuse that a tick or another call has made.
    const bool input = !pendingEvents.empty();
    bool onlySelection = true;
    while (!pendingEvents.empty()) {
        // A shared pointer of its own, because pop_front drops the queue's one before the event
        // has been handled.
        const std::shared_ptr<EngineEvent> event = pendingEvents.front();
        pendingEvents.pop_front();
        if (panPointerDrag(*event)) {
            onlySelection = false;
            continue;
        }
        const bool consumed = m_toolManager && m_toolManager->processEvent(event);
        onlySelection = onlySelection && m_toolManager && m_toolManager->lastEventChangedOnlySelection();
        if (consumed || event->type() != EngineEvent::Gesture)
            continue;
        const auto &gesture = static_cast<const GestureEvent &>(*event);
        if (gesture.gestureType() == GestureEvent::Pinch)
            viewPinchGesture(gesture);
    }
    // Input that changed only selections (a click on a tooth) lets the frame keep the scenes as the last
    // frame drew them and put the new manipulators over them, unless something else changed them since.
    if (input && drawContext)
        drawContext->allowSceneReuse(onlySelection && !changedSincePass);
    // Cleared in each pass, with or without input: from here on the flag collects the changes for
    // the next one.
    changedSincePass = false;
}

void VelloxItem::setPanOffHandles(bool on)
{
    if (on == m_panOffHandles)
        return;
    m_panOffHandles = on;
    emit panOffHandlesChanged();
}

// Returns true when the event belongs to a pan of the view and must not reach the tools. A press
// decides whether a pan begins, and the moves that follow keep to that decision until the release
// or a cancel.
bool VelloxItem::panPointerDrag(const EngineEvent &event)
{
    if (event.type() == EngineEvent::Gesture) {
        // A long press held still during the pan belongs to the pan.
        return m_pointerPanning && static_cast<const GestureEvent &>(event).gestureType() == GestureEvent::TapAndHold;
    }
    if (event.type() != EngineEvent::MouseInput)
        return false;
    const MouseInputData &data = static_cast<const MouseInputEvent &>(event).data();
    const QPointF position(data.position.x, data.position.y);
    if (data.kind == InputKind::Press) {
        // Picked in the frame, as the tool manager picks: the pick draws with the view's GL context.
        m_pointerPanning = m_panOffHandles && data.button == Qt::LeftButton && m_toolManager
            && !m_toolManager->pickInputElement(data.position);
        m_lastPanPosition = position;
        return m_pointerPanning;
    }
    if (!m_pointerPanning)
        return false;
    // View pixels: the pan moves by the zoom's scene units per view pixel, so the content follows the pointer.
    const QPointF delta = position - m_lastPanPosition;
    m_lastPanPosition = position;
    // A pointer that stood still would otherwise ask for a frame and mark the view as moved by a
    // person.
    if (!delta.isNull())
        onPanUpdated(float(delta.x()), float(delta.y()));
    // The release ends the pan but still counts as part of it: the tools did not get the press, so
    // they must not get its release either.
    if (data.kind == InputKind::Release || data.kind == InputKind::Cancel)
        m_pointerPanning = false;
    return true;
}

// Moves the camera for a pinch. The zoom is derived from the one at the start of the gesture,
// while the position follows the centre step by step, so both the start zoom and the last centre
// are kept between events.
void VelloxItem::viewPinchGesture(const GestureEvent &event)
{
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return;
    const QPointF position(event.position().x, event.position().y);
    switch (event.gestureState()) {
    case GestureEvent::Started:
        panel->beginViewGesture();
        pinchStartZoom = panel->view.zoom;
        lastPinchCentre = position;
        break;
    case GestureEvent::Updated: {
        // The slots report the centre with each change of scale, also when it has not moved. The
        // comparison keeps such an event from causing a pan.
        if (!fuzzyEqual(position.x(), lastPinchCentre.x()) || !fuzzyEqual(position.y(), lastPinchCentre.y())) {
            const QPointF delta = position - lastPinchCentre;
            onPanUpdated(float(delta.x()), float(delta.y()));
            lastPinchCentre = position;
        }
        // Pinch gestures are made by the pinch slots, always as PinchGestureEvent records.
        const float scale = static_cast<const PinchGestureEvent &>(event).scale();
        // Copied after the pan, which has written its own change to the panel's view; an earlier
        // copy would undo it at setViewBounds.
        SceneView view = panel->view;
        // The scale counts from the start of the pinch. With a start zoom of 2, fingers spread to
        // twice their distance give 2 * (1 / 2) = 1 scene unit per pixel, so the content appears
        // twice as large. Building on the current zoom instead would apply the scale again with
        // each event.
        view.setZoom(pinchStartZoom * (1.0f / scale), true);
        panel->setViewBounds(view);
        m_viewMovedByPerson = true;
        break;
    }
    case GestureEvent::Finished:
    case GestureEvent::Canceled:
        // Closes what beginViewGesture opened at the start, for a cancelled gesture too.
        panel->endViewGesture();
        break;
    default:
        break;
    }
}

// Before the view has its node, the task waits in a list that updatePaintNode passes on, in order,
// once it has made the node. The update asks for that call.
void VelloxItem::queueRenderTask(const RenderTask &task)
{
    if (!node || !drawContext) {
        waitingTasks.append(task);
        update();
        return;
    }
    node->enqueueRenderTask(task);
    requestVelloxFrame();
}

void VelloxItem::renderTaskFinished(const RenderTask &task)
{
    taskReports->finish(task);
}

// For an export whose image is rendered but not yet saved: the outcome is not known here, so the
// report is left until the write has ended.
void VelloxItem::renderTaskImageReady(const RenderTask &task, const QImage &image)
{
    taskReports->writeThenFinish(task, image);
}

// The scene graph owns the node and may delete it at its own time. The item keeps a bare pointer,
// and the methods here test it for null, so it has to be cleared at once.
void VelloxItem::renderNodeDestroyed()
{
    node = nullptr;
}

// Parts the item from a node that goes on living in the scene graph. Its unrun tasks are taken out
// and reported as failed, so their callers still get an answer. Then the node loses its way back
// to this item before the item forgets the node.
void VelloxItem::detachNode()
{
    if (!node)
        return;
    for (RenderTask &task : node->takePendingTasks()) {
        task.setFailed(VelloxNode::droppedTaskReason());
        taskReports->finish(task);
    }
    node->setEventProcessor(nullptr);
    node = nullptr;
}

// Finds the strongest reason for a frame: Whole draws the scenes again, Overlay just what lies
// over them, None nothing. Cheap tests come first, and the scene is locked when they have not
// settled the answer. The call has a side effect, since it notes the undo index.
DrawContext::FrameNeed VelloxItem::needsFrame()
{
    using Need = DrawContext::FrameNeed;
    if (!pendingEvents.empty() || zoomChangePending)
        return Need::Whole;
    if (!drawContext)
        return Need::None;
    // The magnifiers change nothing the frame draws while they stand still (a move comes with input):
    // their frames show the scenes as they are.
    Need need = (m_magnifier && m_magnifier->isVisible()) || magnifierOpen ? Need::Overlay : Need::None;
    const Need drawn = drawContext->frameNeed();
    if (drawn == Need::Whole)
        return Need::Whole;
    if (drawn == Need::Overlay)
        need = Need::Overlay;
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    if (!panel)
        return need;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return need;
    const int undoIndex = scene->undoStack()->index();
    const bool changed = undoIndex != lastUndoIndex;
    // An undo step is therefore seen by one call alone, and a caller that gets Whole has to see to
    // the frame itself. The revision compared below works differently: it goes on differing until
    // a pass has drawn the scenes.
    lastUndoIndex = undoIndex;
    // An element changed since the last frame drew the scenes by a call that did not ask for a frame (a
    // layer shown or hidden from a panel, a fill's colour).
    const bool changedUnasked = SceneElement::drawnStateRevision() != drawContext->drawnStateRevisionOfLastPass();
    return changed || changedUnasked ? Need::Whole : need;
}

bool VelloxItem::unaskedFrameNeedsDrawing()
{
    if (!drawContext)
        return false;
    // As the tick would decide, which then has nothing left to ask for.
    const DrawContext::FrameNeed need = needsFrame();
    if (need == DrawContext::FrameNeed::Whole) {
        // Input taken in the same pass could otherwise allow the reuse again if it changed just
        // the selection, and the change found here would not be drawn.
        changedSincePass = true;
        drawContext->allowSceneReuse(false);
    }
    return need != DrawContext::FrameNeed::None;
}

void VelloxItem::timerEvent(QTimerEvent *event)
{
    // Killing the timer makes it fire once for a press. While no hold is pending the id is 0,
    // which startTimer does not give to a running timer.
    if (event->timerId() == pressTimerId) {
        killTimer(pressTimerId);
        pressTimerId = 0;
        onPressAndHold(float(pressPosition.x()), float(pressPosition.y()));
        return;
    }
    if (event->timerId() != tickTimerId) {
        QQuickItem::timerEvent(event);
        return;
    }
    // Without a context there is nothing to ask about; the update brings on updatePaintNode, which
    // makes one as soon as engine, size and window are there.
    if (!drawContext) {
        update();
        return;
    }
    // A view not shown (its page under the one on top) is not drawn: a change it has not drawn yet would
    // have it ask for a frame on every tick, and the window draw frames without end. Its first frame once
    // shown finds the change itself.
    if (!isVisible())
        return;
    // Queued input alone leaves the decision to the pass that takes it.
    const bool inputOnly = !pendingEvents.empty() && !zoomChangePending;
    const DrawContext::FrameNeed need = needsFrame();
    // needsFrame answers Whole for queued input as well. Counting that as a change would stop a
    // mere selection from keeping the scenes, so input alone is left out.
    if (need == DrawContext::FrameNeed::Whole && !inputOnly)
        changedSincePass = true;
    if (need == DrawContext::FrameNeed::Whole || frameRequested) {
        // Gives one more frame after the last reason is gone. With the answers Whole, None, None
        // the first tick draws and sets the flag, the second draws and clears it, and the third
        // finds the view at rest.
        frameRequested = need == DrawContext::FrameNeed::Whole;
        drawContext->allowSceneReuse(false);
        busySinceRest = true;
        update();
    } else if (need == DrawContext::FrameNeed::Overlay) {
        // Only the overlay moves (the selection outline's stripes): the scenes are not drawn again.
        drawContext->allowSceneReuse(true);
        update();
    } else if (busySinceRest) {
        // The view came to rest: what its frames loaded and let go (tiles, textures, samples, meshes) is
        // settled, and the allocator's free memory can go back.
        busySinceRest = false;
        requestHeapTrim();
    }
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
    // Without an engine, a visible area or a window there is nothing to draw into, so an existing
    // node is given up. Qt Quick has handed the old node over for good, which is why it is deleted
    // here and null is returned in its place.
    if (!m_velloxEngine || itemSize.width() <= 0 || itemSize.height() <= 0 || !window()) {
        if (oldNode && window()) {
            // The node's buffers give their GL names back.
            window()->beginExternalCommands();
            delete oldNode; // reports its unrun tasks and forgets this item
            window()->endExternalCommands();
        } else {
            delete oldNode;
        }
        node = nullptr;
        return nullptr;
    }
    auto *current = static_cast<VelloxNode *>(oldNode);
    if (!current) {
        // The order follows who needs whom: the tool manager works on the draw context, and the
        // node is initialized with both. The node pointer is set after that, so the calls that
        // test it meet a node that is ready.
        drawContext = std::make_shared<DrawContext>();
        drawContext->devicePixelRatio = float(window()->effectiveDevicePixelRatio());
        drawContext->frameDensity = frameDensityFor(drawContext->devicePixelRatio);
        drawContext->contentScaleFactor = viewContentScaleFactor;
        drawContext->bufferScalingFactor = 1.0f;
        if (gpuDevice)
            gpuDevice->contentScaleFactor = viewContentScaleFactor;
        // Tools of an earlier, released view would still work on its dead draw context.
        delete m_toolManager;
        m_toolManager = createToolManager(drawContext);
        // The view drags selection boxes over empty canvas.
        if (const auto select
            = std::dynamic_pointer_cast<SelectTransformTool>(m_toolManager->toolAt(ToolManager::SelectToolIndex)))
            select->setBoxSelectionEnabled(true);
        connect(m_toolManager, &ToolManager::magnifierOpened, this, &VelloxItem::magnifierOpened);
        connect(m_toolManager, &ToolManager::magnifierDismissed, this, &VelloxItem::magnifierDismissed);
        current = new VelloxNode();
        current->setEventProcessor(this);
        current->setWindow(window());
        current->setEngine(m_velloxEngine);
        current->initialize(drawContext, m_toolManager, itemSize);
        current->setMultisampling(false);
        node = current;
        // The tasks asked for before the node existed go in first, in the order they came, ahead
        // of those queued from now on.
        for (const RenderTask &waiting : std::as_const(waitingTasks))
            current->enqueueRenderTask(waiting);
        waitingTasks.clear();
        emit contentScaleFactorChanged();
        // Queued, so that receivers run from the event loop, after this call has returned its
        // node, and not in the middle of the scene graph's update.
        QMetaObject::invokeMethod(this, &VelloxItem::rendererInitialized, Qt::QueuedConnection);
    }
    current->setWindow(window());
    // releaseResources drops the context, so a node may still be passed in here when the item has
    // none.
    if (drawContext) {
        checkContentScale();
        drawContext->setGuiRectangles(guiRectangles());
    }
    current->setItemSize(itemSize);
    current->updateTexture();
    current->markDirty(QSGNode::DirtyMaterial);
    current->markFrameAsked();
    const std::shared_ptr<RenderPanel> panel = firstPanel(drawContext);
    // Also whenever the camera as last drawn stands elsewhere than at the last report (a move that ended at
    // once, the last step of an ease), so that what follows it on the page sees where it is drawn. This
    // frame draws where the camera goes next (an eased step, a move not drawn yet): the frame after it
    // reports that.
    const bool moving = panel && (panel->view.isPanning() || panel->view.isZooming());
    const bool moved = panel && (panel->view.origin != m_reportedOrigin || panel->view.zoom != m_reportedZoom);
    if (zoomChangePending || moving || moved) {
        // Cleared before the signal, so that a receiver that pans in answer to it sets the flag
        // anew and is not forgotten.
        zoomChangePending = false;
        if (panel) {
            m_reportedOrigin = panel->view.origin;
            m_reportedZoom = panel->view.zoom;
        }
        emit zoomChanged();
    }
    // The drawn origin is the view's corner, the position less half the buffer in scene units.
    // Position (100, 100), half buffer (400, 300) and zoom 0.5 give the origin (-100, -50). If the
    // view holds another origin, the camera has been moved since that was set, and one more frame
    // is needed to report where it ends up.
    const bool notDrawnYet = panel
        && panel->view.origin != panel->view.position - panel->view.halfBufferSize * panel->view.zoom;
    if (moving || notDrawnYet)
        update();
    return current;
}

// Buffer density relative to the pinned content scale: with a content scale of 2, a screen ratio
// of 1.5 gives 0.75. A ratio of 0 or below counts as 1, so the density stays above 0.
float VelloxItem::frameDensityFor(float devicePixelRatio)
{
    const float ratio = devicePixelRatio > 0.0f ? devicePixelRatio : 1.0f;
    return ratio / viewContentScaleFactor;
}

// Needs a window and a draw context, both of which updatePaintNode has tested. It deals with two
// separate things, the screen's pixel ratio, which may change with the screen, and the content
// scale, which may not change at all.
void VelloxItem::checkContentScale()
{
    const float ratio = float(window()->effectiveDevicePixelRatio());
    if (ratio != drawContext->devicePixelRatio) {
        drawContext->devicePixelRatio = ratio;
        // The frame keeps the screen's own density: on another screen it is drawn again at that one.
        const float density = frameDensityFor(ratio);
        if (density != drawContext->frameDensity) {
            drawContext->frameDensity = density;
            if (node)
                node->refreshBuffers();
            requestVelloxFrame();
        }
    }
    // The view's content scale is pinned: whoever changed it, the buffers are rebuilt at the pinned one.
    if (drawContext->contentScaleFactor == viewContentScaleFactor
        && (!gpuDevice || gpuDevice->contentScaleFactor == viewContentScaleFactor))
        return;
    // The context and the device are both put right before the signal and the rebuilding of the
    // buffers, so neither sees two different scales.
    drawContext->contentScaleFactor = viewContentScaleFactor;
    if (gpuDevice)
        gpuDevice->contentScaleFactor = viewContentScaleFactor;
    emit contentScaleFactorChanged();
    if (node)
        node->refreshBuffers();
    requestVelloxFrame();
}

// Stops the drawing first, then gives up the item's share of the draw context, so that this share
// does not keep it alive while the node releases its own resources. The node pointer has to last
// until detachNode, which fails the tasks still queued. With no context left, the other calls
// behave as before the first frame, and new render tasks wait for the next node.
void VelloxItem::releaseResources()
{
    if (node) {
        node->setRenderingEnabled(false);
        drawContext.reset();
        node->releaseResources();
        // The scene graph deletes the node once the item has left the window.
        detachNode();
    }
    drawContext.reset();
}
