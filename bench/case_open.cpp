// Opening a case from a cold tile cache, through the program's own path: the case document controller
// opens the case (a sample case, read from its folder on a signed-in session of the embedded back-end),
// the design's first scene is made as the design screen makes it (the frontal and retracted photos with
// the default guides, and a content layer for each further photo), and the engine's Qt Quick view shows
// it, fitted to the photo. The floor is tiling the case's photos alone, the same photos from a cold
// cache with nothing else running. Two cases:
//   photos:4   four 12-megapixel photos (4000 x 3000 JPEG: frontal, retracted, occlusal, twelve o'clock);
//   photos:6   six 24-megapixel photos (6000 x 4000 JPEG: those and the two profiles).
// One open per process (see the note at the registration): run the program once per case.
//
// Counters (wall time):
//   open_ms           openCase until caseOpenedSuccessfully
//   first_frame_ms    openCase until the view has swapped its first frame of the case
//   shown_tiled_ms    openCase until the shown photo is tiled
//   sharp_ms          openCase until the shown photo is drawn from its sharp tiles, fully faded in (the
//                     time column)
//   tiled_ms          openCase until every photo of the case is tiled
//   floor_ms          tiling the case's photos alone, cold, nothing else
//   frames_to_sharp   frames the view swapped between the shown photo's tiles and sharp
//   sharp_frame_ms    a frame of the view once the photo is sharp (ten frames asked for one after another)
//   idle_fps          frames the view draws by itself in the second after those, nothing changing
//   first_frame_per_floor, sharp_per_floor, tiled_per_floor
// The shown photo is tiled first; the other photos and the face-landmark detection follow once it is
// sharp. Between its tiles and sharp the view loads one tile per frame and fades each in over twenty
// frames. Run under an X server (xvfb-run). Needs the test harness of the embedded back-end (built with
// the tests).

#include "QuickViewBench.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloud/LMCloudSession.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"

#include "CloudTestSupport.h"

#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/EngineValues.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "start/EngineStart.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tiles/TileGenerationQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr std::array<RequiredImageType, 6> casePhotoSlots { RequiredFrontal, RequiredRetracted, RequiredOcclusal,
    Required12OClock, OptionalLeftProfile, OptionalRightProfile };

// The session of the signed-in user, as the program's session controller gives it to the controller.
class BenchSession : public LMCloudSession
{
public:
    BenchSession() { setCurrent(this); }
    ~BenchSession() override { setCurrent(nullptr); }
    QString userId() const override { return signedInUserId(); }
    void recordActivity(const QString &, const QVariantMap &, bool) override { }
};

template<class T> bool waitFor(const QFuture<T> &future)
{
    return waitUntil([&future] { return future.isFinished(); }, 120000);
}

// A camera-like photo: smooth gradients with noise, so that decoding and tiling have real work to do.
QImage cameraLikePhoto(int seed, QSize size)
{
    const int width = size.width();
    const int height = size.height();
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random { quint32(seed) };
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24u));
            line[x] = qRgb((x * 255 / width + noise + seed * 40) & 0xff, (y * 255 / height + noise) & 0xff,
                ((x + y) * 128 / (width + height) + noise) & 0xff);
        }
    }
    return image;
}

// One case of the benchmark: its photos and their copies for the floor.
struct BenchCase
{
    QString caseId;
    QStringList photoPaths;
    // Copies of the case's photos: the floor tiles them with coordinators of its own.
    QStringList floorPhotoPaths;
};

struct Bench
{
    QuickViewBench quick;
    QTemporaryDir dir;
    QString cacheFolder;
    std::unique_ptr<cloudtest::CloudFixtureBase> cloud;
    std::unique_ptr<BenchSession> session;
    std::unique_ptr<LMCaseDocumentController> controller;
};

Bench *bench = nullptr;

