// Meshing a design of 1,000 closed Catmull-Rom strokes of 40 points each into the shared buffers.
// Needs an OpenGL 4.1 core context: run under an X server (xvfb-run -a ./stroke_meshing).

#include "ToothOutlineDesign.h"

#include "gpu/BufferObject.h"
#include "render/Engine.h"
#include "start/EngineStart.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int strokeCount = 1000;
constexpr int pointsPerStroke = 40;

// The design is meshed the way screens use the buffers: when the next mesh would not fit, the
// buffers are reset and meshing carries on from their start.
void BM_MeshClosedSplineDesign(benchmark::State &state)
{
    const std::vector<std::shared_ptr<Stroke>> strokes = toothOutlineDesign(strokeCount, pointsPerStroke);
    const std::uint32_t bytesPerStroke = 2u * 32u * (pointsPerStroke + 3u) * 24u;
    std::int64_t resets = 0;
    for (auto _ : state) {
        Meshing::ResetGlobal();
        for (const std::shared_ptr<Stroke> &stroke : strokes) {
            if (std::uint64_t(Meshing::vertexCursor) + bytesPerStroke > Meshing::sharedVertexBuffer->size) {
                Meshing::ResetGlobal();
                ++resets;
            }
            MeshingStroke &meshing = stroke->meshing();
            meshing.resetReservation();
            meshing.build(stroke);
            benchmark::DoNotOptimize(meshing.pathLength);
        }
    }
    state.SetItemsProcessed(state.iterations() * strokeCount);
    state.counters["time_per_stroke"] = benchmark::Counter(
        double(strokeCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["buffer_resets_per_design"] = benchmark::Counter(double(resets), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_MeshClosedSplineDesign)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "stroke_meshing: no OpenGL 4.1 core context (run under an X server)\n");
        return 1;
    }
    initializeEngine(false);
    benchmark::RunSpecifiedBenchmarks();
    deinitializeEngine();
    benchmark::Shutdown();
    return 0;
}
