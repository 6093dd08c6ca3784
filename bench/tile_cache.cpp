// Cutting a camera photo (4032 x 3024 JPEG) into its tile pyramid from a cold cache, against a bare
// decode of the same file. Each iteration decodes once and tiles once, so load from other processes
// weighs on both figures alike.
//
// Counters:
//   decode_ms, tiling_ms      mean wall time of a bare QImageReader::read and of a cold tiling
//   tiling_per_decode         total tiling wall time / total decode wall time
//   tiling_cpu_ms             mean CPU time of the process (all threads) during a tiling
//   peak_tiling_MiB           VmHWM of a fresh child process that tiles the photo once
//   peak_decode_MiB           VmHWM of a fresh child process that only decodes it
//   start_MiB                 VmRSS of such a child before its work, Qt loaded
//   first_decode_ms, first_tiling_ms   wall time of the work in those children: the first run of a
//                             process, which also pays for starting threads and fresh heap pages
// The time column is the tiling wall time.
#include "ProcessStatus.h"

#include "scene/EngineValues.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char *const peakChildFlag = "--peak-child";

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

bool decodePhoto(const QString &photo)
{
    QImageReader reader(photo);
    return !reader.read().isNull();
}

// Tiles the photo into the cache, which the caller has emptied; returns the photo's tile folder.
QString tilePhoto(const QString &photo, const QString &cache)
{
    LibVellox::setCachePath(cache);
    const auto coordinator = LibVellox::TextureCacheCoordinator::CacheCoordinator(photo);
    coordinator->generation().waitForFinished();
    return cache + QLatin1Char('/') + coordinator->folderName();
}

int tileFileCount(const QString &folder)
{
    return int(QDir(folder).entryList({ QStringLiteral("*_*_*.raw") }, QDir::Files).size());
}

// Child mode: "<flag> decode|tile <photo> <cache>". Does the work once in this fresh process and prints
// the resident size before it, the process's peak and the wall time of the work.
int runPeakChild(const QString &mode, const QString &photo, const QString &cache)
{
    const double start = procStatusMiB("VmRSS");
    LibVellox::setRelativePathBase(QFileInfo(photo).absolutePath());
    QElapsedTimer timer;
    timer.start();
    const bool done = mode == QLatin1String("tile") ? tileFileCount(tilePhoto(photo, cache)) > 0 : decodePhoto(photo);
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    if (!done)
        return 1;
    std::printf("%f %f %f\n", start, procStatusMiB("VmHWM"), milliseconds);
    return 0;
}

struct PeakFigures
{
    double startMiB = 0;
    double peakMiB = 0;
    double milliseconds = 0;
};

bool measureInChild(const QString &mode, const QString &photo, const QString &cache, PeakFigures &figures)
{
    QDir(cache).removeRecursively();
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(peakChildFlag), mode, photo, cache });
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    return std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf", &figures.startMiB, &figures.peakMiB,
               &figures.milliseconds)
        == 3;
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

    PeakFigures decodePeak;
    PeakFigures tilingPeak;
    if (!measureInChild(QStringLiteral("decode"), photo, cache, decodePeak)
        || !measureInChild(QStringLiteral("tile"), photo, cache, tilingPeak)) {
        state.SkipWithError("the peak-measuring child process failed");
        return;
    }

    // The first run of a process pays for thread start-up and fresh heap pages; the figures are for a
    // process that has tiled before.
    decodePhoto(photo);
    QDir(cache).removeRecursively();
    tilePhoto(photo, cache);

    double decodeSeconds = 0;
    double tilingSeconds = 0;
    double tilingCpuSeconds = 0;
    int tiles = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!decodePhoto(photo)) {
            state.SkipWithError("could not decode the photo");
            break;
        }
        decodeSeconds += double(timer.nsecsElapsed()) / 1e9;

        QDir(cache).removeRecursively(); // cold: nothing cached
        const double cpuBefore = processCpuSeconds();
        timer.restart();
        const QString folder = tilePhoto(photo, cache);
        const double tiling = double(timer.nsecsElapsed()) / 1e9;
        tiles = tileFileCount(folder);
        tilingCpuSeconds += processCpuSeconds() - cpuBefore;
        tilingSeconds += tiling;
        state.SetIterationTime(tiling);
    }
    const double iterations = double(state.iterations());
    if (iterations > 0 && decodeSeconds > 0) {
        state.counters["decode_ms"] = decodeSeconds * 1e3 / iterations;
        state.counters["tiling_ms"] = tilingSeconds * 1e3 / iterations;
        state.counters["tiling_per_decode"] = tilingSeconds / decodeSeconds;
        state.counters["tiling_cpu_ms"] = tilingCpuSeconds * 1e3 / iterations;
    }
    state.counters["tiles"] = tiles;
    state.counters["start_MiB"] = tilingPeak.startMiB;
    state.counters["peak_decode_MiB"] = decodePeak.peakMiB;
    state.counters["peak_tiling_MiB"] = tilingPeak.peakMiB;
    state.counters["first_decode_ms"] = decodePeak.milliseconds;
    state.counters["first_tiling_ms"] = tilingPeak.milliseconds;
    LibVellox::setCachePath(QString());
    LibVellox::setRelativePathBase(QString());
}
BENCHMARK(BM_TileCameraPhotoColdCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], peakChildFlag) == 0)
        return runPeakChild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
