// lumora-server on loopback: a photo up and down against a bare HTTPS client, how soon a write reaches 50
// watching devices, 100 devices writing scenes for a minute, and a gallery of 5,000 cases listed through the
// server against the embedded back-end. Figures and aims: docs/performance.md.
//
// LUMORA_BENCH_SECONDS shortens the minute of the 100 writing devices.

#include "ProcessStatus.h"
#include "ServerTestSupport.h"

#include "CloudTestSupport.h"

#include "backend/LocalBackend.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/transport/LocalTransport.h"
#include "protocol/DocumentQuery.h"
#include "protocol/Transport.h"
#include "start/EngineStart.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>

using namespace lmcloud;
using namespace servertest;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// A seeded store and a server on it, with room for many devices from one address.
struct Served
{
    // Destroyed last, since members go in reverse order: the server object is gone before the
    // directory with its store is removed.
    QTemporaryDir dir;
    Seeded seeded;
    ServerProcess server;
    QString token;

    // `copyStoreTo`: a copy of the seeded store for an embedded back-end beside the server.
    explicit Served(const std::function<void(LocalBackend &, const Seeded &)> &extraSeed = {}, const QString &copyStoreTo = {})
    {
        // The order matters: seed, copy, then start. This constructor's hold on the back-end
        // opened for the extra seed ends with its block, and the copy is taken before the server
        // opens the store.
        seedStore(dir.path() + "/store", &seeded);
        if (extraSeed) {
            LocalBackend::Options options;
            options.root = dir.path() + "/store";
            options.projectId = kProjectId;
            options.passwordCost = PasswordHasher::minimumCost();
            int code = 0;
            QString message;
            std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
            extraSeed(*backend, seeded);
        }
        if (!copyStoreTo.isEmpty()) {
            QDir().mkpath(copyStoreTo);
            // Takes only the files directly in the store directory, no subdirectories, and
            // QFile::copy does not replace a file that is already there, so the target has to
            // start empty.
            for (const QString &name : QDir(dir.path() + "/store").entryList(QDir::Files))
                QFile::copy(dir.path() + "/store/" + name, copyStoreTo + "/" + name);
        }
        server.start(dir.path(), { "--max-connections", "1500", "--max-connections-per-address", "1500" });
        std::shared_ptr<Transport> device = connectDevice();
        // One sign-in on a short-lived connection; the benchmarks then send this token with the
        // requests of their devices.
        token = roundTrip(*device, request(Op::SignIn, { { "email", kEmail }, { "password", kPassword } }))
                    .body.value("idToken")
                    .toString();
        device->close();
    }
    std::shared_ptr<Transport> connectDevice() { return connectRemote(server.address(), dir.path() + "/trust", server.fingerprint()); }
};

// Reads one figure from Linux's process status: for a line "VmRSS:   204800 kB" the part after the
// colon converts to 204800, stod skipping the blanks and stopping at the unit, and 204800 / 1024
// gives 200 MiB. A missing process or key gives 0.
double serverMiB(qint64 pid, const std::string &key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
    return 0.0;
}

// Up from a file and down into another, through a program's file store client, as the transfer queue
// moves a photo: in chunks, several on the way at once.
bool photoUpAndDown(firebase::App &app, const std::string &path, const QString &source, const QString &target)
{
    firebase::storage::Metadata metadata;
    metadata.set_content_type("image/jpeg");
    firebase::storage::StorageReference reference = firebase::storage::Storage::GetInstance(&app)->GetReference(path);
    const auto put = reference.PutFile(source.toUtf8().constData(), metadata);
    if (!cloudtest::await(put, std::chrono::seconds(120)) || put.error() != 0) {
        std::fprintf(stderr, "The upload failed: %d %s\n", put.error(), put.error_message());
        return false;
    }
    const auto get = reference.GetFile(target.toUtf8().constData());
    if (!cloudtest::await(get, std::chrono::seconds(120)) || get.error() != 0) {
        std::fprintf(stderr, "The download failed: %d %s\n", get.error(), get.error_message());
        return false;
    }
    return QFileInfo(target).size() == QFileInfo(source).size();
}

