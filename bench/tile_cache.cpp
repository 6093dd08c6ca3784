// Cutting a camera photo (4032 x 3024 JPEG) into its tile pyramid from a cold cache: wall time of the
// whole generation and the peak memory it takes beyond what the process held before.
#include "scene/EngineValues.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

// Resident set size and its high-water mark in MB, from /proc (Linux).
double procStatusMb(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0.0;
}

// Lets VmHWM measure this benchmark alone (Linux 4.0 and later).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A photo-like image: smooth gradients with noise, so the JPEG decoder has real work to do.
QImage cameraLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24u));
            line[x] = qRgb((x * 255 / width + noise) & 0xff, (y * 255 / height + noise) & 0xff,
                ((x + y) * 128 / (width + height) + noise) & 0xff);
        }
    }
    return image;
}

void BM_TileCameraPhotoColdCache(benchmark::State &state)
{
    QTemporaryDir temp;
    if (!temp.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString photo = temp.path() + QStringLiteral("/photo.jpg");
    if (!cameraLikeImage(4032, 3024).save(photo, "JPG", 92)) {
        state.SkipWithError("could not write the photo");
        return;
    }
    const QString cache = temp.path() + QStringLiteral("/cache");
    LibVellox::setRelativePathBase(temp.path());
    LibVellox::setCachePath(cache);

    const double baseline = procStatusMb("VmRSS");
    resetPeakMemory();
    int tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(cache).removeRecursively(); // cold: nothing cached
        state.ResumeTiming();

        const auto coordinator = LibVellox::TextureCacheCoordinator::CacheCoordinator(photo);
        coordinator->generation().waitForFinished();

        state.PauseTiming();
        tiles = int(QDir(cache + QLatin1Char('/') + coordinator->folderName())
                        .entryList({ QStringLiteral("*_*_*.raw") }, QDir::Files)
                        .size());
        state.ResumeTiming();
    }
    state.counters["tiles"] = tiles;
    state.counters["peak_rss_MB"] = procStatusMb("VmHWM");
    state.counters["peak_above_start_MB"] = procStatusMb("VmHWM") - baseline;
    LibVellox::setCachePath(QString());
    LibVellox::setRelativePathBase(QString());
}
BENCHMARK(BM_TileCameraPhotoColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