// A sample case in the gallery with that many photos of that size, as a sample import leaves it.
bool makeCase(Bench &b, int photoCount, QSize photoSize, BenchCase &made)
{
    const QUuid uuid = QUuid::createUuid();
    made.caseId = uuid.toString(QUuid::WithBraces);
    const QString folder = b.dir.filePath(QStringLiteral("gallery/") + made.caseId);
    {
        auto caseFile = std::make_shared<LMCaseFile>(uuid);
        caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder + QLatin1Char('/')));
        caseFile->createDefaultPhotoSlots();
        caseFile->setFirstName(QStringLiteral("Many"));
        caseFile->setLastName(QStringLiteral("Photos"));
        for (int i = 0; i < photoCount; ++i) {
            const RequiredImageType slot = casePhotoSlots[std::size_t(i)];
            if (!waitFor(caseFile->setCasePhoto(cameraLikePhoto(i, photoSize), QByteArray(), slot)))
                return false;
            caseFile->refreshPhotoSetState(slot);
            made.photoPaths.append(caseFile->localCasePhotoPath(slot));
        }
        const QFuture<bool> saved = caseFile->save(true);
        if (!waitFor(saved) || !saved.result())
            return false;
    }
    auto *record = new LMCaseMetadata(uuid);
    record->setFirstName(QStringLiteral("Many"));
    record->setLastName(QStringLiteral("Photos"));
    record->setIsSampleCase(true);
    record->setSampleId(QStringLiteral("sample-smile"));
    record->setStorageType(LMCaseMetadata::Local);
    record->setParent(b.controller->galleryModel());
    b.controller->galleryModel()->addImportedCase(record);
    const QString floorFolder = b.dir.filePath(QStringLiteral("floor-") + QString::number(photoCount));
    QDir().mkpath(floorFolder);
    for (const QString &path : std::as_const(made.photoPaths)) {
        const QString copy = floorFolder + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFile::copy(path, copy))
            return false;
        made.floorPhotoPaths.append(copy);
    }
    return true;
}

bool setUp(Bench &b)
{
    if (!b.quick.start() || !b.dir.isValid())
        return false;
    b.cloud = std::make_unique<cloudtest::CloudFixtureBase>(cloudtest::CloudFixtureBase::AppKind::Default);
    if (b.cloud->uid.empty())
        return false;
    b.session = std::make_unique<BenchSession>();
    CaseGalleryModel::setRootPath(b.dir.filePath(QStringLiteral("gallery")));
    // The gallery's root sets the engine's data folder, and with it the tile cache folder.
    b.cacheFolder = cachePath();
    b.controller = std::make_unique<LMCaseDocumentController>();
    b.controller->initCloudServices();
    b.controller->setSessionActive(true);
    return b.controller->galleryModel();
}

void tearDown(Bench &b)
{
    if (b.quick.item && b.quick.item->viewDrawContext())
        b.quick.item->viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene();
    if (b.controller) {
        b.controller->stopBackgroundWork();
        b.controller->closeActiveCase();
        b.controller.reset();
    }
    b.session.reset();
    b.cloud.reset();
}

// The design's first scene of the open case, as the design screen makes it: frontal and retracted photo
// with the default guides, then a content layer for each further photo (makeContentLayerForPhoto adds it
// to the scene). The first layer is the one shown; the others wait, inactive, with their photos tiling.
std::shared_ptr<Scene> firstSceneOf(const LMCaseFile &caseFile, int photoCount)
{
    const std::shared_ptr<Scene> scene = makeInitialScene(caseFile.calibrationInfo(),
        caseFile.localCasePhotoPath(RequiredFrontal), caseFile.localCasePhotoPath(RequiredRetracted), true);
    for (int i = 2; i < photoCount; ++i) {
        const RequiredImageType slot = casePhotoSlots[std::size_t(i)];
        makeContentLayerForPhoto(scene, caseFile.localCasePhotoPath(slot), int(slot));
    }
    scene->setActiveContentLayerAt(0);
    return scene;
}

// Every photo of the scene has its tiles.
bool allTiled(const Scene &scene)
{
    for (int i = 0; i < scene.contentLayerCount(); ++i) {
        const std::shared_ptr<ContentLayer> layer = scene.contentLayerAt(i);
        for (const std::shared_ptr<Sprite> &photo : { layer->primaryPhoto(), layer->secondaryPhoto() }) {
            const Texture2DSplit *split = photo ? photo->textureSplit() : nullptr;
            if (split && !split->coordinator()->isGenerationFinished())
                return false;
        }
    }
    return true;
}

