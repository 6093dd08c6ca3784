// Applying a built-in shade material to 32 tooth fills through the smile simulation layer: with a cold
// texture cache (every image read and decoded) and with a warm one (the fills still hold the textures).
// Needs no OpenGL: textures are uploaded when first drawn.

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulationLayer.h"
#include "start/EngineStart.h"
#include "strokes/Stroke.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int toothCount = 32;
// Tags of the 32 permanent teeth, upper row then lower row.
constexpr int toothNumbers[toothCount] = { 18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28, 48, 47, 46,
    45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38 };
const QString material = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");

struct Teeth
{
    Teeth()
    {
        scene->addContentLayer();
        const std::shared_ptr<ContentLayer> content = scene->activeContentLayer();
        design = content->designLayers().front();
        content->addKeyedChild(simulation, ContentLayer::simulationLayerKey);
        content->addChild(simulation);
        for (int i = 0; i < toothCount; ++i) {
            auto stroke = std::make_shared<Stroke>(2);
            for (int k = 0; k < 24; ++k) {
                const float a = float(k) * 6.2831855f / 24.0f;
                stroke->m_path.addPoint(Vector2(40.0f * std::cos(a), 60.0f * std::sin(a)));
            }
            stroke->m_path.setClosed(true);
            stroke->setPosition(Vector2(-800.0f + float(i % 16) * 106.0f, i < 16 ? -140.0f : 140.0f));
            stroke->setToothTag(QString::number(toothNumbers[i]));
            design->addChild(stroke);
            strokes.push_back(stroke);
        }
        replaceFills();
    }

    // New fills without textures: the previous ones, and with them the cached textures, are released.
    void replaceFills()
    {
        for (const auto &stroke : strokes) {
            if (!stroke->children().empty())
                stroke->removeChild(stroke->children().front());
            auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
            fill->setInheritParentTransform(false);
            stroke->addChild(fill);
        }
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::shared_ptr<DesignLayer> design;
    std::shared_ptr<SmileSimulationLayer> simulation = std::make_shared<SmileSimulationLayer>();
    std::vector<std::shared_ptr<Stroke>> strokes;
};

void BM_ApplyMaterialColdCache(benchmark::State &state)
{
    Teeth teeth;
    for (auto _ : state) {
        state.PauseTiming();
        teeth.replaceFills();
        state.ResumeTiming();
        teeth.simulation->applyTexture(material);
    }
    state.SetItemsProcessed(state.iterations() * toothCount);
}

void BM_ApplyMaterialWarmCache(benchmark::State &state)
{
    Teeth teeth;
    teeth.simulation->applyTexture(material);
    for (auto _ : state)
        teeth.simulation->applyTexture(material);
    state.SetItemsProcessed(state.iterations() * toothCount);
}

} // namespace

BENCHMARK(BM_ApplyMaterialColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMaterialWarmCache)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
