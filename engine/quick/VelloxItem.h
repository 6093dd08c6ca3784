#pragma once

#include "EventProcessor.h"
#include "RenderTask.h"
#include "VelloxEngine.h"
#include "math/Vector2.h"
#include "render/DrawContext.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QRectF>

#include <deque>
#include <memory>

class RenderTaskReports;
class SceneLock;
class VelloxNode;

namespace LibVellox {
class EngineEvent;
class GestureEvent;
class Sprite;
class ToolManager;
} // namespace LibVellox

// The Qt Quick item through which a page shows a scene of the engine. On its first paint-node update
// with a size and an engine it makes the view's draw context (content scale factor 2), the tool
// manager with its tools and the render node. It is the view's camera controller, maps points between
// item and scene, and decides when a new frame is needed.
class VelloxItem : public QQuickItem, public EventProcessor
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VelloxEngine *velloxEngine READ velloxEngine WRITE setVelloxEngine)
    Q_PROPERTY(float zoomValue READ zoomValue WRITE setZoomValue NOTIFY zoomChanged)
    Q_PROPERTY(QPointF viewPos READ viewPos NOTIFY zoomChanged)
    Q_PROPERTY(float contentScaleFactor READ contentScaleFactor NOTIFY contentScaleFactorChanged)
    Q_PROPERTY(float bufferScalingFactor READ bufferScalingFactor WRITE setBufferScalingFactor NOTIFY
            bufferScalingFactorChanged)
    Q_PROPERTY(float warpFactor READ warpFactor WRITE setWarpFactor NOTIFY warpFactorChanged)
    Q_PROPERTY(QQuickItem *magnifier READ magnifier WRITE setMagnifier NOTIFY magnifierChanged)
    Q_PROPERTY(bool panOffHandles READ panOffHandles WRITE setPanOffHandles NOTIFY panOffHandlesChanged)

public:
    static constexpr float viewContentScaleFactor = 2.0f;
    // The draw context's frame density on a screen of that device pixel ratio: the frame has as many
    // pixels as the screen shows of the item (ratio 1: the item's size; ratio 2: twice).
    static float frameDensityFor(float devicePixelRatio);
    static constexpr int tickInterval = 33;
    // A press held this long without straying becomes a tap-and-hold gesture.
    static constexpr int pressAndHoldInterval = 600;
    // A move of this Manhattan distance (whole item pixels) or more from the press cancels the long press.
    static constexpr int pressAndHoldSlop = 7;

    explicit VelloxItem(QQuickItem *parent = nullptr);
    ~VelloxItem() override;

    VelloxEngine *velloxEngine() const { return m_velloxEngine; }
    void setVelloxEngine(VelloxEngine *engine) { m_velloxEngine = engine; }

    float zoomValue() const;
    void setZoomValue(float zoom) { zoomAbsolute(zoom, true); }
    QPointF viewPos() const;
    float contentScaleFactor() const;
    float warpFactor() const;
    void setWarpFactor(float factor);
    float bufferScalingFactor() const;
    void setBufferScalingFactor(float factor);
    QQuickItem *magnifier() const { return m_magnifier; }
    void setMagnifier(QQuickItem *item);
    // While set, a left press that finds no handle under it (no element that takes input) pans the view
    // until its release, so that the active tool never hears of it.
    bool panOffHandles() const { return m_panOffHandles; }
    void setPanOffHandles(bool on);
    // The pointer's present drag pans the view (a press off every handle while panOffHandles).
    bool pointerPanning() const { return m_pointerPanning; }

    Q_INVOKABLE bool isInitialized() const { return bool(drawContext); }
    Q_INVOKABLE void requestVelloxFrame();
    Q_INVOKABLE void setActiveColor(QColor col);
    Q_INVOKABLE void setBackgroundColor(QColor col);
    Q_INVOKABLE void setDesktopOverlayMode(bool on);
    Q_INVOKABLE void zoomFitToView();
    Q_INVOKABLE void zoomAbsolute(float scaleVale, bool animated = true);
    Q_INVOKABLE void zoomAbsoluteNormalized(float scaleValue);
    // The factor is kept within [0.5, 2]: callers derive it from wheel deltas that can reach 0 or below.
    Q_INVOKABLE void zoomRelative(float factor, bool animated = true);
    // The same about a point of the item (item pixels): what lies under it stays there, as under a wheel.
    Q_INVOKABLE void zoomRelativeAt(float factor, QPointF itemPoint, bool animated = true);
    Q_INVOKABLE float curZoomActual() const;
    Q_INVOKABLE QRectF sceneBounds() const;
    Q_INVOKABLE QRectF nodeGeometry() const { return QRectF(x(), y(), width(), height()); }
    Q_INVOKABLE void setPhotoRotation(float angle);
    Q_INVOKABLE void setSecondaryPhotoAlpha(float alpha);
    Q_INVOKABLE QPointF mapItemToScene(QPointF itemPos) const;
    Q_INVOKABLE QPointF mapSceneToItem(QPointF scenePos) const;
    Q_INVOKABLE void setRenderingEnabled(bool enabled);
    // A page item whose on-screen rectangle the draw context gets in every frame while it is visible.
    Q_INVOKABLE void registerGUIRectangle(QQuickItem *item);
    // Both hand the task to the node's queue for the next frame; renderTaskDone reports it. A task
    // queued before the view has its node waits in the item and runs in the node's first frame.
    Q_INVOKABLE void queueRenderTask(const RenderTask &task);
    Q_INVOKABLE void queueExportTask(const RenderTask &task) { queueRenderTask(task); }

    // A guard on the first render panel's scene; empty without a draw context.
    std::unique_ptr<SceneLock> lockScene();
    QColor activeColor() const;
    LibVellox::ToolManager *toolManager() const { return m_toolManager; }
    std::shared_ptr<LibVellox::DrawContext> viewDrawContext() const { return drawContext; }

    // The whole scene rendered off screen by the next frame; a null image before the view has a node.
    QFuture<QImage> takeSnapshot(const QPointF &position, const QSize &size, float zoom, float lineWidthFactor);
    // Only the case photo with the tag; a null image when no photo carries it.
    QFuture<QImage> takeElementSnapshot(
        const QPointF &position, const QSize &size, int photoTag, float zoom, float lineWidthFactor);
    // What an image export of that pixel size with those effects would write, rendered by the next frame
    // (VelloxNode::takeExportSnapshot); a null image before the view has a node.
    QFuture<QImage> takeExportSnapshot(const QSize &size, const QStringList &effects);

    // Queues an input record for the next frame and asks for that frame.
    void queueEvent(const std::shared_ptr<LibVellox::EngineEvent> &event);
    void processPendingEvents() override;
    bool unaskedFrameNeedsDrawing() override;
    void renderTaskFinished(const RenderTask &task) override;
    void renderTaskImageReady(const RenderTask &task, const QImage &image) override;
    void renderNodeDestroyed() override;

    // Whether a press waits to become a long press.
    bool pressAndHoldPending() const { return pressTimerId != 0; }
    // Whether the person zoomed or panned the view (wheel, buttons, keys, pinch, pan) since the last fit
    // (viewFitted), and whether a press on the view has not been released yet: a fit made by the program
    // itself waits for neither.
    bool viewMovedByPerson() const { return m_viewMovedByPerson; }
    bool pointerHeld() const { return m_pointerHeld; }
    void viewFitted() { m_viewMovedByPerson = false; }

