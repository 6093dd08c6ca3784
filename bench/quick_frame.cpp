// Frames per second of the engine's Qt Quick view: a 960 x 540 item (a 1920 x 1080 buffer at content
// scale 2) showing a 4032 x 3024 tiled photo under 32 filled tooth outlines, in a window swapping
// without vertical sync. Each frame is the whole Qt Quick frame: synchronisation, the engine's pass in
// the node, the scene graph drawing the item's texture and the swap. Compare it with
// BM_FramePhotoWithToothOutlines of frame_render, the bare engine frame of the same scene. Run under
// an X server (xvfb-run).

#include "PhotoViewBench.h"
#include "ToothOutlineDesign.h"

#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace LibVellox;

namespace {

constexpr int photoWidth = PhotoViewBench::photoWidth;
constexpr int photoHeight = PhotoViewBench::photoHeight;
constexpr int itemWidth = 960;
constexpr int itemHeight = 540;

QQuickWindow *window = nullptr;
VelloxItem *view = nullptr;
bool frameSwapped = false;

// Processes events until the window has swapped a frame the view asked for; false after a minute.
bool nextFrame()
{
    frameSwapped = false;
    view->requestVelloxFrame();
    QElapsedTimer waited;
    waited.start();
    while (!frameSwapped && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return frameSwapped;
}

// The photo's tiles cut into the cache folder; null when they could not be made.
std::shared_ptr<Sprite> tiledPhoto(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("photo.jpg");
    if (!PhotoViewBench::writePhoto(path))
        return nullptr;
    auto coordinator = TextureCacheCoordinator::CacheCoordinator(path);
    auto photo = std::make_shared<Sprite>();
    photo->setTextureSplit(new Texture2DSplit(coordinator));
    photo->Width = photoWidth;
    photo->Height = photoHeight;
    QElapsedTimer waited;
    waited.start();
    while (!coordinator->isGenerationFinished() && waited.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return coordinator->isGenerationFinished() ? photo : nullptr;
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

void BM_QuickViewFrame(benchmark::State &state)
{
    for (auto _ : state) {
        if (!nextFrame()) {
            state.SkipWithError("the window stopped swapping frames");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_QuickViewFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);

    QTemporaryDir dir;
    VelloxEngine engine;
    QQuickWindow quickWindow;
    window = &quickWindow;
    quickWindow.resize(itemWidth, itemHeight);
    QObject::connect(
        &quickWindow, &QQuickWindow::beforeSynchronizing, &engine, &VelloxEngine::initialize, Qt::DirectConnection);
    QObject::connect(&quickWindow, &QQuickWindow::frameSwapped, [] { frameSwapped = true; });
    VelloxItem item(quickWindow.contentItem());
    view = &item;
    item.setSize(QSizeF(itemWidth, itemHeight));
    item.setVelloxEngine(&engine);
    quickWindow.show();

    QElapsedTimer waited;
    waited.start();
    while (!item.isInitialized() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!item.isInitialized() || quickWindow.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        std::fprintf(stderr, "quick_frame: no Qt Quick window on OpenGL (run under xvfb-run)\n");
        return 1;
    }

    setCachePath(dir.filePath("cache"));
    const std::shared_ptr<Sprite> photo = tiledPhoto(dir);
    if (!photo) {
        std::fprintf(stderr, "quick_frame: the photo's tiles could not be made\n");
        return 1;
    }
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    scene->activeContentLayer()->setPrimaryPhoto(photo);
    addToothOutlines(*scene);
    item.viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene(scene);
    // The whole photo height in view: the buffer is 1080 pixels high.
    item.zoomAbsolute(float(photoHeight) / float(itemHeight * VelloxItem::viewContentScaleFactor), false);

    // Load every visible tile and build the fills' meshes before timing.
    snapshotRendering = true;
    for (int i = 0; i < 4; ++i)
        nextFrame();
    snapshotRendering = false;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
