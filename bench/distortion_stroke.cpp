// Smudges on a 4032 x 3024 tiled photo in a 1920 x 1080 view: taking one 250 x 250 sample, and one
// engine frame with 50 sampled smudges. Run under an X server (xvfb-run) like the GL tests.

#include "PhotoViewBench.h"

#include "gpu/GpuDevice.h"
#include "simulation/DistortionStroke.h"
#include "start/EngineStart.h"
#include "strokes/BrushDefinitionV2.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr std::uint32_t sampleSize = 250;

PhotoViewBench *bench = nullptr;

// A clock that moves on by a second at every reading: every sample is due at once.
std::clock_t steppingClock()
{
    static std::clock_t now = 0;
    now += CLOCKS_PER_SEC;
    return now;
}

// A smudge as the smudge tool makes it: a 250 x 250 sample around the centre, painted along a short
// drag from it.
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
    // The samples are taken in the first frame; time steady frames only.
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
    LibVellox::registerEngineParts();
    QGuiApplication app(argc, argv);
    PhotoViewBench b;
    bench = &b;
    if (!b.setUpPhotoView()) {
        std::fprintf(stderr, "distortion_stroke: no OpenGL 4.1 context or photo tiles (run under xvfb-run)\n");
        return 1;
    }
    DistortionStroke::setProcessorClock(&steppingClock);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DistortionStroke::setProcessorClock(nullptr);
    b.tearDownPhotoView();
    return 0;
}
