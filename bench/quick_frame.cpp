// Frames of the engine's Qt Quick view as the program draws them: a 960 x 540 item (a 1920 x 1080
// buffer at content scale 2) in a window swapping without vertical sync, over a 4032 x 3024 tiled
// photo. Each frame is the whole Qt Quick frame: synchronisation, the engine's pass in the node, the
// scene graph drawing the item's texture and the swap. Scenes:
//   PhotoOnly       the photo alone;
//   ToothOutlines   the photo under 32 tooth outlines filled with a plain shade;
//   FullSimulation  the design a user looks at (SimulationDesign.h): photo, 32 fills textured with the
//                   built-in material, mouth shadow, 50 smudges, guide lines and the proportion guide.
//
// BM_QuickFrame       the view's frame of each scene.
// BM_QuickFramePhases  the same frames split into their phases (FramePhases in QuickViewBench.h): the
//                     wait for Qt's update request, synchronisation, the engine's pass, Qt Quick's
//                     drawing of the window with the swap.
// BM_QuickDragTooth   the full simulation while a tooth is dragged with the selection tool, one move
//                     event per frame.
// BM_EngineFrame      the same scenes drawn straight through the engine (render and finish, no Qt
//                     Quick) with the view's own draw context on the window's GL context: the bare
//                     engine frame the view is compared with.
// BM_EngineFrameWithoutPart  the bare engine frame of the full simulation with one part switched off
//                     (fills, outlines, smudges, mouth shadow, guides): where the frame's time goes.
// BM_QtQuickTexture   the same window without the engine's pass: empty (arg 0), or showing a still
//                     opaque texture of the engine's buffer size (1920 x 1080) on the view's rectangle
//                     with linear filtering, made from an image (arg 1) or the view's own colour
//                     texture (arg 2). Qt Quick's own cost of putting the view's picture on screen.
// BM_ExportPng        the full simulation exported as a 1920 x 1280 PNG through the view's export task
//                     (render at the export size, read back, encode, write), with one panel or two side
//                     by side (the design and the photo alone), against writing the same image with
//                     QImageWriter alone, the floor.
//
// Frame counters: fps (wall time) and process_cpu_ms, the CPU time of the whole process per frame.
// llvmpipe draws on threads of this process, so the CPU time counts the drawing too and varies far less
// with the load of other processes. Ratios within one run are the figures to read: the machine is
// shared. Run under an X server (xvfb-run).

#include "PhotoViewBench.h"
#include "QuickViewBench.h"
#include "SimulationDesign.h"
#include "ToothOutlineDesign.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "manip/TransformManip.h"
#include "math/BoundingBox.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/ParallelPngWriter.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "start/EngineStart.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tools/ToolManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QOpenGLContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace LibVellox;

namespace {

constexpr int photoWidth = PhotoViewBench::photoWidth;
constexpr int photoHeight = PhotoViewBench::photoHeight;
constexpr int itemWidth = QuickViewBench::itemWidth;
constexpr int itemHeight = QuickViewBench::itemHeight;

enum SceneKind { PhotoOnly, ToothOutlines, FullSimulation, sceneKindCount };

QuickViewBench *bench = nullptr;
VelloxItem *view = nullptr;
std::array<std::shared_ptr<Scene>, sceneKindCount> scenes;
SimulationDesign *design = nullptr;
QTemporaryDir *exportDir = nullptr;

bool nextFrame()
{
    return bench->nextFrame();
}

// A clock that moves on by a second at every reading: every smudge sample is due at once.
std::clock_t steppingClock()
{
    static std::clock_t now = 0;
    now += CLOCKS_PER_SEC;
    return now;
}

// A sprite showing the photo through the tiles already cut into the cache.
std::shared_ptr<Sprite> photoSprite(const std::shared_ptr<TextureCacheCoordinator> &coordinator)
{
    auto photo = std::make_shared<Sprite>();
    photo->setTextureSplit(new Texture2DSplit(coordinator));
    photo->Width = photoWidth;
    photo->Height = photoHeight;
    photo->setSelectable(false, true);
    return photo;
}

// The photo's tiles cut into the cache folder; null when they could not be made.
std::shared_ptr<TextureCacheCoordinator> tiledPhoto(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("photo.jpg");
    if (!PhotoViewBench::writePhoto(path))
        return nullptr;
    auto coordinator = TextureCacheCoordinator::CacheCoordinator(path);
    waitUntil([&coordinator] { return coordinator->isGenerationFinished(); }, 300000);
    return coordinator->isGenerationFinished() ? coordinator : nullptr;
}

std::shared_ptr<Scene> sceneWithPhoto(const std::shared_ptr<TextureCacheCoordinator> &coordinator)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    scene->activeContentLayer()->setPrimaryPhoto(photoSprite(coordinator));
    return scene;
}

