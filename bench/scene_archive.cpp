// Saving and loading a scene of 1,000 strokes (closed outlines of 40 points, ToothOutlineDesign.h) in
// both archives, beside a plain write and read of a file of the same number of bytes. The counter
// "bytes" is the archive's size.
// Needs no OpenGL: ./scene_archive

#include "ToothOutlineDesign.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "start/EngineStart.h"
#include "strokes/Stroke.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

using namespace LibVellox;

namespace {

constexpr int strokeCount = 1000;
constexpr int pointsPerStroke = 40;

// The strokes go into the first design layer of content layer 0, so addContentLayer() must already
// have given that layer a design layer: front() on an empty list is undefined.
std::shared_ptr<Scene> makeScene()
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const auto design = scene->contentLayerAt(0)->designLayers().front();
    for (auto &stroke : toothOutlineDesign(strokeCount, pointsPerStroke))
        design->addChild(stroke);
    return scene;
}

// Built on the first call and kept until the program exits, so all the benchmarks here work on the
// same strokes. As a local static it is made only after main() has registered the engine parts; a
// namespace-scope object would be built before main().
const std::shared_ptr<Scene> &scene()
{
    static const std::shared_ptr<Scene> design = makeScene();
    return design;
}

// Benchmarks call this ahead of their timed loops, which keeps the cost of saving out of their
// figures.
std::string saved(bool json)
{
    std::ostringstream out;
    if (json)
        saveSceneJson(scene(), out);
    else
        saveSceneBinary(scene(), out);
    return out.str();
}

void BM_SaveScene(benchmark::State &state)
{
    const bool json = state.range(0) != 0;
    std::size_t size = 0;
    for (auto _ : state) {
        std::ostringstream out;
        if (json)
            saveSceneJson(scene(), out);
        else
            saveSceneBinary(scene(), out);
        // The stream is new in each pass and starts at 0, so the write position is the size of one
        // archive, not a running total.
        size = std::size_t(out.tellp());
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = double(size);
    state.SetLabel(json ? "JSON" : "portable binary");
}
// Argument 1 selects JSON and 0 the binary archive.
BENCHMARK(BM_SaveScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadScene(benchmark::State &state)
{
    const bool json = state.range(0) != 0;
    const std::string bytes = saved(json);
    for (auto _ : state) {
        // A fresh stream reads from the first byte again; its copy of the bytes is part of the
        // measured time, as is freeing the loaded scene at the end of the pass.
        std::istringstream in(bytes);
        const std::shared_ptr<Scene> loaded = json ? loadSceneJson(in) : loadSceneBinary(in);
        benchmark::DoNotOptimize(loaded.get());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetLabel(json ? "JSON" : "portable binary");
}
BENCHMARK(BM_LoadScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same number of bytes written to a file and read back, as the case store does with a scene.
void BM_PlainFileWriteAndRead(benchmark::State &state)
{
    const bool json = state.range(0) != 0;
    const std::string bytes = saved(json);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene"));
    for (auto _ : state) {
        QFile out(path);
        // WriteOnly truncates, so the file reused by every pass never grows beyond one archive.
        out.open(QIODevice::WriteOnly);
        out.write(bytes.data(), qint64(bytes.size()));
        // Closing flushes QFile's buffer; without it the second QFile could read a file that is
        // still short.
        out.close();
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        const QByteArray read = in.readAll();
        benchmark::DoNotOptimize(read.constData());
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetLabel(json ? "JSON-sized" : "binary-sized");
}
BENCHMARK(BM_PlainFileWriteAndRead)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The benchmark bodies run here, and with them the first scene() call.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
