// One engine frame of a 1920 x 1080 view showing a 4032 x 3024 tiled photo, alone and under 32 filled
// tooth outlines. Run under an X server (xvfb-run) like the GL tests.

#include "PhotoViewBench.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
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

// The tooth strokes are built once in setUp and kept here outside the scene, so that a benchmark
// can put them in and take them out without building them again.
struct Bench : PhotoViewBench
{
    std::vector<std::shared_ptr<SceneElement>> teeth;
};

// The benchmark functions receive only their State, so they reach the view through this pointer,
// which main sets to its local object before any of them runs.
Bench *bench = nullptr;

std::shared_ptr<Texture2D> solidTexture(const QColor &color)
{
    // 4 x 4 pixels of four bytes each, 64 in all; pixel 5 starts at byte 20.
    QByteArray bytes(4 * 4 * 4, '\0');
    for (int i = 0; i < 16; ++i) {
        bytes[i * 4] = char(color.red());
        bytes[i * 4 + 1] = char(color.green());
        bytes[i * 4 + 2] = char(color.blue());
        bytes[i * 4 + 3] = char(color.alpha());
    }
    return Texture2D::fromRawData(GL_RGBA, bytes.constData(), 4, 4, &filterLinear, &wrapClamp);
}

// A rounded tooth outline of 12 points around a centre.
Path<Vector2> toothOutline(const Vector2 &centre, float halfWidth, float halfHeight)
{
    Path<Vector2> path;
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees: i = 3 gives the point halfHeight from the centre along y. The last
        // step stops at 330 degrees, and closing the path joins it to the first point.
        const float a = float(i) * 6.2831855f / 12.0f;
        path.addPoint(Vector2(centre.x + halfWidth * std::cos(a), centre.y + halfHeight * std::sin(a)));
    }
    path.setClosed(true);
    return path;
}

bool setUp(Bench &b)
{
    if (!b.setUpPhotoView())
        return false;

    // Tooth outlines along the smile line, each filled with its shade.
    const auto shade = solidTexture(QColor(250, 248, 240));
    // Two rows of 16, x from -1500 to 1500: i = 17 lands at (-1300, 150). Outlines 160 wide and
    // 260 high leave 40 units between neighbours and between the rows, so none overlap.
    for (int i = 0; i < 32; ++i) {
        const float x = -1500.0f + float(i % 16) * 200.0f;
        const float y = i < 16 ? -150.0f : 150.0f;
        const Path<Vector2> outline = toothOutline(Vector2(x, y), 80.0f, 130.0f);
        auto stroke = std::make_shared<Stroke>(2);
        for (const Vector2 &p : outline)
            stroke->m_path.addPoint(p);
        stroke->m_path.setClosed(true);
        stroke->setBrushRadius(1.5f);
        stroke->setBrushColor(QColor(255, 255, 255));
        auto fill = std::make_shared<Sprite>();
        fill->addPathFill(outline, shade);
        // As a child of the stroke, the fill enters and leaves the scene with it.
        stroke->addChild(fill);
        b.teeth.push_back(stroke);
    }
    return true;
}

void renderFrames(benchmark::State &state)
{
    for (auto _ : state) {
        bench->drawContext->Render();
        // Waits until the GPU has finished, so the time covers the drawing and not just the
        // issuing of commands.
        gpuDevice->glFinish();
    }
}

void BM_FramePhotoOnly(benchmark::State &state)
{
    for (const auto &tooth : bench->teeth)
        bench->scene->removeElement(tooth);
    renderFrames(state);
}

// The library may call this several times while it settles the iteration count, so each call
// leaves the scene without outlines again.
void BM_FramePhotoWithToothOutlines(benchmark::State &state)
{
    for (const auto &tooth : bench->teeth)
        bench->scene->addElement(tooth);
    // The fills build their meshes on their first frame; time steady frames only.
    bench->drawContext->Render();
    renderFrames(state);
    for (const auto &tooth : bench->teeth)
        bench->scene->removeElement(tooth);
}

} // namespace

BENCHMARK(BM_FramePhotoOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePhotoWithToothOutlines)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QGuiApplication app(argc, argv);
    Bench b;
    bench = &b;
    if (!setUp(b)) {
        std::fprintf(stderr, "frame_render: no OpenGL 4.1 context or photo tiles (run under xvfb-run)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.tearDownPhotoView();
    return 0;
}
