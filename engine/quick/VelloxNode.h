#pragma once

#include "RenderTask.h"

#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGTextureMaterial>
#include <QSize>
#include <QStringList>

#include <list>
#include <memory>
#include <vector>

class EventProcessor;
class RenderBuffer;
class QQuickWindow;
class QSGTexture;
class VelloxEngine;

namespace LibVellox {
class DrawContext;
class ToolManager;
} // namespace LibVellox

// The scene-graph node of one engine view. In its preprocess pass, on the render thread of the basic
// render loop, it lets the item hand queued input to the tools, draws the scene into the draw
// context's buffers, serves snapshot requests and runs queued render tasks; it shows the main
// buffer's colour texture (with multisampling, the texture the frame is resolved into) without a copy.
class VelloxNode : public QSGGeometryNode
{
public:
    // Snapshots wider or taller than this fail (null image) whatever the GL limit.
    static constexpr int maxSnapshotSide = 8192;
    // The image-set files, in the order they are rendered.
    static constexpr const char *imageSetBefore = "before.jpg";
    static constexpr const char *imageSetSimulation = "simulation.jpg";
    static constexpr const char *imageSetTeeth = "sim_teeth.png";
    static constexpr const char *imageSetLipMask = "lip_mask.png";

    VelloxNode();
    ~VelloxNode() override;

    void setEventProcessor(EventProcessor *processor) { eventProcessor = processor; }
    void setWindow(QQuickWindow *quickWindow) { window = quickWindow; }
    void setEngine(VelloxEngine *engine) { velloxEngine = engine; }

    // Switches the draw context between 1 and 4 samples per pixel; with 4 the frame is resolved into
    // a single-sample buffer that the node shows.
    void setMultisampling(bool on);

    void initialize(
        const std::shared_ptr<LibVellox::DrawContext> &context, LibVellox::ToolManager *tools, const QSize &itemSize);
    // Rebuilds the buffers when the item size times the scaling factor rounds to a new size.
    void setItemSize(const QSize &itemSize);
    void updateTexture();
    void refreshBuffers();

    void setBufferScalingFactor(float factor);
    float bufferScalingFactor() const { return scalingFactor; }
    void setRenderingEnabled(bool enabled);

    // Clears the panels' scenes, drops the draw context and finishes every pending snapshot with a
    // null image; afterwards the pass only flushes texture deletions.
    void releaseResources();

    // The whole scene (element id 0 or an unknown id) or one element rendered off screen at the
    // given size, zoom and view position by a later pass. Each request is served on its own; any
    // thread may ask. Sizes beyond the GL texture limit or maxSnapshotSide give a null image.
    QFuture<QImage> takeSnapshot(
        const QSize &size, float zoom, const QPointF &viewPosition, float lineWidthFactor, unsigned elementId);
    // What an image export of that size with those effects holds (every panel through its own camera,
    // see exportImage), rendered by a later pass without writing a file. Any thread may ask.
    QFuture<QImage> takeExportSnapshot(const QSize &size, const QStringList &effects);

    // Runs in the next pass; reported to the event processor when done.
    void enqueueRenderTask(const RenderTask &task);
    // The queued tasks, taken out unrun.
    std::vector<RenderTask> takePendingTasks();
    // The error text of a task that never ran because its view went away.
    static QString droppedTaskReason();

    // The item synchronised this frame: the pass draws the scenes. A frame the window draws for its other
    // items (a hover, a cursor) leaves the last frame's picture as it stands.
    void markFrameAsked() { frameAsked = true; }
    void preprocess() override;

    QSize currentBufferSize() const { return bufferSize; }

private:
    struct SnapshotRequest;

    // Asks the next pass to make the buffers at bufferSize.
    void rebuildBuffers();
    // In the pass: makes the buffers asked for, and the wrapper of the new frame texture.
    void makePendingBuffers();
    // Of (item size x content scale factor) pixels.
    void rebuildResolveBuffer(int width, int height);
    // Puts the request in the queue a later pass serves; its picture's future.
    QFuture<QImage> queueSnapshot(std::shared_ptr<SnapshotRequest> request);
    void serveSnapshots();
    QImage renderSnapshot(const SnapshotRequest &request);
    void finishPendingSnapshots();
    void dropTextureWrapper();
    // The buffer that holds the finished frame: the resolve buffer with multisampling, else the main one.
    RenderBuffer *frameSource() const;
    // Copies the multisampled frame into the resolve buffer; nothing without multisampling.
    void resolveFrame();
    // Largest side an offscreen render may have on this device.
    static int maxRenderSide();

    void runNextRenderTask();
    // Renders an image export and returns its image (top row first) for the item to write; a null image
    // when the task failed here.
    QImage exportImage(RenderTask &task);
    // Every panel drawn into an image of that size (rows top first), each panel's rectangle and camera
    // scaled so that it shows what it shows in the view; the view is left as it was. A size of 0 or below,
    // or the view's own, renders the view unchanged. A null image with the reason when it cannot be made.
    QImage renderPanelsImage(int width, int height, float scale, QString &error);
    void exportSTL(RenderTask &task);
    void refitStrokeTexture(RenderTask &task);
    void exportImageSet(RenderTask &task);
    // The finished frame read back and scaled to the height, rows top first.
    QImage grabFrame(int height);

    EventProcessor *eventProcessor = nullptr;
    QQuickWindow *window = nullptr;
    VelloxEngine *velloxEngine = nullptr;
    std::shared_ptr<LibVellox::DrawContext> drawContext;
    LibVellox::ToolManager *toolManager = nullptr;
    QSize bufferSize;
    float scalingFactor = 1.0f;
    bool initialised = false;
    bool textureDirty = true;
    QSGTexture *textureWrapper = nullptr; // owned
    QSGGeometry geometry;
    QSGTextureMaterial material;
    RenderBuffer *resolveBuffer = nullptr; // owned; only while multisampling is on
    QMutex nodeMutex; // guards the pass, buffer rebuilds and renderingEnabled
    std::list<RenderTask> taskQueue; // GUI thread
    bool renderingEnabled = true;
    bool buffersPending = false; // GUI thread; see rebuildBuffers
    bool frameAsked = true; // GUI thread; see markFrameAsked

    QMutex snapshotMutex; // guards snapshotRequests
    std::list<std::shared_ptr<SnapshotRequest>> snapshotRequests;
};
