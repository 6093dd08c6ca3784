// The largest scene document a real design makes, against the document database's 1 MiB limit: the
// design a user looks at (SimulationDesign.h: 32 tooth outlines with their textured fills, the lip mask
// and mouth shadow, 50 sampled smudges, the guides) over a 4032 x 3024 photo, stored as the case saves it
// ("c_pbin") and written as the cloud provider writes a scene document (the payload, its hash, the time,
// the format).
//
// BM_SceneDocument  the payload's encoding into the document's fields. Counters: payload_bytes, the
// stored scene; document_bytes, the document's storage size as the back-end counts it; limit_bytes, the
// largest document it takes; headroom, the share of the limit left.
// Run under an X server (xvfb-run): the fills load their textures on an OpenGL context.

#include "PhotoViewBench.h"
#include "SimulationDesign.h"

#include "case/ScenePayloadCodec.h"
#include "cloudclient/firebase/Timestamp.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "protocol/DocumentLimits.h"
#include "render/DrawContext.h"
#include "scene/SynchronizingScene.h"
#include "simulation/DistortionStroke.h"
#include "start/EngineStart.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

QByteArray payload;

// Every smudge sample is due at once.
std::clock_t steppingClock()
{
    static std::clock_t now = 0;
    now += CLOCKS_PER_SEC;
    return now;
}

firebase::firestore::MapFieldValue sceneDocument(const QByteArray &bytes)
{
    using firebase::firestore::FieldValue;
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return { { "scene_data", FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())) },
        { "content_hash", FieldValue::String(hash.toStdString()) },
        { "lastModified", FieldValue::Timestamp(firebase::Timestamp::Now()) },
        { "format", FieldValue::String("c_pbin") } };
}

void BM_SceneDocument(benchmark::State &state)
{
    const QString path = QStringLiteral("lmx_cases/%1/scenes/%2")
                             .arg(QUuid::createUuid().toString(QUuid::WithBraces),
                                 QUuid::createUuid().toString(QUuid::WithBraces));
    qint64 size = 0;
    for (auto _ : state) {
        const QCborMap fields = firebase::internal::encodeMap(sceneDocument(payload));
        size = lmcloud::documentStorageSize(path, fields);
        benchmark::DoNotOptimize(size);
    }
    state.counters["payload_bytes"] = double(payload.size());
    state.counters["document_bytes"] = double(size);
    state.counters["limit_bytes"] = double(lmcloud::kMaxDocumentBytes);
    state.counters["headroom"] = 1.0 - double(size) / double(lmcloud::kMaxDocumentBytes);
}
BENCHMARK(BM_SceneDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QGuiApplication app(argc, argv);
    PhotoViewBench view;
    if (!view.setUpPhotoView()) {
        std::fprintf(stderr, "scene_document: no OpenGL 4.1 context or no photo tiles (run under xvfb-run)\n");
        return 1;
    }
    // The photo becomes the case's primary photo, as an opened case shows it.
    view.scene->removeElement(view.photo);
    view.photo->Width = PhotoViewBench::photoWidth;
    view.photo->Height = PhotoViewBench::photoHeight;
    view.scene->activeContentLayer()->setPrimaryPhoto(view.photo);
    LibVellox::DistortionStroke::setProcessorClock(&steppingClock);
    SimulationDesign::registerHandleImages();
    SimulationDesign design;
    design.build(*view.scene);
    for (int frame = 0; frame < 100 && !design.isSettled(); ++frame)
        view.drawContext->Render();
    if (!design.isSettled()) {
        std::fprintf(stderr, "scene_document: the smudges took no samples or the fills built no meshes\n");
        return 1;
    }
    payload = serializeScene(QStringLiteral("c_pbin"), LibVellox::SynchronizingScene(view.scene));
    if (payload.isEmpty()) {
        std::fprintf(stderr, "scene_document: the scene could not be stored\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    LibVellox::DistortionStroke::setProcessorClock(nullptr);
    view.tearDownPhotoView();
    return 0;
}
