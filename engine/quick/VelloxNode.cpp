/*
 * Draws the engine's scene into an off-screen frame in the scene graph's preprocess step and shows
 * that frame as one textured rectangle. Changes of size or sampling only mark the buffers as
 * pending; the next pass makes the GL targets, the resolve buffer and the texture wrapper while
 * external GL commands are open. A drawing pass goes in a fixed order: buffers, texture deletions,
 * input, frame, snapshots, render tasks, resolve. Snapshot requests wait in a list with its own
 * mutex and are answered through promises, with null images if the node goes first. nodeMutex
 * keeps a pass apart from switching rendering on or off and from asking for new buffers.
 */
#include "VelloxNode.h"

#include "EventProcessor.h"
#include "RenderTaskReports.h"
#include "SnapshotRenderingGuard.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPromise>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace LibVellox;

// One request for a picture, waiting for the next pass. Its promise is started when queued and
// finished once, by serveSnapshots or finishPendingSnapshots: each swaps the list out under the
// mutex, so a request cannot be in the hands of both.
struct VelloxNode::SnapshotRequest
{
    QSize size;
    float zoom = 1.0f;
    QPointF viewPosition;
    float lineWidthFactor = 1.0f;
    // 0 asks for the whole scene; another value is looked up in the active content layer.
    unsigned elementId = 0;
    // An export's picture instead of a snapshot of the scene.
    bool asExport = false;
    // Read only for an export, which in turn ignores zoom, viewPosition, lineWidthFactor and
    // elementId.
    QStringList effects;
    QPromise<QImage> promise;
};

