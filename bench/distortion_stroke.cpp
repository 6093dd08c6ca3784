// Smudges on a 4032 x 3024 tiled photo in a 1920 x 1080 view: taking one 250 x 250 sample, and one
// engine frame with 50 sampled smudges. Run under an X server (xvfb-run) like the GL tests.

#include "gpu/GpuDevice.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Engine.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/DistortionStroke.h"
#include "strokes/BrushDefinitionV2.h"
#include "tiles/SnapshotRendering.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int photoWidth = 4032;
constexpr int photoHeight = 3024;
constexpr std::uint32_t sampleSize = 250;

struct Bench
{
    QTemporaryDir dir;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<DrawContext> drawContext;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<RenderPanel> panel;
    std::shared_ptr<Sprite> photo;
};

Bench *bench = nullptr;

// A clock that moves on by a second at every reading: every sample is due at once.
std::clock_t steppingClock()
{
    static std::clock_t now = 0;
    now += CLOCKS_PER_SEC;
    return now;
}

bool makeContext(Bench &b)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    b.surface = std::make_unique<QOffscreenSurface>();
    b.surface->setFormat(format);
    b.surface->create();
    b.context = std::make_unique<QOpenGLContext>();
    b.context->setFormat(format);
    return b.surface->isValid() && b.context->create() && b.context->makeCurrent(b.surface.get());
}

// A smudge as the smudge tool makes it: a 250 x 250 sample around the centre, painted along a short
// drag to the right of it.
std::shared_ptr<DistortionStroke> makeSmudge(const Vector2 &centre)
{
    auto smudge = std::make_shared<DistortionStroke>();
    smudge->setSelectable(false, true);
    auto brush = std::make_shared<BrushDefinitionV2>();
    brush->IsSampledTextureBrush = true;
    brush->texParams.center = centre;
    brush->texParams.texWidth = sampleSize;
    brush->texParams.texHeight = sampleSize;
    smudge->setBrush(brush);
    smudge->setBrushRadius(float(sampleSize) / 2.0f);
    for (int i = 0; i < 5; ++i)
        smudge->m_path.addPoint(Vector2(centre.x - 125.0f + float(i) * 60.0f, centre.y + float(i) * 10.0f));
    return smudge;
}

bool setUp(Bench &b)
{
    if (!makeContext(b))
        return false;
    initializeEngine(false);
    setCachePath(b.dir.filePath("cache"));

    QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
    image.fill(QColor(180, 120, 110));
    QPainter painter(&image);
    painter.setBrush(QColor(240, 235, 220));
    painter.drawEllipse(QRect(1000, 1000, 2000, 900));
    painter.end();
    const QString path = b.dir.filePath("photo.jpg");
    if (!image.save(path, "JPEG", 90))
        return false;

    b.drawContext = std::make_unique<DrawContext>(1);
    b.drawContext->resizeBuffers(960, 540); // 1920 x 1080 at content scale 2
    b.scene = std::make_shared<Scene>();
    b.scene->addContentLayer();
    b.panel = std::make_shared<RenderPanel>();
    b.panel->scene = SynchronizingScene(b.scene);
    b.panel->viewBounds = { 0, 0, 960, 540 };
    b.panel->view.setZoom(float(photoHeight) / 1080.0f, false);
    b.drawContext->addRenderPanel(b.panel);

    auto coordinator = TextureCacheCoordinator::CacheCoordinator(path);
    b.photo = std::make_shared<Sprite>();
    b.photo->setTextureSplit(new Texture2DSplit(coordinator));
    b.scene->activeContentLayer()->setPrimaryPhoto(b.photo);
    QElapsedTimer waited;
    waited.start();
    while (!coordinator->isGenerationFinished() && waited.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!coordinator->isGenerationFinished())
        return false;

    snapshotRendering = true;
    for (int i = 0; i < 4; ++i)
        b.drawContext->Render();
    snapshotRendering = false;
    DistortionStroke::setProcessorClock(&steppingClock);
    return true;
}

void BM_SampleOfTiledPhoto(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto smudge = makeSmudge(Vector2(-300.0f, 200.0f));
        bench->photo->addChild(smudge);
        state.ResumeTiming();

        smudge->Update(bench->panel, bench->drawContext.get());
        gpuDevice->glFinish();

        state.PauseTiming();
        if (!smudge->isSampled())
            state.SkipWithError("the smudge took no sample");
        bench->photo->removeChild(smudge);
        state.ResumeTiming();
    }
}

void BM_FrameWith50SampledSmudges(benchmark::State &state)
{
    std::vector<std::shared_ptr<DistortionStroke>> smudges;
    for (int i = 0; i < 50; ++i) {
        auto smudge = makeSmudge(Vector2(-1200.0f + float(i % 10) * 260.0f, -400.0f + float(i / 10) * 200.0f));
        bench->photo->addChild(smudge);
        smudges.push_back(smudge);
    }
    // The samples are taken in the first frames; time steady frames only.
    for (int i = 0; i < 3; ++i)
        bench->drawContext->Render();
    for (const auto &smudge : smudges) {
        if (!smudge->isSampled()) {
            state.SkipWithError("a smudge took no sample");
            break;
        }
    }
    for (auto _ : state) {
        bench->drawContext->Render();
        gpuDevice->glFinish();
    }
    for (const auto &smudge : smudges)
        bench->photo->removeChild(smudge);
}

} // namespace

BENCHMARK(BM_SampleOfTiledPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWith50SampledSmudges)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Bench b;
    bench = &b;
    if (!setUp(b)) {
        std::fprintf(stderr, "distortion_stroke: no OpenGL 4.1 context or photo tiles (run under xvfb-run)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DistortionStroke::setProcessorClock(nullptr);
    b.drawContext.reset();
    deinitializeEngine();
    return 0;
}