public slots:
    void notifyViewBoundsChanged() { requestVelloxFrame(); }
    // The input of the page, in item pixels. Each call queues an engine event for the next frame.
    void onPressed(float x, float y, int button);
    void onPositionChanged(float x, float y, int buttons);
    void onReleased(float x, float y, int button);
    void onPressAndHold(float x, float y);
    void onPinchStarted(QPointF pinchCenter);
    void onPinchUpdated(float scale, QPointF pinchCenter);
    // Moves the view at once by an item-pixel delta.
    void onPanUpdated(float dx, float dy);

signals:
    void rendererInitialized();
    void zoomChanged();
    void geometryWasChanged();
    void contentScaleFactorChanged();
    void bufferScalingFactorChanged();
    void warpFactorChanged();
    void magnifierChanged();
    void panOffHandlesChanged();
    void renderTaskDone(RenderTask task);
    void magnifierOpened();
    void magnifierDismissed();

protected:
    // The tool manager of a new draw context; the item owns it.
    virtual LibVellox::ToolManager *createToolManager(const std::shared_ptr<LibVellox::DrawContext> &context);
    VelloxNode *renderNode() const { return node; }

    void timerEvent(QTimerEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void releaseResources() override;

private slots:
    void activateMagnifier(QPointF worldPos);
    void deactivateMagnifier();
    void updateMagnifierPosition(QPointF worldPos);

private:
    std::shared_ptr<LibVellox::Sprite> framingPhoto() const;
    // What the tick's frame must draw: everything after input, a request, a camera move, an animation or
    // an undo step; only the overlay while only the selection outline or a magnifier asks for frames.
    LibVellox::DrawContext::FrameNeed needsFrame();
    void queueMouseEvent(float x, float y, int kind, int button);
    void viewPinchGesture(const LibVellox::GestureEvent &event);
    // Takes the events of a drag that pans instead of editing (see panOffHandles); false for the others.
    bool panPointerDrag(const LibVellox::EngineEvent &event);
    QList<QRectF> guiRectangles() const;
    // Keeps the draw context's and the device's content scale factor at viewContentScaleFactor.
    void checkContentScale();
    // Reports the node's unrun tasks as failed and forgets the node, which no longer calls the item.
    void detachNode();

    int pressTimerId = 0;
    int tickTimerId = 0;
    QPoint pressPosition;
    QPointF lastPinchCentre;
    float pinchStartZoom = 0.0f;
    QPointer<VelloxEngine> m_velloxEngine;
    std::shared_ptr<LibVellox::DrawContext> drawContext;
    LibVellox::ToolManager *m_toolManager = nullptr; // owned
    VelloxNode *node = nullptr; // owned by the scene graph
    std::deque<std::shared_ptr<LibVellox::EngineEvent>> pendingEvents;
    // Render tasks queued while there was no node; handed to the next node made.
    QList<RenderTask> waitingTasks;
    // Emits renderTaskDone for the finished tasks, in the order they ran, once their exports are written.
    RenderTaskReports *taskReports = nullptr; // child
    QList<QPointer<QQuickItem>> guiRectangleItems;
    QPointer<QQuickItem> m_magnifier;
    bool zoomChangePending = false;
    // The camera as zoomChanged last reported it.
    Vector2 m_reportedOrigin { 0.0f, 0.0f };
    float m_reportedZoom = 0.0f;
    bool m_viewMovedByPerson = false;
    bool m_pointerHeld = false;
    bool m_panOffHandles = false;
    bool m_pointerPanning = false;
    // The last view position of a panning drag, in view pixels.
    QPointF m_lastPanPosition;
    bool frameRequested = false;
    // Something other than queued input may have changed the scenes since the last pass took its input:
    // that pass's frame may not keep the scenes, whatever the input did.
    bool changedSincePass = true;
    // The tick asked for whole frames since the view last came to rest.
    bool busySinceRest = false;
    int lastUndoIndex = -1;
};