// 32 closed outlines over the photo's middle, each filled with a light shade.
void addToothOutlines(Scene &scene)
{
    const std::uint8_t shadeBytes[4] = { 250, 248, 240, 255 };
    const auto shade = Texture2D::fromRawData(0x1908 /* RGBA */, shadeBytes, 1, 1, &filterLinear, &wrapClamp);
    for (const std::shared_ptr<Stroke> &stroke : toothOutlineDesign(32, 12)) {
        stroke->setScale(Vector2(2.5f, 2.5f));
        stroke->setPosition(Vector2(-1940.0f, 0.0f));
        stroke->setBrushRadius(1.5f);
        stroke->setBrushColor(QColor(255, 255, 255));
        auto fill = std::make_shared<Sprite>();
        fill->addPathFill(stroke->m_path, shade);
        stroke->addChild(fill);
        scene.addElement(stroke);
    }
}

// Shows the scene in the view and draws until every visible tile is loaded, the fills have their meshes
// and the smudges their samples.
void showScene(SceneKind kind)
{
    view->viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene(scenes[std::size_t(kind)]);
    snapshotRendering = true;
    for (int i = 0; i < 4; ++i)
        nextFrame();
    snapshotRendering = false;
    for (int i = 0; i < 4; ++i)
        nextFrame();
}

void setSceneLabel(benchmark::State &state)
{
    static constexpr std::array<const char *, sceneKindCount> names { "photo only", "tooth outlines",
        "full simulation" };
    state.SetLabel(names[std::size_t(state.range(0))]);
}

void BM_QuickFrame(benchmark::State &state)
{
    showScene(SceneKind(state.range(0)));
    timeFrames(state, nextFrame);
    setSceneLabel(state);
}

void BM_QuickFramePhases(benchmark::State &state)
{
    showScene(SceneKind(state.range(0)));
    bench->phases.reset();
    bench->phases.active = true;
    timeFrames(state, nextFrame);
    bench->phases.active = false;
    bench->phases.setCounters(state);
    setSceneLabel(state);
}

// A still texture the size of the view's buffer over the view's rectangle, drawn by Qt Quick's own
// texture node.
class StillTextureItem : public QQuickItem
{
public:
    // Shows the GL texture of that name when it is not 0, else a texture made from an image.
    StillTextureItem(QQuickItem *parent, unsigned textureName)
        : QQuickItem(parent)
        , glTexture(textureName)
    {
        setFlag(ItemHasContents);
    }

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override
    {
        auto *node = static_cast<QSGSimpleTextureNode *>(oldNode);
        if (!node) {
            QImage picture(itemWidth * VelloxItem::viewContentScaleFactor,
                itemHeight * VelloxItem::viewContentScaleFactor, QImage::Format_RGB32);
            picture.fill(QColor(120, 96, 80));
            node = new QSGSimpleTextureNode();
            node->setTexture(glTexture != 0
                    ? QNativeInterface::QSGOpenGLTexture::fromNative(glTexture, window(), picture.size())
                    : window()->createTextureFromImage(picture));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
        }
        node->setRect(boundingRect());
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }

private:
    unsigned glTexture = 0;
};

void BM_QtQuickTexture(benchmark::State &state)
{
    const bool textured = state.range(0) != 0;
    const unsigned viewTexture = state.range(0) == 2 ? view->viewDrawContext()->mainBuffer->colorTexture->name : 0u;
    view->setVisible(false);
    std::unique_ptr<StillTextureItem> still;
    if (textured) {
        still = std::make_unique<StillTextureItem>(bench->window->contentItem(), viewTexture);
        still->setSize(QSizeF(itemWidth, itemHeight));
    }
    QQuickItem *updated = textured ? static_cast<QQuickItem *>(still.get()) : bench->window->contentItem();
    const auto frame = [&] {
        updated->update();
        bench->window->update();
        return bench->waitForSwap();
    };
    for (int i = 0; i < 4; ++i)
        frame();
    timeFrames(state, frame);
    still.reset();
    view->setVisible(true);
    nextFrame();
    state.SetLabel(!textured ? "empty window" : viewTexture != 0 ? "the view's texture, still" : "still texture");
}

