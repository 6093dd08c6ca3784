// The embedded back-end's face landmark function: the first request on a new back-end (which loads
// dlib's detector and the 68-point model) and a detection once the model is loaded, on the processing
// image the landmark detector sends (at most 1200 pixels on the longer side, JPEG quality 80); and the
// shape model's load alone, from the compact file the build makes and from dlib's file.
// Needs Debian's libdlib-data and python3-skimage (scripts/install-deps.sh).

#include "ProcessStatus.h"

#include "backend/FaceLandmarkDetector.h"
#include "backend/FaceShapeModel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <optional>

#include <malloc.h>
#include <thread>

namespace {

const QString kSampleFolder = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");

// The request the program's detector makes for the photo: scaled to 1200 pixels on its longer side.
QJsonObject requestFor(const QString &photoFile)
{
    const QImage photo = QImage(photoFile).scaled(1200, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPG", 80);
    return QJsonObject { { QStringLiteral("imageData"), QString::fromLatin1(jpeg.toBase64()) } };
}

lmcloud::LocalBackend::CallReply detect(lmcloud::FaceLandmarkDetector &detector, const QJsonObject &request)
{
    std::promise<lmcloud::LocalBackend::CallReply> reply;
    detector.detect(request, [&reply](lmcloud::LocalBackend::CallReply answer) { reply.set_value(answer); });
    return reply.get_future().get();
}

bool answered(benchmark::State &state, const lmcloud::LocalBackend::CallReply &reply, bool face)
{
    const bool ok
        = reply.code == lmcloud::kOk && reply.data.toObject().value(QStringLiteral("hasFace")).toBool() == face;
    if (!ok)
        state.SkipWithError(("unexpected reply: " + reply.message).toStdString().c_str());
    return ok;
}

// Model and detector loading, with one detection of the portrait after it.
void BM_FirstRequestOnANewBackEnd(benchmark::State &state)
{
    const QJsonObject request = requestFor(kSampleFolder + QStringLiteral("astronaut.png"));
    for (auto _ : state) {
        lmcloud::FaceLandmarkDetector detector(QString {});
        if (!answered(state, detect(detector, request), true))
            return;
    }
}
BENCHMARK(BM_FirstRequestOnANewBackEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The request after the model was let go for want of requests (the load again, and the detection),
// and the resident memory with the model held and once it went.
void BM_RequestAfterTheModelWasLetGo(benchmark::State &state)
{
    const QJsonObject request = requestFor(kSampleFolder + QStringLiteral("astronaut.png"));
    lmcloud::FaceLandmarkDetector detector(QString {}, std::chrono::milliseconds(0));
    double held = 0.0;
    double released = 0.0;
    const double before = procStatusMiB("VmRSS");
    for (auto _ : state) {
        if (!answered(state, detect(detector, request), true))
            return;
        state.PauseTiming();
        held = procStatusMiB("VmRSS");
        while (detector.modelHeld())
            std::this_thread::yield();
        released = procStatusMiB("VmRSS");
        state.ResumeTiming();
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_held_MiB"] = held;
    state.counters["rss_let_go_MiB"] = released;
}
BENCHMARK(BM_RequestAfterTheModelWasLetGo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One request with the model loaded: the portrait at 1200 x 1200 (a face and its 68 points), the
// coffee cup at 1200 x 800 (the whole search, no face).
void BM_DetectionAtTheProcessingSize(benchmark::State &state)
{
    const bool portrait = state.range(0) == 1;
    const QJsonObject request
        = requestFor(kSampleFolder + (portrait ? QStringLiteral("astronaut.png") : QStringLiteral("coffee.png")));
    lmcloud::FaceLandmarkDetector detector(QString {});
    if (!answered(state, detect(detector, request), portrait))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(detect(detector, request));
    state.SetLabel(portrait ? "portrait 1200x1200" : "no face 1200x800");
}
BENCHMARK(BM_DetectionAtTheProcessingSize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shape model read from the compact file (compact:1) or from dlib's file (compact:0), and the
// resident memory it holds (held_MiB, with the allocator's free memory given back before and after).
void BM_ShapeModelLoad(benchmark::State &state)
{
    const bool compact = state.range(0) == 1;
    const QString dlibFile = lmcloud::FaceLandmarkDetector::defaultModelPath();
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double before = procStatusMiB("VmRSS");
        state.ResumeTiming();
        QString problem;
        const std::optional<lmcloud::FaceShapeModel> model = compact
            ? lmcloud::FaceShapeModel::fromCompactFile(
                lmcloud::FaceLandmarkDetector::defaultCompactModelPath(), dlibFile, &problem)
            : lmcloud::FaceShapeModel::fromDlibFile(dlibFile, &problem);
        state.PauseTiming();
        if (!model) {
            state.SkipWithError(problem.toStdString().c_str());
            return;
        }
        malloc_trim(0);
        held = procStatusMiB("VmRSS") - before;
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = held;
}
BENCHMARK(BM_ShapeModelLoad)
    ->ArgName("compact")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the image format plugins for the sample photos
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