// The shown photo drawn from the tiles of the level the view wants, all loaded and faded in.
bool isSharp(const Scene &scene)
{
    const std::shared_ptr<Sprite> shown = scene.activeContentLayer()->primaryPhoto();
    const Texture2DSplit *split = shown ? shown->textureSplit() : nullptr;
    return split && split->currentLevel() && split->isReady() && !split->isLoading();
}

// Lets go of every photo the last open or tiling left (the tiled textures go with deferred deletes) and
// empties the tile cache: the next open starts cold.
bool dropTiles(Bench &b)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QDir(b.cacheFolder).removeRecursively();
}

bool closeCase(Bench &b)
{
    b.quick.item->viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene();
    b.quick.nextFrame();
    b.controller->closeActiveCase();
    // Nothing holds tile generations back any more: the floor's must run at once.
    waitUntil([&b] { return !b.controller->hasActiveCase() && !TileGenerationQueue::instance().isHolding(); });
    return dropTiles(b);
}

struct OpenTimes
{
    double open = 0;
    double firstFrame = 0;
    double shownTiled = 0;
    double tiled = 0;
    double sharp = 0;
    int framesToSharp = 0;
    double sharpFrame = 0;
    int idleFrames = 0;
};

bool openCase(Bench &b, const BenchCase &benchCase, int photoCount, OpenTimes &times)
{
    bool opened = false;
    bool failed = false;
    const QMetaObject::Connection openedConnection = QObject::connect(
        b.controller.get(), &LMCaseDocumentController::caseOpenedSuccessfully, [&opened] { opened = true; });
    const QMetaObject::Connection failedConnection = QObject::connect(
        b.controller.get(), &LMCaseDocumentController::caseLoadingFailed, [&failed] { failed = true; });
    QElapsedTimer timer;
    timer.start();
    b.controller->openCase(QUuid::fromString(benchCase.caseId));
    waitUntil([&] { return opened || failed; });
    QObject::disconnect(openedConnection);
    QObject::disconnect(failedConnection);
    const std::shared_ptr<LMCaseFile> caseFile = b.controller->activeCaseFile();
    if (!opened || !caseFile)
        return false;
    times.open = double(timer.nsecsElapsed()) / 1e9;

    const std::shared_ptr<Scene> scene = firstSceneOf(*caseFile, photoCount);
    // Tiles left from an earlier open would make this one warm.
    if (allTiled(*scene))
        return false;
    b.quick.item->viewDrawContext()->renderPanelAt(0)->scene = SynchronizingScene(scene);
    b.quick.item->zoomFitToView();
    if (!b.quick.nextFrame())
        return false;
    times.firstFrame = double(timer.nsecsElapsed()) / 1e9;
    // The view asks for frames by itself while tiles load and fade in.
    const std::shared_ptr<Sprite> shown = scene->activeContentLayer()->primaryPhoto();
    const auto shownTiled = [&shown] {
        const Texture2DSplit *split = shown ? shown->textureSplit() : nullptr;
        return split && split->coordinator()->isGenerationFinished();
    };
    waitUntil(shownTiled, 120000);
    times.shownTiled = double(timer.nsecsElapsed()) / 1e9;
    int frames = 0;
    const QMetaObject::Connection frameConnection
        = QObject::connect(b.quick.window.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    waitUntil([&] { return isSharp(*scene); }, 120000);
    times.sharp = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(frameConnection);
    times.framesToSharp = frames;
    if (!isSharp(*scene))
        return false;
    // The other photos follow.
    waitUntil([&] { return allTiled(*scene); }, 300000);
    times.tiled = double(timer.nsecsElapsed()) / 1e9;
    if (!allTiled(*scene))
        return false;
    constexpr int sharpFrames = 10;
    QElapsedTimer frameTimer;
    frameTimer.start();
    for (int i = 0; i < sharpFrames; ++i) {
        if (!b.quick.nextFrame())
            return false;
    }
    times.sharpFrame = double(frameTimer.nsecsElapsed()) / 1e9 / sharpFrames;
    int idle = 0;
    const QMetaObject::Connection idleConnection
        = QObject::connect(b.quick.window.get(), &QQuickWindow::frameSwapped, [&idle] { ++idle; });
    runEventsFor(1000);
    QObject::disconnect(idleConnection);
    times.idleFrames = idle;
    return true;
}

// The floor: the case's photos tiled from a cold cache, nothing else.
double tileAlone(Bench &b, const BenchCase &benchCase)
{
    if (!dropTiles(b))
        return -1.0;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::shared_ptr<TextureCacheCoordinator>> coordinators;
    for (const QString &path : benchCase.floorPhotoPaths) {
        coordinators.push_back(TextureCacheCoordinator::CacheCoordinator(path));
        // A coordinator still alive from the open would hand over its finished tiles.
        if (coordinators.back()->isGenerationFinished())
            return -1.0;
    }
    for (const auto &coordinator : coordinators)
        coordinator->generation().waitForFinished();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const auto &coordinator : coordinators) {
        if (!coordinator->isGenerationFinished() || coordinator->hasGenerationFailed())
            return -1.0;
    }
    return seconds;
}