// The transform frame the selection tool shows around the selected tooth; empty without one.
std::shared_ptr<TransformManip> transformFrame()
{
    SceneLock lock(view->viewDrawContext()->renderPanelAt(0)->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return nullptr;
    for (const std::shared_ptr<SceneElement> &child : scene->activeContentLayer()->manipLayer()->children()) {
        if (auto frame = std::dynamic_pointer_cast<TransformManip>(child))
            return frame;
    }
    return nullptr;
}

// A tooth dragged as in the simulation view: a click on its fill selects it and shows the transform
// frame, then the frame's move handle is pressed and dragged to and fro, one move event per frame.
void BM_QuickDragTooth(benchmark::State &state)
{
    showScene(FullSimulation);
    view->toolManager()->setActiveTool(ToolManager::SelectToolIndex);
    // The fills are picked in the simulation view, and a picked fill selects its tooth. A tooth away
    // from the middle: the proportion guide takes presses over the central teeth.
    for (const auto &each : design->teeth)
        SimulationComponent::ofToothStroke(*each)->setSelectable(true, true);
    const std::shared_ptr<Stroke> tooth = design->teeth[2];
    // Nothing selected and no frame left from an earlier run.
    {
        SceneLock lock(view->viewDrawContext()->renderPanelAt(0)->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->clearSelection();
    }
    for (int i = 0; i < 10 && transformFrame(); ++i)
        nextFrame();
    const Vector2 centre = tooth->bounds().center;
    const QPointF click = view->mapSceneToItem(QPointF(centre.x, centre.y));
    view->onPressed(float(click.x()), float(click.y()), Qt::LeftButton);
    nextFrame();
    view->onReleased(float(click.x()), float(click.y()), Qt::LeftButton);
    // The frame lays out its handles in the frames after it appears.
    for (int i = 0; i < 3; ++i)
        nextFrame();
    const std::shared_ptr<TransformManip> frame = transformFrame();
    if (!frame || frame->handles().size() <= std::size_t(TransformManip::moveHandle)) {
        state.SkipWithError("the click showed no transform frame");
        return;
    }
    const Vector2 handle = frame->handles()[TransformManip::moveHandle]->position();
    const QPointF start = view->mapSceneToItem(QPointF(handle.x, handle.y));
    view->onPressed(float(start.x()), float(start.y()), Qt::LeftButton);
    nextFrame();
    const Vector2 before = tooth->bounds().center;
    int step = 0;
    bool moved = false;
    // A drag of up to 40 item pixels and back.
    timeFrames(state, [&] {
        const float offset = float(toAndFroOffset(++step)) * 2.0f;
        view->onPositionChanged(float(start.x()) + offset, float(start.y()) + offset * 0.25f, Qt::LeftButton);
        if (!nextFrame())
            return false;
        moved = moved || tooth->bounds().center.x != before.x;
        return true;
    });
    view->onReleased(float(start.x()), float(start.y()), Qt::LeftButton);
    nextFrame();
    if (!moved)
        state.SkipWithError("the drag did not move the tooth");
}

// The bare engine frame of the same scene, in the view's own draw context on the window's GL context.
void BM_EngineFrame(benchmark::State &state)
{
    showScene(SceneKind(state.range(0)));
    if (!bench->makeContextCurrent()) {
        state.SkipWithError("no current GL context");
        return;
    }
    const std::shared_ptr<DrawContext> drawContext = view->viewDrawContext();
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        gpuDevice->resetState();
        drawContext->Render();
        gpuDevice->glFinish();
    }
    setFrameCounters(state, cpuStart);
    gpuDevice->resetState();
    setSceneLabel(state);
}

enum DesignPart { ToothFills, ToothOutlineStrokes, Smudges, MouthShadowBand, Guides, designPartCount };

// The elements of one part of the full simulation design.
std::vector<std::shared_ptr<SceneElement>> elementsOf(DesignPart part)
{
    std::vector<std::shared_ptr<SceneElement>> elements;
    switch (part) {
    case ToothFills:
        for (const auto &tooth : design->teeth)
            elements.push_back(SimulationComponent::ofToothStroke(*tooth));
        break;
    case ToothOutlineStrokes:
        elements.assign(design->teeth.begin(), design->teeth.end());
        break;
    case Smudges:
        elements.assign(design->smudges.begin(), design->smudges.end());
        break;
    case MouthShadowBand:
        elements.push_back(design->shadow);
        break;
    case Guides:
        elements.push_back(design->guides);
        break;
    default:
        break;
    }
    return elements;
}

// The bare engine frame of the full simulation with one part switched off: what that part costs. The
// tooth outlines are switched off with their fills (the fills are their children).
void BM_EngineFrameWithoutPart(benchmark::State &state)
{
    static constexpr std::array<const char *, designPartCount> names { "without the tooth fills",
        "without the tooth outlines and their fills", "without the smudges", "without the mouth shadow",
        "without the guides" };
    showScene(FullSimulation);
    if (!bench->makeContextCurrent()) {
        state.SkipWithError("no current GL context");
        return;
    }
    const std::vector<std::shared_ptr<SceneElement>> part = elementsOf(DesignPart(state.range(0)));
    for (const auto &element : part)
        element->setActive(false, false);
    const std::shared_ptr<DrawContext> drawContext = view->viewDrawContext();
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        gpuDevice->resetState();
        drawContext->Render();
        gpuDevice->glFinish();
    }
    setFrameCounters(state, cpuStart);
    gpuDevice->resetState();
    for (const auto &element : part)
        element->setActive(true, false);
    state.SetLabel(names[std::size_t(state.range(0))]);
}

