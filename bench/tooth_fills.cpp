// One engine frame of a 1920 x 1080 view over 32 tooth outlines, bare and filled with their shade
// textures (texture-mix effect, four textures each, clipped to the outline), and the refit of 32 fills
// to their outlines. Run under an X server (xvfb-run) like the GL tests.

#include "BenchSupport.h"

#include "gpu/GpuDevice.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Engine.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/ToothShadeTextures.h"
#include "start/EngineStart.h"
#include "strokes/Stroke.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int toothCount = 32;
// Tags of the 32 permanent teeth, upper row then lower row.
constexpr int toothNumbers[toothCount] = { 18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28, 48, 47, 46,
    45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38 };

// The two vectors run in parallel: fills[i] is made from teeth[i], and the benchmarks attach and
// detach them by that shared index.
struct Bench
{
    BenchGlContext gl;
    std::unique_ptr<DrawContext> drawContext;
    std::shared_ptr<Scene> scene;
    std::vector<std::shared_ptr<Stroke>> teeth;
    std::vector<std::shared_ptr<SimulationComponent>> fills;
};

// Points at the Bench in main, because a benchmark function receives only its State. It must be
// set before the benchmarks run.
Bench *bench = nullptr;

// A rounded tooth outline of 24 points around the stroke's origin.
std::shared_ptr<Stroke> toothStroke(int number, const Vector2 &centre)
{
    auto stroke = std::make_shared<Stroke>(2);
    for (int i = 0; i < 24; ++i) {
        // Steps of 15 degrees: i = 6 gives about (0, 60), and the last point, i = 23, stops at 345
        // degrees, so the path has to be closed to join it to the first.
        const float a = float(i) * 6.2831855f / 24.0f;
        stroke->m_path.addPoint(Vector2(40.0f * std::cos(a), 60.0f * std::sin(a)));
    }
    stroke->m_path.setClosed(true);
    stroke->setPosition(centre);
    stroke->setBrushRadius(1.5f);
    stroke->setBrushColor(QColor(255, 255, 255));
    stroke->setToothTag(QString::number(number));
    return stroke;
}

std::shared_ptr<SimulationComponent> fillOf(const std::shared_ptr<Stroke> &stroke)
{
    auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
    fill->setOuterMaskColor({ 0, 0, 0, 0 });
    fill->useTextureMixEffect();
    // The parent's transform is not inherited, so the fill is given the stroke's position itself.
    fill->setInheritParentTransform(false);
    fill->setPosition(stroke->position());
    fill->setNeedsUpdate(true);
    // The textures are chosen by the stroke's tooth tag, so the tag has to be set before this
    // call, as toothStroke does.
    ToothShadeTextures::forTooth(QString::fromLatin1(ToothShadeTextures::defaultMaterialFolder), stroke->toothTag())
        .applyTo(*fill);
    return fill;
}

// The GL context comes first, as the engine and the scene are set up on top of it; false means
// that it could not be made. The fills are created here but left unattached, so each benchmark
// decides whether they are drawn.
bool setUp(Bench &b)
{
    if (!b.gl.make())
        return false;
    initializeEngine(false);
    b.scene = std::make_shared<Scene>();
    b.scene->addContentLayer();
    b.drawContext = fullHdDrawContext(b.scene);

    for (int i = 0; i < toothCount; ++i) {
        // Two rows of 16: i = 0 lands at (-800, -140), i = 15 at (790, -140) and i = 16 at (-800,
        // 140). With outlines 80 wide, a step of 106 leaves a gap of 26 between neighbours.
        const Vector2 centre(-800.0f + float(i % 16) * 106.0f, i < 16 ? -140.0f : 140.0f);
        auto stroke = toothStroke(toothNumbers[i], centre);
        b.teeth.push_back(stroke);
        b.fills.push_back(fillOf(stroke));
        b.scene->addElement(stroke);
    }
    return true;
}

void renderFrames(benchmark::State &state)
{
    for (auto _ : state) {
        bench->drawContext->Render();
        // Waits until the GPU has finished, so an iteration covers the drawing itself and not just
        // the queuing of commands.
        gpuDevice->glFinish();
    }
}

void BM_FrameBareToothOutlines(benchmark::State &state)
{
    // Fills may still be attached from an earlier benchmark; on a first run there are none.
    for (std::size_t i = 0; i < bench->teeth.size(); ++i)
        bench->teeth[i]->removeChild(bench->fills[i]);
    // One untimed frame takes up the change to the scene before the timing starts.
    bench->drawContext->Render();
    renderFrames(state);
}

void BM_FrameFilledToothOutlines(benchmark::State &state)
{
    for (std::size_t i = 0; i < bench->teeth.size(); ++i)
        bench->teeth[i]->addChild(bench->fills[i]);
    // The fills fit their outlines, build their meshes and upload their textures in the first frame;
    // time steady frames only.
    bench->drawContext->Render();
    renderFrames(state);
}

void BM_RefitToothFills(benchmark::State &state)
{
    for (std::size_t i = 0; i < bench->teeth.size(); ++i)
        bench->teeth[i]->addChild(bench->fills[i]);
    const std::shared_ptr<const RenderPanel> panel = bench->drawContext->renderPanel();
    for (auto _ : state) {
        for (const auto &fill : bench->fills) {
            // Raised again in every pass, so that each Update call finds the flag set.
            fill->setNeedsUpdate(true);
            fill->Update(panel, bench->drawContext.get());
        }
        benchmark::DoNotOptimize(bench->fills.back()->pathFills().front()->path.size());
    }
    // Counts single fills, so 10 iterations report 320 items.
    state.SetItemsProcessed(state.iterations() * toothCount);
}

} // namespace

BENCHMARK(BM_FrameBareToothOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFilledToothOutlines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefitToothFills)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QGuiApplication app(argc, argv);
    Bench b;
    bench = &b;
    if (!setUp(b)) {
        std::fprintf(stderr, "tooth_fills: no OpenGL 4.1 context (run under xvfb-run)\n");
        return 1;
    }
    // QGuiApplication has already taken its own options out of argv, so the benchmark library
    // parses what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine objects are released before the engine is shut down, while the GL context in b
    // still exists; b itself goes at the end of main, before app.
    b.fills.clear();
    b.teeth.clear();
    b.scene.reset();
    b.drawContext.reset();
    deinitializeEngine();
    return 0;
}