namespace {

// Scales a side and rounds it to the nearest whole pixel, halves away from zero: 333 at 1.5 is
// 499.5 and gives 500.
int roundedSide(int side, float factor)
{
    // Computed in double and clamped before the cast, because converting a value outside the range
    // of int is undefined.
    const double scaled = std::round(double(side) * double(factor));
    return int(std::clamp(scaled, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace

VelloxNode::VelloxNode()
    : geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    setGeometry(&geometry);
    setMaterial(&material);
    // Without this flag the scene graph does not call preprocess(), and no frame would be drawn.
    setFlag(QSGNode::UsePreprocess);
}

VelloxNode::~VelloxNode()
{
    // Comes first so that nobody keeps waiting on a future whose request dies with the node.
    finishPendingSnapshots();
    if (eventProcessor) {
        for (RenderTask &task : takePendingTasks()) {
            task.setFailed(droppedTaskReason());
            eventProcessor->renderTaskFinished(task);
        }
        // Called after the tasks are reported, while the item still counts on this node.
        eventProcessor->renderNodeDestroyed();
    }
    // The wrapper does not own the GL texture it shows, so deleting it leaves the frame's texture
    // alone.
    delete textureWrapper;
    delete resolveBuffer;
}

QString VelloxNode::droppedTaskReason()
{
    return QCoreApplication::translate("VelloxNode", "The view was closed before the task ran.");
}

void VelloxNode::enqueueRenderTask(const RenderTask &task)
{
    taskQueue.push_back(task);
}

// Hands over the queued tasks in order and empties the queue, so that no task is reported or run
// twice.
std::vector<RenderTask> VelloxNode::takePendingTasks()
{
    std::vector<RenderTask> tasks(taskQueue.begin(), taskQueue.end());
    taskQueue.clear();
    return tasks;
}

// The largest side a picture may have. Without a device, or with a device limit of 0,
// maxSnapshotSide alone decides.
int VelloxNode::maxRenderSide()
{
    const int deviceLimit = gpuDevice && gpuDevice->maxTextureSize > 0 ? gpuDevice->maxTextureSize : maxSnapshotSide;
    return std::min(maxSnapshotSide, deviceLimit);
}

void VelloxNode::setMultisampling(bool on)
{
    // Set even when the sample count below already fits, since frameSource, resolveFrame and the
    // buffer making read the device's flag.
    if (gpuDevice)
        gpuDevice->multisampling = on;
    if (!drawContext || (drawContext->sampleCount >= 2) == on)
        return;
    drawContext->sampleCount = on ? 4 : 1;
    // The picture may now come from another buffer (resolve or main), so the old wrapper must not
    // stay in the material.
    dropTextureWrapper();
    rebuildBuffers();
}

// The buffer whose texture the item shows. It is null without a draw context, and updateTexture
// then makes no wrapper.
RenderBuffer *VelloxNode::frameSource() const
{
    // A task drawing into a target of its own has no multisampled frame to resolve: its target holds it.
    if (gpuDevice && gpuDevice->multisampling && resolveBuffer && drawContext && drawContext->multisampleBuffer)
        return resolveBuffer;
    return drawContext ? drawContext->mainBuffer : nullptr;
}

// Copies the multisampled frame into the single-sample buffer that can be shown as a texture. The
// conditions match those under which frameSource picks resolveBuffer.
void VelloxNode::resolveFrame()
{
    if (!gpuDevice || !gpuDevice->multisampling || !resolveBuffer || !drawContext || !drawContext->multisampleBuffer)
        return;
    // The blit reads from the bound buffer, so the source has to be bound first.
    gpuDevice->bindRenderBuffer(drawContext->multisampleBuffer);
    gpuDevice->blitBoundRenderBufferTo(resolveBuffer);
}

void VelloxNode::initialize(const std::shared_ptr<DrawContext> &context, ToolManager *tools, const QSize &itemSize)
{
    drawContext = context;
    toolManager = tools;
    // Buffer pixels, not item pixels: an item of 800x600 at factor 0.5 gives 400x300. The panel's
    // view bounds below stay in item units.
    bufferSize = QSize(roundedSide(itemSize.width(), scalingFactor), roundedSide(itemSize.height(), scalingFactor));
    drawContext->bufferScalingFactor = scalingFactor;

    // Only a context without panels gets a new panel and scene; one that comes with panels keeps
    // its content.
    if (drawContext->renderPanelCount() == 0) {
        auto panel = std::make_shared<RenderPanel>();
        auto scene = std::make_shared<Scene>();
        panel->scene = SynchronizingScene(scene);
        scene->addContentLayer();
        drawContext->addRenderPanel(panel);
        drawContext->setActiveRenderPanelIndex(0);
    }
    std::shared_ptr<RenderPanel> panel = drawContext->renderPanelAt(0);
    panel->viewBounds = { 0, 0, itemSize.width(), itemSize.height() };
    drawContext->setRenderPanelAt(panel, drawContext->activeRenderPanelIndex());
    if (gpuDevice)
        gpuDevice->multisampling = drawContext->sampleCount >= 2;
    initialised = true;
    rebuildBuffers();
}

void VelloxNode::setItemSize(const QSize &itemSize)
{
    const QSize size(roundedSide(itemSize.width(), scalingFactor), roundedSide(itemSize.height(), scalingFactor));
    // Compares the rounded sizes: at factor 0.5, widths 799 and 800 both give 400, and the buffers
    // are kept.
    if (size == bufferSize)
        return;
    bufferSize = size;
    dropTextureWrapper();
    rebuildBuffers();
}

void VelloxNode::rebuildBuffers()
{
    QMutexLocker locker(&nodeMutex);
    // Made in the next pass: the synchronisation, where this is asked, is no place for GL calls of ours.
    buffersPending = true;
    textureDirty = true;
    // New targets hold no picture yet.
    frameAsked = true;
    markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
}

// Needs a current GL context and a caller that holds nodeMutex, as preprocess does. Several
// requests since the last pass end in a single rebuild.
void VelloxNode::makePendingBuffers()
{
    if (!buffersPending || !drawContext)
        return;
    // Cleared before updateTexture is called below, which returns at once while buffers are
    // pending.
    buffersPending = false;
    drawContext->resizeBuffers(bufferSize.width(), bufferSize.height());
    // Deleted in either case, so that none is left once multisampling is off.
    delete resolveBuffer;
    resolveBuffer = nullptr;
    if (gpuDevice && gpuDevice->multisampling)
        rebuildResolveBuffer(bufferSize.width(), bufferSize.height());
    // The wrapper shows the new frame texture from this frame on.
    dropTextureWrapper();
    textureDirty = true;
    updateTexture();
}

void VelloxNode::rebuildResolveBuffer(int width, int height)
{
    delete resolveBuffer;
    // As large as the frame the draw context draws, at its density.
    const float scale = drawContext->contentScaleFactor * drawContext->frameDensity;
    // With a width of 400, a content scale factor of 2 and a density of 0.5 the side is 400 * 1 =
    // 400; at density 1 it is 800. Fractions are cut off, not rounded.
    resolveBuffer = RenderBuffer::createForTextureNoDepth(
        int(float(width) * scale), int(float(height) * scale), RenderBuffer::targetTextureParams);
    resolveBuffer->create();
}

// Remakes the buffers at their present size, which setItemSize would skip as unchanged.
void VelloxNode::refreshBuffers()
{
    dropTextureWrapper();
    rebuildBuffers();
}

void VelloxNode::dropTextureWrapper()
{
    // The material lets go of the texture before it is deleted, so that it does not hold a
    // dangling pointer.
    material.setTexture(nullptr);
    delete textureWrapper;
    textureWrapper = nullptr;
}

void VelloxNode::updateTexture()
{
    // With buffers still to make, the next pass makes them and then the wrapper.
    if (!initialised || !textureDirty || buffersPending)
        return;
    // Dividing by the factor gives item units again: 400 buffer pixels at 0.5 cover 800. The
    // negative height of the source rectangle turns the picture over, since GL textures start at
    // the bottom row.
    QSGGeometry::updateTexturedRectGeometry(&geometry,
        QRectF(0, 0, bufferSize.width() / scalingFactor, bufferSize.height() / scalingFactor), QRectF(0, 1, 1, -1));
    const RenderBuffer *source = frameSource();
    // An existing wrapper is kept, so whoever replaces the frame texture must call
    // dropTextureWrapper first.
    if (!textureWrapper && source && source->colorTexture && window) {
        textureWrapper = QNativeInterface::QSGOpenGLTexture::fromNative(
            source->colorTexture->name, window, QSize(source->width, source->height));
        textureWrapper->setFiltering(QSGTexture::Linear);
    }
    material.setTexture(textureWrapper);
    material.setFiltering(QSGTexture::Linear);
    markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    textureDirty = false;
}

// Only stores the factor. bufferSize is computed with it in initialize and setItemSize, so the
// buffers follow at the next such call.
void VelloxNode::setBufferScalingFactor(float factor)
{
    scalingFactor = factor;
    if (drawContext)
        drawContext->bufferScalingFactor = factor;
}

void VelloxNode::setRenderingEnabled(bool enabled)
{
    // preprocess holds this mutex for its whole length, so the call waits for a running pass and
    // the next one sees the new value.
    QMutexLocker locker(&nodeMutex);
    renderingEnabled = enabled;
}

void VelloxNode::preprocess()
{
    QMutexLocker locker(&nodeMutex);
    // The drawing uses raw GL calls, which make sense only while Qt Quick itself renders with
    // OpenGL.
    const bool onOpenGL = window && window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    if (!renderingEnabled || !drawContext) {
        if (onOpenGL) {
            window->beginExternalCommands();
            // The buffers follow the item's size while nothing is drawn (the export page reads their size
            // while it lays its panels out).
            if (gpuDevice)
                makePendingBuffers();
            // Done with rendering off too, or textures given up meanwhile would pile up.
            flushPendingTextureDeletions(pendingTextureDeletions());
            window->endExternalCommands();
        }
        return;
    }
    if (!gpuDevice)
        return;
    if (!onOpenGL) {
        qWarning("The engine view needs Qt Quick on OpenGL; nothing is drawn");
        return;
    }
    if (!QOpenGLContext::currentContext())
        qWarning("No current OpenGL context!");

    // Every GL call of ours goes between these two, so that Qt Quick's state survives them.
    window->beginExternalCommands();
    // Before input and drawing, so that both meet targets of the current size.
    makePendingBuffers();
    flushPendingTextureDeletions(pendingTextureDeletions());
    gpuDevice->resetState();
    // Input is applied before the frame is drawn, so this frame already shows its effect.
    if (eventProcessor)
        eventProcessor->processPendingEvents();
    // Whatever changes the scenes asks the item for a frame (input, requests, the tick, tasks), or the
    // item finds the change when asked: a frame nobody asked for would draw the same picture again.
    if (frameAsked || !taskQueue.empty() || (eventProcessor && eventProcessor->unaskedFrameNeedsDrawing()))
        drawContext->Render();
    frameAsked = false;
    // Before the tasks, so that snapshots show the scene as input left it and not as a task
    // changes it.
    serveSnapshots();
    // A task may queue further tasks: they run in this pass too. Tasks change scenes behind the frame's
    // back (a refit, the image set's pictures): the next frame draws them again.
    const bool tasksRun = !taskQueue.empty();
    // The tasks change scenes and draw frames of their own: those frames draw everything.
    if (tasksRun)
        drawContext->allowSceneReuse(false);
    // runNextRenderTask must take its task off the queue, or this loop would not end.
    while (!taskQueue.empty() && drawContext)
        runNextRenderTask();
    if (tasksRun && drawContext)
        drawContext->invalidateSceneCache();
    // Comes after everything in the pass that may draw, so that the shown texture holds the final
    // state.
    resolveFrame();
    gpuDevice->resetState();
    window->endExternalCommands();
}

// Only queues the request and asks for no pass itself: the future stays open until preprocess next
// serves snapshots.
QFuture<QImage> VelloxNode::takeSnapshot(
    const QSize &size, float zoom, const QPointF &viewPosition, float lineWidthFactor, unsigned elementId)
{
    auto request = std::make_shared<SnapshotRequest>();
    request->size = size;
    request->zoom = zoom;
    request->viewPosition = viewPosition;
    request->lineWidthFactor = lineWidthFactor;
    request->elementId = elementId;
    return queueSnapshot(std::move(request));
}

QFuture<QImage> VelloxNode::takeExportSnapshot(const QSize &size, const QStringList &effects)
{
    auto request = std::make_shared<SnapshotRequest>();
    request->size = size;
    request->asExport = true;
    request->effects = effects;
    return queueSnapshot(std::move(request));
}

QFuture<QImage> VelloxNode::queueSnapshot(std::shared_ptr<SnapshotRequest> request)
{
    request->promise.start();
    // Taken before the request is moved into the list; from then on a pass on another thread may
    // serve it.
    QFuture<QImage> future = request->promise.future();
    QMutexLocker locker(&snapshotMutex);
    snapshotRequests.push_back(std::move(request));
    return future;
}

void VelloxNode::serveSnapshots()
{
    const std::shared_ptr<RenderPanel> panel
        = drawContext->renderPanelCount() ? drawContext->renderPanelAt(0) : nullptr;
    if (!panel || !panel->scene)
        return; // a later pass serves the requests
    std::list<std::shared_ptr<SnapshotRequest>> requests;
    {
        QMutexLocker locker(&snapshotMutex);
        // The lock covers only the swap, so new requests can be queued during the slow rendering;
        // they wait for a later pass.
        requests.swap(snapshotRequests);
    }
    for (const std::shared_ptr<SnapshotRequest> &request : requests) {
        if (request->asExport) {
            QString error;
            const QImage image = renderPanelsImage(request->size.width(), request->size.height(), 1.0f, error);
            if (image.isNull())
                qWarning("No export picture: %s", qPrintable(error));
            // A result is added even when the image is null, so that the waiting side gets an
            // answer.
            request->promise.addResult(RenderTaskReports::withEffects(image, request->effects));
        } else {
            request->promise.addResult(renderSnapshot(*request));
        }
        request->promise.finish();
    }
}

QImage VelloxNode::renderSnapshot(const SnapshotRequest &request)
{
    const int width = request.size.width();
    const int height = request.size.height();
    const int limit = maxRenderSide();
    // Refused before anything is drawn: an empty size has no picture, and a side above the limit
    // may not fit a texture.
    if (width <= 0 || height <= 0 || width > limit || height > limit) {
        qWarning("Snapshot size %dx%d is outside 1..%d; no snapshot taken", width, height, limit);
        return {};
    }

    std::shared_ptr<SceneElement> element;
    if (request.elementId != 0) {
        // The scene is locked only for the lookup; the shared pointer keeps the element alive
        // while it is drawn.
        SceneLock lock(drawContext->renderPanelAt(0)->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            if (const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer())
                element = layer->elementById(request.elementId);
    }

    DrawContext::Pixels pixels;
    {
        SnapshotRenderingGuard guard;
        // The stroke widths of the snapshot follow the asked factor (a preview drawn smaller than the view
        // keeps its lines in proportion); the frame's own factor is put back afterwards.
        const float frameLineWidthScale = drawContext->lineWidthScale;
        // A factor of 0 or below counts as 1, and so does such a zoom further down.
        drawContext->lineWidthScale = request.lineWidthFactor > 0.0f ? request.lineWidthFactor : 1.0f;
        const Vector2 position(float(request.viewPosition.x()), float(request.viewPosition.y()));
        pixels = drawContext->renderToPixels(position, width, height, element, packColor(0, 0, 0, 0),
            request.zoom > 0.0f ? request.zoom : 1.0f, DrawContext::worldSpaceBit, gpuDevice->multisampling ? 4 : 1);
        drawContext->lineWidthScale = frameLineWidthScale;
    }
    // Four bytes a pixel: 100x50 needs 20000. The product is taken in size_t so that large sides
    // do not overflow int.
    if (pixels.size() < std::size_t(width) * std::size_t(height) * 4u)
        return {};
    // This image only refers to the bytes in pixels. The mirrored copy returned below owns its
    // data and so outlives them; it also puts GL's bottom row last.
    const QImage view(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888);
    return view.mirrored(false, true);
}

// Answers the waiting requests with null images. It runs on release and again on destruction,
// which catches requests queued in between.
void VelloxNode::finishPendingSnapshots()
{
    std::list<std::shared_ptr<SnapshotRequest>> requests;
    {
        QMutexLocker locker(&snapshotMutex);
        requests.swap(snapshotRequests);
    }
    for (const std::shared_ptr<SnapshotRequest> &request : requests) {
        request->promise.addResult(QImage());
        request->promise.finish();
    }
}

void VelloxNode::releaseResources()
{
    finishPendingSnapshots();
    {
        QMutexLocker locker(&nodeMutex);
        // Switched off before the scenes are emptied, so that a later pass does not draw from
        // them.
        renderingEnabled = false;
    }
    if (drawContext) {
        // Scenes are cleared one by one because the item shares the draw context: dropping the
        // node's pointer alone need not free them.
        while (drawContext->renderPanelCount() > 0) {
            const std::shared_ptr<RenderPanel> panel = drawContext->renderPanelAt(0);
            {
                // The lock's scope ends before the panel is removed, and the local pointer keeps
                // the panel alive until then.
                SceneLock lock(panel->scene);
                if (const std::shared_ptr<Scene> scene = lock.scene())
                    scene->clear();
            }
            drawContext->removeRenderPanelAt(0);
        }
    }
    dropTextureWrapper();
    drawContext.reset();
    delete resolveBuffer;
    resolveBuffer = nullptr;
    // Last, so that texture deletions queued by the steps above are carried out here as well. This
    // needs a current GL context.
    flushPendingTextureDeletions(pendingTextureDeletions());
}