// Exports the shown scene as the export screen asks for a PNG, and waits until the view reports it.
bool exportThroughView(const QString &path)
{
    RenderTask task;
    task.setType(RenderTask::Export);
    task.setFormat(QStringLiteral("png"));
    task.setSize(QSizeF(1920, 1280));
    task.setScale(1.0f);
    task.setPath(path);
    return bench->runTask(task);
}

// Counters: export_ms and encode_ms, the mean wall time of an export through the view (until it is
// reported, its file written) and of writing the image it wrote with QImageWriter alone (the floor);
// parallel_encode_ms, writing it with the export's own PNG writer alone (strips on several threads);
// export_per_encode, their ratio; frame_ms, the part of the export that held the GUI thread (queueing
// to the swap of the frame that rendered it; the file is encoded and written on a worker meanwhile).
// The time column is the export.
void BM_ExportPng(benchmark::State &state)
{
    showScene(FullSimulation);
    const std::shared_ptr<DrawContext> drawContext = view->viewDrawContext();
    const bool twoPanels = state.range(0) == 2;
    if (twoPanels) {
        // The layout of two panels side by side: the design on the left, the photo alone on the right.
        const std::shared_ptr<RenderPanel> first = drawContext->renderPanelAt(0);
        auto second = std::make_shared<RenderPanel>();
        second->scene = SynchronizingScene(scenes[PhotoOnly]);
        second->viewBounds = { itemWidth / 2, 0, itemWidth / 2, itemHeight };
        second->view = first->view;
        first->viewBounds = { 0, 0, itemWidth / 2, itemHeight };
        drawContext->addRenderPanel(second);
        snapshotRendering = true;
        for (int i = 0; i < 4; ++i)
            nextFrame();
        snapshotRendering = false;
    }
    const QString path = exportDir->filePath(QStringLiteral("export.png"));
    const QString floorPath = exportDir->filePath(QStringLiteral("floor.png"));
    QImage image;
    double exportSeconds = 0;
    double encodeSeconds = 0;
    double frameSeconds = 0;
    double parallelSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!exportThroughView(path)) {
            state.SkipWithError("the export failed");
            break;
        }
        const double exportTime = double(timer.nsecsElapsed()) / 1e9;
        exportSeconds += exportTime;
        frameSeconds += bench->taskFrameSeconds;
        state.SetIterationTime(exportTime);
        if (image.isNull()) {
            // The image as the export hands it to its writer: RGBA, top row first.
            image = QImageReader(path).read().convertToFormat(QImage::Format_RGBA8888);
            if (image.size() != QSize(1920, 1280)) {
                state.SkipWithError("the export wrote an image of the wrong size");
                break;
            }
        }
        timer.restart();
        QImageWriter writer(floorPath, "png");
        if (!writer.write(image)) {
            state.SkipWithError("QImageWriter could not write the image");
            break;
        }
        encodeSeconds += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        if (!ParallelPngWriter::write(image, floorPath).isEmpty()) {
            state.SkipWithError("the export's PNG writer could not write the image");
            break;
        }
        parallelSeconds += double(timer.nsecsElapsed()) / 1e9;
    }
    if (twoPanels) {
        drawContext->removeRenderPanelAt(1);
        drawContext->renderPanelAt(0)->viewBounds = { 0, 0, itemWidth, itemHeight };
    }
    const double iterations = double(state.iterations());
    if (iterations > 0 && encodeSeconds > 0) {
        state.counters["export_ms"] = exportSeconds * 1e3 / iterations;
        state.counters["encode_ms"] = encodeSeconds * 1e3 / iterations;
        state.counters["export_per_encode"] = exportSeconds / encodeSeconds;
        state.counters["frame_ms"] = frameSeconds * 1e3 / iterations;
        state.counters["frame_per_encode"] = frameSeconds / encodeSeconds;
        state.counters["parallel_encode_ms"] = parallelSeconds * 1e3 / iterations;
    }
    state.SetLabel(twoPanels ? "two panels" : "one panel");
}

} // namespace