// Counters as listed at the top; range(0) photos of range(1) x range(2) pixels.
void BM_OpenCaseColdCache(benchmark::State &state)
{
    const int photoCount = int(state.range(0));
    const QSize photoSize(int(state.range(1)), int(state.range(2)));
    BenchCase benchCase;
    if (!makeCase(*bench, photoCount, photoSize, benchCase)) {
        state.SkipWithError("the case could not be made");
        return;
    }
    OpenTimes total;
    double floorSeconds = 0;
    for (auto _ : state) {
        if (!closeCase(*bench)) {
            state.SkipWithError("the tile cache could not be emptied");
            break;
        }
        OpenTimes times;
        if (!openCase(*bench, benchCase, photoCount, times)) {
            state.SkipWithError("the case did not open, or its photos never became sharp");
            break;
        }
        state.SetIterationTime(times.sharp);
        total.open += times.open;
        total.firstFrame += times.firstFrame;
        total.shownTiled += times.shownTiled;
        total.tiled += times.tiled;
        total.sharp += times.sharp;
        total.framesToSharp += times.framesToSharp;
        total.sharpFrame += times.sharpFrame;
        total.idleFrames += times.idleFrames;
        closeCase(*bench);
        const double floor = tileAlone(*bench, benchCase);
        if (floor <= 0) {
            state.SkipWithError("the photos could not be tiled");
            break;
        }
        floorSeconds += floor;
    }
    const double iterations = double(state.iterations());
    if (iterations > 0 && floorSeconds > 0) {
        state.counters["open_ms"] = total.open * 1e3 / iterations;
        state.counters["first_frame_ms"] = total.firstFrame * 1e3 / iterations;
        state.counters["shown_tiled_ms"] = total.shownTiled * 1e3 / iterations;
        state.counters["tiled_ms"] = total.tiled * 1e3 / iterations;
        state.counters["sharp_ms"] = total.sharp * 1e3 / iterations;
        state.counters["floor_ms"] = floorSeconds * 1e3 / iterations;
        state.counters["frames_to_sharp"] = double(total.framesToSharp) / iterations;
        state.counters["sharp_frame_ms"] = total.sharpFrame * 1e3 / iterations;
        state.counters["idle_fps"] = double(total.idleFrames) / iterations;
        state.counters["first_frame_per_floor"] = total.firstFrame / floorSeconds;
        state.counters["tiled_per_floor"] = total.tiled / floorSeconds;
        state.counters["sharp_per_floor"] = total.sharp / floorSeconds;
    }
}
// One open per process: the coordinators of the first open are released with its scene, but the ones
// a second open makes after the cache folder was emptied in this process do not tile again, so that
// open would not be timed cold. Run the program once per case (--benchmark_filter=photos:4 or photos:6).
BENCHMARK(BM_OpenCaseColdCache)
    ->ArgNames({ "photos", "width", "height" })
    ->Args({ 4, 4000, 3000 })
    ->Args({ 6, 6000, 4000 })
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QuickViewBench::configureProcess();
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    Bench b;
    bench = &b;
    if (!setUp(b)) {
        std::fprintf(stderr, "case_open: no Qt Quick window on OpenGL, no back-end or no case (run under xvfb-run)\n");
        tearDown(b);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown(b);
    return 0;
}
