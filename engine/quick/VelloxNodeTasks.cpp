// The render tasks of VelloxNode: exports, the image set and the refit of a tooth fill. They run in
// the frame pass, on the GUI thread, with the node's mutex held and the window's GL context current.
#include "EventProcessor.h"
#include "RenderTaskReports.h"
#include "SceneAppearance.h"
#include "SnapshotRenderingGuard.h"
#include "VelloxNode.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/SimulationTextureAutoScaleUtil.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

using namespace LibVellox;

namespace {

constexpr std::uint32_t rgbaFormat = 0x1908; // GL_RGBA

// The node's base class is no QObject and so brings no tr() of its own; this one looks the texts
// up under the translation context "VelloxNode".
QString tr(const char *text)
{
    return QCoreApplication::translate("VelloxNode", text);
}

// Rounded half away from zero and clamped to the int range.
int wholePixels(double value)
{
    // NaN compares false with both limits, so the clamp below would let it through, and converting
    // it to int is undefined.
    if (std::isnan(value))
        return 0;
    // The clamp has to come before the cast, because converting an out-of-range double to int is
    // undefined. 2.5 gives 3, -2.5 gives -3 and 1e12 gives 2147483647.
    return int(std::clamp(
        std::round(value), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

int roundScaled(int value, float factor)
{
    return wholePixels(double(float(value) * factor));
}

// Null for a missing context as well as for one without panels, so callers have a single pointer
// to test.
std::shared_ptr<RenderPanel> firstPanel(const std::shared_ptr<DrawContext> &context)
{
    return context && context->renderPanelCount() > 0 ? context->renderPanelAt(0) : nullptr;
}

// Bottom-first RGBA bytes of a width x height buffer as an image with its top row first.
QImage imageFromPixels(const DrawContext::Pixels &pixels, int width, int height)
{
    // The sizes are widened to std::size_t before they are multiplied, so a large frame cannot
    // overflow int. A 640 x 480 buffer needs 1228800 bytes; with fewer the result is a null image,
    // which callers treat as a failed read.
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height) * 4u)
        return {};
    // This image only wraps the caller's bytes, with rows of exactly width * 4 bytes. The mirrored
    // copy owns its memory and may therefore outlive the pixels.
    const QImage view(pixels.data(), width, height, width * 4, QImage::Format_RGBA8888);
    return view.mirrored(false, true);
}

// A panel's view rectangle and camera, kept while an export renders at another size.
struct SavedPanelView
{
    std::shared_ptr<RenderPanel> panel;
    RenderPanel::ViewBounds bounds;
    SceneView view;
    // What blockSignals(true) returned, so a panel whose signals were already blocked before the
    // export stays blocked after it.
    bool signalsWereBlocked;
};

// Draws the frames of a task into a target of its own, at one pixel per view pixel, and gives the view
// its frame targets and density back when it goes: the view keeps showing its own frame meanwhile.
class TaskFrameTarget
{
public:
    TaskFrameTarget(DrawContext &context, int width, int height)
        : m_context(context)
        , m_target(RenderBuffer::createForTexture(width, height, RenderBuffer::targetTextureParams))
    {
        m_target->create();
        // The target is created before the lock is taken; the mutex covers just the exchange of
        // the three fields, whose old values are kept for the destructor. Clearing the
        // multisampled buffer leaves the new target as the context's one frame buffer.
        QMutexLocker locker(&m_context.stateMutex);
        m_main = std::exchange(m_context.mainBuffer, m_target.get());
        m_multisample = std::exchange(m_context.multisampleBuffer, nullptr);
        m_density = std::exchange(m_context.frameDensity, 1.0f);
    }
    // The context gets its own pointers back in the destructor body, before m_target is destroyed
    // as a member, so it never points at a deleted buffer. The main buffer is bound afterwards so
    // that the temporary one is not the bound buffer when it goes.
    ~TaskFrameTarget()
    {
        {
            QMutexLocker locker(&m_context.stateMutex);
            m_context.mainBuffer = m_main;
            m_context.multisampleBuffer = m_multisample;
            m_context.frameDensity = m_density;
        }
        gpuDevice->bindRenderBuffer(m_main);
    }
    TaskFrameTarget(const TaskFrameTarget &) = delete;
    TaskFrameTarget &operator=(const TaskFrameTarget &) = delete;

private:
    // Held by reference: the context must outlive this object, which writes to it on destruction.
    DrawContext &m_context;
    std::unique_ptr<RenderBuffer> m_target;
    RenderBuffer *m_main = nullptr;
    RenderBuffer *m_multisample = nullptr;
    float m_density = 1.0f;
};

constexpr Sprite::Color opaqueBlack { 0, 0, 0, 255 };
constexpr Sprite::Color transparentBlack { 0, 0, 0, 0 };

// The scene changes that make up the pictures of the image set, on one content layer.
class ImageSetStage
{
public:
    // The cast gives null when the simulation layer is of another type. That and the other layers
    // may be null, which is why the steps below test them before use.
    explicit ImageSetStage(const std::shared_ptr<ContentLayer> &layer)
        : layer(layer)
        , simulation(std::dynamic_pointer_cast<SmileSimulationLayer>(layer->simulationLayer()))
        , guides(layer->guidesLayer())
        , measures(layer->measuresLayer())
        , lipMask(layer->lipMaskLayer())
    {
    }

    void prepare()
    {
        if (guides)
            guides->setActive(false, false);
        if (measures)
            measures->setActive(false, false);
        if (simulation)
            simulation->hideSimulation();
        layer->designLayers().front()->setStrokesTransparent(true);
        if (lipMask)
            lipMask->setActive(false, false);
    }

    // The simulation layer is made active in both cases; showSimulation and hideSimulation decide
    // what it shows. The strokes that are direct children of the primary photo follow along
    // through their alpha, 255 or 0, with their colour kept. Other children are left alone.
    void setSimulationShown(bool show)
    {
        if (simulation) {
            simulation->setActive(true, false);
            if (show)
                simulation->showSimulation();
            else
                simulation->hideSimulation();
        }
        if (const std::shared_ptr<Sprite> photo = layer->primaryPhoto()) {
            for (const std::shared_ptr<SceneElement> &child : photo->children()) {
                if (const auto stroke = std::dynamic_pointer_cast<Stroke>(child)) {
                    QColor color = stroke->brushColor();
                    color.setAlpha(show ? 255 : 0);
                    stroke->setBrushColor(color);
                }
            }
        }
    }

    void setLipMaskShown(bool show)
    {
        if (!lipMask)
            return;
        lipMask->setActive(show, false);
        if (const std::shared_ptr<Sprite> mask = lipMask->maskSprite())
            mask->setActive(show, false);
        // The mouth shadow is switched on whatever show says. setLipMaskRenderMode switches it
        // off, so that call has to come after this method, or the shadow would be active again in
        // the mask picture.
        if (const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow())
            shadow->setActive(true, false);
    }

    void setPhotoShown(bool show)
    {
        if (const std::shared_ptr<Sprite> photo = layer->primaryPhoto()) {
            photo->setColor(show ? Sprite::opaqueWhiteColor : transparentBlack, false);
            photo->setActive(show, false);
        }
        // The secondary photo is switched off in both cases, so it is active in none of the
        // pictures.
        if (const std::shared_ptr<Sprite> secondary = layer->secondaryPhoto())
            secondary->setActive(false, false);
    }

    // White inside the lip-mask paths, black outside.
    void setLipMaskRenderMode()
    {
        if (!lipMask)
            return;
        lipMask->setActive(true, false);
        if (const std::shared_ptr<Sprite> mask = lipMask->maskSprite()) {
            mask->setInnerMaskColor(Sprite::opaqueWhiteColor);
            mask->setOuterMaskColor(opaqueBlack);
            mask->setMaskEnabled(true);
        }
        if (const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow())
            shadow->setActive(false, false);
    }

private:
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<SmileSimulationLayer> simulation;
    std::shared_ptr<GuidesLayer> guides;
    std::shared_ptr<Layer> measures;
    std::shared_ptr<MaskLayer> lipMask;
};

} // namespace

// Runs at most one task per call; the others stay queued in their order. An export that yields an
// image is handed over with renderTaskImageReady and not reported as finished here, since its file
// is still to be written. Tasks without an image go to renderTaskFinished with the outcome they
// carry.
void VelloxNode::runNextRenderTask()
{
    if (taskQueue.empty())
        return;
    // The task is copied and taken off the queue before it runs, so the queue no longer holds it
    // while it works or is reported.
    RenderTask task = taskQueue.front();
    taskQueue.pop_front();
    // A task starts out as failed with an empty reason. Each path that completes has to call
    // setSucceeded itself, and one that fails replaces the reason.
    task.setFailed(QString());

    // The rendered image of an image export, still to be written.
    QImage image;
    switch (task.type()) {
    case RenderTask::Export:
        if (task.format() == QLatin1String(RenderTask::stlFormat))
            exportSTL(task);
        else
            image = exportImage(task);
        break;
    case RenderTask::RefitStrokeTexture:
        refitStrokeTexture(task);
        break;
    case RenderTask::ImageSet:
        exportImageSet(task);
        break;
    default:
        task.setFailed(tr("Unknown render task kind %1.").arg(task.type()));
        break;
    }
    if (!image.isNull() && eventProcessor) {
        eventProcessor->renderTaskImageReady(task, image);
        return;
    }
    if (!image.isNull()) {
        // Nothing would report the task: the file is written here.
        if (const QString error = RenderTaskReports::writeImage(task, image); error.isEmpty())
            task.setSucceeded();
        else
            task.setFailed(error);
    }
    if (eventProcessor)
        eventProcessor->renderTaskFinished(task);
}

QImage VelloxNode::exportImage(RenderTask &task)
{
    QString error;
    // A width or height that rounds to 0 or less asks for the view at its own size.
    const QImage image = renderPanelsImage(
        wholePixels(task.size().width()), wholePixels(task.size().height()), task.scale(), error);
    if (image.isNull())
        task.setFailed(error);
    return image;
}

QImage VelloxNode::renderPanelsImage(int width, int height, float scale, QString &error)
{
    const std::shared_ptr<RenderPanel> first = firstPanel(drawContext);
    RenderBuffer *const ownMain = drawContext ? drawContext->mainBuffer : nullptr;
    if (!first || !ownMain) {
        error = tr("The view has nothing to export.");
        return {};
    }
    // With a main buffer of 1600 x 1200, a request for 800 x 1200 counts as resized, while 1600 x
    // 1200 or 1600 x 0 does not. Only a resized export is checked against the side limit and gets
    // a target of its own.
    const bool resized = width > 0 && height > 0 && (width != ownMain->width || height != ownMain->height);
    const int limit = maxRenderSide();
    if (resized && (width > limit || height > limit)) {
        error = tr("An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).")
                    .arg(width)
                    .arg(height)
                    .arg(limit);
        return {};
    }

    drawContext->offscreenScale = scale;
    SnapshotRenderingGuard guard;

    std::vector<SavedPanelView> saved;
    // Read before a TaskFrameTarget can clear the context's pointer.
    RenderBuffer *const ownMultisample = drawContext->multisampleBuffer;
    std::unique_ptr<TaskFrameTarget> exportTarget;
    if (resized) {
        // The export size is in pixels, the panel rectangles in view units. With a content scale
        // of 2 and a view 800 wide, a 3200 pixel export gives viewWidth 1600, rx 2 and inverse
        // 0.5: a panel at x 400, 400 wide, moves to 800 and becomes 800 wide, and a zoom of 1
        // becomes 0.5. A content scale of 0 or below is replaced by 2.
        const float contentScale = drawContext->contentScaleFactor > 0.0f ? drawContext->contentScaleFactor : 2.0f;
        const int viewWidth = std::max(1, wholePixels(double(float(width) / contentScale)));
        const int viewHeight = std::max(1, wholePixels(double(float(height) / contentScale)));
        const float rx = float(viewWidth) / float(std::max(1, bufferSize.width()));
        const float ry = float(viewHeight) / float(std::max(1, bufferSize.height()));
        // The zoom follows the width ratio alone; ry only scales the rectangles.
        const float inverse = rx > 0.000001f ? 1.0f / rx : 1.0f;
        for (unsigned i = 0; i < drawContext->renderPanelCount(); ++i) {
            const std::shared_ptr<RenderPanel> panel = drawContext->renderPanelAt(i);
            // The state is saved before anything changes, and the same step blocks the panel's
            // signals, so listeners hear nothing of the temporary view.
            saved.push_back({ panel, panel->viewBounds, panel->view, panel->blockSignals(true) });
            RenderPanel::ViewBounds &bounds = panel->viewBounds;
            bounds = { roundScaled(bounds.x, rx), roundScaled(bounds.y, ry), roundScaled(bounds.width, rx),
                roundScaled(bounds.height, ry) };
            SceneView view = panel->view;
            // screenZoom receives the zoom the panel has on screen, so it must be set from the
            // copy before that is scaled. It goes back to 0 after the export.
            panel->screenZoom = view.zoom;
            view.zoom *= inverse;
            view.targetZoom *= inverse;
            // Called once the rectangle has its new size, with the camera that belongs to it; the
            // restore below keeps the same order.
            panel->setViewBounds(view);
        }
        exportTarget = std::make_unique<TaskFrameTarget>(*drawContext, width, height);
    }

    // The flag covers the render and the read-back and is cleared before the view is drawn again,
    // so that the view's own frame is not treated as offscreen.
    drawContext->offscreenRender = true;
    drawContext->Render();
    if (!resized && ownMultisample) {
        // The view's frame lives in the multisampled buffer until it is resolved.
        gpuDevice->bindRenderBuffer(ownMultisample);
        gpuDevice->blitBoundRenderBufferTo(ownMain);
    }
    // Taken from the context after rendering: the task's target when resized, otherwise the view's
    // own main buffer, so the size matches the pixels read.
    RenderBuffer *const source = drawContext->mainBuffer;
    QImage image = imageFromPixels(drawContext->readFramePixels(), source->width, source->height);
    drawContext->offscreenRender = false;

    if (resized) {
        // The view's buffers return first, then each panel's rectangle and camera. Signals are
        // given back last, so the restore goes as unheard as the change.
        exportTarget.reset();
        for (const SavedPanelView &view : saved) {
            view.panel->viewBounds = view.bounds;
            view.panel->screenZoom = 0.0f;
            view.panel->setViewBounds(view.view);
            view.panel->blockSignals(view.signalsWereBlocked);
        }
    } else {
        // Without a resize the export was drawn into the view's own buffers, so the view has to be
        // drawn over it. A resized export never touched them.
        drawContext->Render();
    }

    if (image.isNull())
        error = tr("The view could not be read back.");
    return image;
}

void VelloxNode::exportSTL(RenderTask &task)
{
    const std::shared_ptr<RenderPanel> first = firstPanel(drawContext);
    // Without a panel an empty SynchronizingScene is locked, which lets the missing scene be
    // reported by the same check below.
    SceneLock lock(first ? first->scene : SynchronizingScene());
    const std::shared_ptr<Scene> scene = lock.scene();
    QString error;
    if (!scene)
        task.setFailed(tr("The view shows no scene."));
    else if (!scene->exportActiveLayerStrokes(task.path(), &error))
        task.setFailed(tr("The strokes could not be exported to %1: %2").arg(task.path(), error));
    else
        task.setSucceeded();
}

void VelloxNode::refitStrokeTexture(RenderTask &task)
{
    const std::shared_ptr<RenderPanel> first = firstPanel(drawContext);
    SceneLock lock(first ? first->scene : SynchronizingScene());
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    if (!layer) {
        task.setFailed(tr("The view shows no scene."));
        return;
    }
    const std::vector<std::shared_ptr<DesignLayer>> designs = layer->designLayers();
    // This also catches an empty design list, where even index 0 is out of range.
    if (layer->activeDesignLayerIndex() >= designs.size()) {
        task.setFailed(tr("The scene has no active design."));
        return;
    }
    const SceneElement::ChildList children = designs[layer->activeDesignLayerIndex()]->children();
    const auto found = std::find_if(
        children.begin(), children.end(), [id = task.elementId()](const std::shared_ptr<SceneElement> &child) {
            return child && int(child->id()) == id;
        });
    // An id that belongs to an element other than a stroke ends like an unknown id: the cast gives
    // null and the task fails.
    const auto stroke = found == children.end() ? nullptr : std::dynamic_pointer_cast<Stroke>(*found);
    if (!stroke) {
        task.setFailed(tr("The design has no tooth outline %1.").arg(task.elementId()));
        return;
    }
    // The transform is updated and the geometry invalidated before the fit, so that the fit does
    // not start from outdated values. The scene lock taken above is held throughout.
    stroke->updateTransform();
    stroke->invalidateGeometry();
    SimulationTextureAutoScaleUtil().autoScaleSimulationTexture(stroke);
    task.setSucceeded();
}

QImage VelloxNode::grabFrame(int height)
{
    QImage frame;
    {
        SnapshotRenderingGuard guard;
        // With multisampling the drawn samples must be resolved first, because frameSource then
        // names the resolve buffer, which would otherwise still hold an older frame.
        resolveFrame();
        RenderBuffer *const source = frameSource();
        if (!source)
            return {};
        gpuDevice->bindRenderBuffer(source);
        DrawContext::Pixels pixels(std::size_t(source->width) * std::size_t(source->height) * 4u);
        gpuDevice->readPixels(rgbaFormat, pixels.data());
        frame = imageFromPixels(pixels, source->width, source->height);
    }
    if (frame.isNull() || height <= 0)
        return {};
    // The width follows the frame's proportions: 1600 x 1200 scaled to a height of 600 gives 800 x
    // 600.
    return frame.scaledToHeight(height, Qt::SmoothTransformation);
}

void VelloxNode::exportImageSet(RenderTask &task)
{
    const std::shared_ptr<RenderPanel> first = firstPanel(drawContext);
    if (!first || !first->scene) {
        task.setFailed(tr("The view shows no scene."));
        return;
    }
    // Only the height of the requested size is used. The pictures are rendered at the view's size
    // and scaled afterwards, so the height does not change what they show.
    const int height = int(task.size().height());
    if (height <= 0 || height > maxSnapshotSide) {
        task.setFailed(tr("The image set needs a height between 1 and %1 pixels.").arg(maxSnapshotSide));
        return;
    }
    // An existing folder is reused: its four files are overwritten, nothing else in it is touched.
    const QDir folder(task.path());
    // An empty path is refused on its own because QDir takes it for the current directory, and the
    // files would land there. mkpath creates missing parents too and succeeds when the folder
    // exists.
    if (task.path().isEmpty() || !folder.mkpath(QStringLiteral("."))) {
        task.setFailed(tr("The folder %1 could not be created.").arg(task.path()));
        return;
    }

    std::unique_ptr<ImageSetStage> stage;
    std::unique_ptr<SceneAppearance> appearance;
    {
        SceneLock lock(first->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (!layer) {
            task.setFailed(tr("The view shows no scene."));
            return;
        }
        // The stage looks its layers up (making missing ones) before the state is saved.
        stage = std::make_unique<ImageSetStage>(layer);
        appearance = std::make_unique<SceneAppearance>(layer);
    }
    // The scene is locked only while the steps change it; the lock is released before a picture is
    // rendered.
    const auto change = [&](const std::function<void()> &steps) {
        SceneLock lock(first->scene);
        steps();
    };
    // The pictures are drawn at one pixel per view pixel, whatever density the view's own frame has.
    std::unique_ptr<TaskFrameTarget> pictureTarget;
    // A bufferSize of 800 x 600 with a content scale of 2 gives a target of 1600 x 1200. At a
    // density of exactly 1 the view's own buffers already fit and are used.
    if (drawContext->frameDensity != 1.0f) {
        const float scale = drawContext->contentScaleFactor;
        pictureTarget = std::make_unique<TaskFrameTarget>(*drawContext,
            std::max(1, wholePixels(double(float(bufferSize.width()) * scale))),
            std::max(1, wholePixels(double(float(bufferSize.height()) * scale))));
    }
    // Renders the scene as the last change left it and writes it to the folder. On failure it sets
    // the task's error and returns false, which skips the remaining pictures.
    const auto picture = [&](const char *name, const char *format) {
        SnapshotRenderingGuard guard;
        drawContext->Render();
        const QImage image = grabFrame(height);
        const QString path = folder.filePath(QString::fromLatin1(name));
        QImageWriter writer(path, format);
        if (image.isNull() || !writer.write(image)) {
            task.setFailed(tr("The image %1 could not be saved: %2").arg(path, writer.errorString()));
            return false;
        }
        return true;
    };

    // Each picture builds on the state left by the one before, so the order of the steps matters.
    // This first one shows the photo without simulation or lip mask.
    change([&] {
        stage->prepare();
        stage->setSimulationShown(false);
        stage->setLipMaskShown(false);
        stage->setPhotoShown(true);
    });
    bool written = picture(imageSetBefore, "JPG");
    if (written) {
        // The photo is still shown from the first picture, so only the simulation and the lip mask
        // are added.
        change([&] {
            stage->setSimulationShown(true);
            stage->setLipMaskShown(true);
        });
        written = picture(imageSetSimulation, "JPG");
    }
    if (written) {
        // The simulation stays on from the previous picture; taking away the photo and the lip
        // mask leaves it for the teeth picture.
        change([&] {
            stage->setPhotoShown(false);
            stage->setLipMaskShown(false);
        });
        written = picture(imageSetTeeth, "PNG");
    }
    if (written) {
        change([&] {
            stage->setPhotoShown(false);
            stage->setLipMaskShown(true);
            stage->setSimulationShown(false);
            stage->setLipMaskRenderMode();
        });
        written = picture(imageSetLipMask, "PNG");
    }
    // Runs after a failed picture as well, so the scene gets its saved appearance back either way.
    // The target is then dropped before the last render, which has to go into the view's own
    // buffers.
    change([&] { appearance->restore(); });
    pictureTarget.reset();
    // The view shows the design again, not the last picture.
    drawContext->Render();
    // Otherwise the task keeps the error that the failing picture set.
    if (written)
        task.setSucceeded();
}
