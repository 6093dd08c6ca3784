#pragma once

#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QPointF>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGTextureMaterial>
#include <QSize>

#include <list>
#include <memory>

class EventProcessor;
class QQuickWindow;
class QSGTexture;
class VelloxEngine;

namespace LibVellox {
class DrawContext;
class ToolManager;
} // namespace LibVellox

// The scene-graph node of one engine view. In its preprocess pass, on the render thread of the basic
// render loop, it lets the item hand queued input to the tools, draws the scene into the draw
// context's buffers and serves snapshot requests; it shows the main buffer's colour texture without a copy.
class VelloxNode : public QSGGeometryNode
{
public:
    // Snapshots wider or taller than this fail (null image) whatever the GL limit.
    static constexpr int maxSnapshotSide = 8192;

    VelloxNode();
    ~VelloxNode() override;

    void setEventProcessor(EventProcessor *processor) { eventProcessor = processor; }
    void setWindow(QQuickWindow *quickWindow) { window = quickWindow; }
    void setEngine(VelloxEngine *engine) { velloxEngine = engine; }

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

    void preprocess() override;

    QSize currentBufferSize() const { return bufferSize; }

private:
    struct SnapshotRequest;

    void rebuildBuffers(int width, int height);
    void serveSnapshots();
    QImage renderSnapshot(const SnapshotRequest &request);
    void finishPendingSnapshots();
    void dropTextureWrapper();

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
    QMutex nodeMutex; // guards the pass, buffer rebuilds and renderingEnabled
    bool renderingEnabled = true;

    QMutex snapshotMutex; // guards snapshotRequests
    std::list<std::shared_ptr<SnapshotRequest>> snapshotRequests;
};