BENCHMARK(BM_QuickFrame)
    ->ArgName("scene")
    ->Arg(PhotoOnly)
    ->Arg(ToothOutlines)
    ->Arg(FullSimulation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QuickFramePhases)
    ->ArgName("scene")
    ->Arg(PhotoOnly)
    ->Arg(FullSimulation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// One run of a fixed length: every run leaves the tooth moved and the frame's handles where the drag
// left them.
BENCHMARK(BM_QuickDragTooth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(1);
BENCHMARK(BM_ExportPng)
    ->ArgName("panels")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK(BM_EngineFrame)
    ->ArgName("scene")
    ->Arg(PhotoOnly)
    ->Arg(ToothOutlines)
    ->Arg(FullSimulation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_EngineFrameWithoutPart)
    ->ArgName("part")
    ->DenseRange(0, designPartCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Last: it hides the view while it runs.
BENCHMARK(BM_QtQuickTexture)->ArgName("textured")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QuickViewBench::configureProcess();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    exportDir = &dir;
    QuickViewBench quick;
    bench = &quick;
    if (!quick.start()) {
        std::fprintf(stderr, "quick_frame: no Qt Quick window on OpenGL (run under xvfb-run)\n");
        return 1;
    }
    view = quick.item.get();

    setCachePath(dir.filePath("cache"));
    const std::shared_ptr<TextureCacheCoordinator> coordinator = tiledPhoto(dir);
    if (!coordinator) {
        std::fprintf(stderr, "quick_frame: the photo's tiles could not be made\n");
        return 1;
    }
    // The fills and handles load their textures: the scenes are built with the window's context current.
    if (!quick.makeContextCurrent()) {
        std::fprintf(stderr, "quick_frame: the window's GL context could not be made current\n");
        return 1;
    }
    DistortionStroke::setProcessorClock(&steppingClock);
    SimulationDesign::registerHandleImages();
    scenes[PhotoOnly] = sceneWithPhoto(coordinator);
    scenes[ToothOutlines] = sceneWithPhoto(coordinator);
    addToothOutlines(*scenes[ToothOutlines]);
    scenes[FullSimulation] = sceneWithPhoto(coordinator);
    SimulationDesign fullDesign;
    fullDesign.build(*scenes[FullSimulation]);
    design = &fullDesign;
    // The whole photo height in view: the buffer is 1080 pixels high.
    view->zoomAbsolute(float(photoHeight) / float(itemHeight * VelloxItem::viewContentScaleFactor), false);
    showScene(FullSimulation);
    if (!fullDesign.isSettled()) {
        std::fprintf(stderr, "quick_frame: the smudges took no samples or the fills built no meshes\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DistortionStroke::setProcessorClock(nullptr);
    view->viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene();
    scenes.fill(nullptr);
    return 0;
}