// Each iteration makes both round trips one after the other, so the benchmark's own time is their
// sum; the comparison is in the counters, which time the two apart.
void BM_PhotoThroughServerAgainstBareHttps(benchmark::State &state)
{
    Served served;
    std::unique_ptr<firebase::App> app = makeServerApp(served.server, served.dir.path() + "/trust-app", "photo-bench", kEmail);
    if (!app) {
        state.SkipWithError("the program could not sign in to the server");
        return;
    }
    QByteArray photo(10 * 1024 * 1024, Qt::Uninitialized);
    // i * 31 alone repeats every 256 bytes; i / 4099 moves the pattern on by one every 4099 bytes,
    // so the photo is not one short block repeated. Byte 4099 is 127069 + 1 = 127070, which is 94
    // in its low eight bits.
    for (qsizetype i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 31 + i / 4099);
    const QString source = served.dir.path() + "/photo.jpg";
    const QString target = served.dir.path() + "/photo-down.jpg";
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(photo) != photo.size()) {
        state.SkipWithError("the photo could not be written");
        return;
    }
    // Closing flushes QFile's buffer, so the upload, which is given the file by its name, finds
    // all of it.
    file.close();
    const std::string path = QStringLiteral("lmx_cases/%1/%2/photos/big.jpg").arg(served.seeded.uid, served.seeded.caseId).toStdString();

    // The bare figure: the same bytes up and down one HTTPS connection of the same library, same certificate.
    const QByteArray cert = (served.dir.path() + "/server.crt").toLocal8Bit();
    const QByteArray key = (served.dir.path() + "/server.key").toLocal8Bit();
    httplib::SSLServer bare(cert.constData(), key.constData());
    // Outlives the server thread, which is joined below. The client asks for /down only after /up
    // was answered, by which time the handler has filled it.
    std::string stored;
    bare.Post("/up", [&](const httplib::Request &req, httplib::Response &res) { stored = req.body; res.set_content("ok", "text/plain"); });
    bare.Get("/down", [&](const httplib::Request &, httplib::Response &res) { res.set_content(stored, "application/octet-stream"); });
    bare.set_payload_max_length(64 * 1024 * 1024);
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    httplib::SSLClient client("127.0.0.1", barePort);
    client.enable_server_certificate_verification(false);

    double serverMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        Steady::time_point start = Steady::now();
        // A failure marks the run without leaving the loop, so the bare server is still stopped
        // and its thread joined below; a return here would destroy a joinable std::thread, which
        // ends the program.
        if (!photoUpAndDown(*app, path, source, target))
            state.SkipWithError("the photo did not go through the server");
        serverMs += msSince(start);
        start = Steady::now();
        auto up = client.Post("/up", photo.constData(), std::size_t(photo.size()), "application/octet-stream");
        auto down = client.Get("/down");
        if (!up || !down || down->body.size() != std::size_t(photo.size()))
            state.SkipWithError("the bare HTTPS round trip failed");
        bareMs += msSince(start);
    }
    const double n = double(state.iterations());
    state.counters["server_ms"] = serverMs / n;
    state.counters["bare_ms"] = bareMs / n;
    state.counters["server_per_bare"] = serverMs / bareMs;
    // listen_after_bind returns only once the server is stopped, so joining first would wait for
    // ever.
    bare.stop();
    bareThread.join();
    app.reset();
}
BENCHMARK(BM_PhotoThroughServerAgainstBareHttps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Writes n = 1 to 40 into one document, each only after the one before was seen or its wait ran
// out, so a figure is one write's delivery and not a queue's.
void BM_WriteSeenByFiftyWatchers(benchmark::State &state)
{
    Served served;
    const QString path = served.seeded.casePath + "/scenes/{latency}";
    constexpr int kWatchers = 50;
    constexpr int kWrites = 40;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<double>> seenAt(kWrites + 1); // ms after the write left, per write
    std::vector<Steady::time_point> sentAt(kWrites + 1);
    std::vector<std::shared_ptr<Transport>> watchers;
    int initial = 0;
    for (int i = 0; i < kWatchers; ++i) {
        watchers.push_back(served.connectDevice());
        watchers.back()->watch(request(Op::Watch, { { "path", path } }, served.token), [&](Reply push) {
            // Taken before the lock, so that waiting for the other watchers' callbacks is not
            // counted as delivery time.
            const auto now = Steady::now();
            // The writes carry n from 1 up, so a push with 0 or less is counted as a watcher's
            // first answer, from before the writes.
            const qint64 n = docField(push, "n");
            std::lock_guard lock(mutex);
            if (n <= 0)
                ++initial;
            else if (n <= kWrites)
                seenAt[std::size_t(n)].push_back(std::chrono::duration<double, std::milli>(now - sentAt[std::size_t(n)]).count());
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        // Without this wait the first writes could be timed against watches still being set up.
        // After 60 seconds the run goes on with those it has.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return initial >= kWatchers; });
    }
    std::shared_ptr<Transport> writer = served.connectDevice();
    for (auto _ : state) {
        for (int n = 1; n <= kWrites; ++n) {
            {
                std::lock_guard lock(mutex);
                // Set before the commit leaves, since a push can arrive while roundTrip is still
                // waiting for the reply; the lock is released first, or the callbacks could not
                // run.
                sentAt[std::size_t(n)] = Steady::now();
            }
            roundTrip(*writer, request(Op::Commit, setWrite(path, { { "n", n } }), served.token));
            std::unique_lock lock(mutex);
            // Counts pushes, not devices. A push missing after 30 seconds shows in the seen
            // counter, which is 40 * 50 = 2000 when each watcher reports each write once.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return seenAt[std::size_t(n)].size() >= kWatchers; });
        }
    }
    std::vector<double> all;
    for (const std::vector<double> &one : seenAt)
        all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    // With 2000 sorted samples p50 is element 1000 and p99 element 1980; size * 99 / 100 stays
    // below size, so the index is in range.
    state.counters["p50_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["seen"] = double(all.size());
    writer->close();
    for (const std::shared_ptr<Transport> &w : watchers)
        w->close();
}
// One iteration only: a second would find the slots of seenAt full from the first and not wait for
// its own pushes.
BENCHMARK(BM_WriteSeenByFiftyWatchers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_HundredDevicesWritingScenes(benchmark::State &state)
{
    Served served;
    const int seconds = qEnvironmentVariableIsSet("LUMORA_BENCH_SECONDS") ? qEnvironmentVariableIntValue("LUMORA_BENCH_SECONDS") : 60;
    constexpr int kDevices = 100;
    std::vector<std::shared_ptr<Transport>> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(served.connectDevice());
    const QByteArray scene(48 * 1024, 's'); // about what a design's scene document holds
    std::atomic<int> refused { 0 };
    std::atomic<int> written { 0 };
    std::atomic<int> pending { 0 };
    double peakMiB = 0;
    for (auto _ : state) {
        const Steady::time_point start = Steady::now();
        for (int second = 0; second < seconds; ++second) {
            for (int i = 0; i < kDevices; ++i) {
                const QString path = QStringLiteral("%1/scenes/{device-%2}").arg(served.seeded.casePath).arg(i);
                // Raised before the send, as the reply may come before send returns.
                ++pending;
                devices[std::size_t(i)]->send(request(Op::Commit, setWrite(path, { { "second", second }, { "blob", scene } }), served.token),
                    [&](Reply reply) {
                        (reply.ok() ? written : refused)++;
                        // Lowered last, so that once pending is 0 each answer is already in
                        // written or refused.
                        --pending;
                    });
            }
            peakMiB = std::max(peakMiB, serverMiB(served.server.pid(), "VmRSS"));
            // Sleeps to a fixed point from the start, so late seconds do not add up; if sending
            // took longer than its second, the next burst follows at once.
            std::this_thread::sleep_until(start + std::chrono::seconds(second + 1));
        }
        const Steady::time_point drainUntil = Steady::now() + std::chrono::seconds(60);
        while (pending > 0 && Steady::now() < drainUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["written"] = double(written.load());
    state.counters["refused"] = double(refused.load());
    state.counters["unanswered"] = double(pending.load());
    // VmHWM is the kernel's own peak of resident memory and catches what falls between the samples
    // taken once a second.
    state.counters["server_rss_peak_MiB"] = std::max(peakMiB, serverMiB(served.server.pid(), "VmHWM"));
    for (const std::shared_ptr<Transport> &d : devices)
        d->close();
}
BENCHMARK(BM_HundredDevicesWritingScenes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_GalleryOfFiveThousandCases(benchmark::State &state)
{
    constexpr int kCases = 5000;
    QTemporaryDir embeddedRoot;
    Served served([](LocalBackend &backend, const Seeded &seeded) {
        for (int i = 0; i < kCases; ++i) {
            // The number is padded to twelve digits: case 42 gets
            // {00000000-0000-4000-8000-000000000042}, so the ids are unique.
            const QString id = QStringLiteral("{00000000-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0'));
            backend.seedOwner(id, seeded.uid);
            backend.seedDocument("lmx_cases/" + id,
                { { "owner_uid", seeded.uid }, { "name", QStringLiteral("Patient %1").arg(i) }, { "lastOpened", i }, { "change_seq", 3 } });
        }
    }, embeddedRoot.path());
    // Both sides get the same query and token, over copies of one seeded store.
    DocumentQuery query;
    query.collection = "lmx_cases";
    query.filters.append({ "owner_uid", DocumentQuery::Comparison::Equal, QCborValue(served.seeded.uid) });
    std::shared_ptr<Transport> remote = served.connectDevice();
    LocalBackend::Options options;
    options.root = embeddedRoot.path();
    options.projectId = kProjectId;
    int code = 0;
    QString message;
    std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
    LocalTransport local(backend);
    double serverMs = 0;
    double embeddedMs = 0;
    qsizetype listed = 0;
    qsizetype listedEmbedded = 0;
    for (auto _ : state) {
        Steady::time_point start = Steady::now();
        const Reply overServer = roundTrip(*remote, request(Op::RunQuery, { { "query", query.toCbor() } }, served.token));
        serverMs += msSince(start);
        // Counted outside the timed span. A reply without docs counts as 0, so listed and
        // listed_embedded tell whether the times are for full lists.
        listed = overServer.body.value("docs").toArray().size();
        start = Steady::now();
        const Reply embedded = roundTrip(local, request(Op::RunQuery, { { "query", query.toCbor() } }, served.token));
        embeddedMs += msSince(start);
        listedEmbedded = embedded.body.value("docs").toArray().size();
    }
    local.close();
    state.counters["listed_embedded"] = double(listedEmbedded);
    const double n = double(state.iterations());
    state.counters["listed"] = double(listed);
    state.counters["server_ms"] = serverMs / n;
    state.counters["embedded_ms"] = embeddedMs / n;
    state.counters["server_per_embedded"] = serverMs / embeddedMs;
    remote->close();
}
BENCHMARK(BM_GalleryOfFiveThousandCases)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    LibVellox::registerEngineParts();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
