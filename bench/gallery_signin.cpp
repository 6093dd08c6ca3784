// Signing in to the program with 5,000 cases in the cloud: the application and its main window as main()
// starts them (the QML engine, the application controller, the embedded local back-end) in a 1920 x 1080
// window, a person whose account holds 5,000 case documents, signed in through the sign-in page by its
// own fields and the Return key.
//
// BM_SignInWithFiveThousandCases  from the Return key on the sign-in page until the gallery holds every
//                         case of the listing and its sorted view shows them all; first_time:1 with no
//                         gallery on this computer yet (the gallery folder removed before each sign-in),
//                         first_time:0 with the gallery the sign-in before left. Each iteration signs out
//                         first. longest_block_ms: the longest time the GUI thread did not come back to its
//                         event loop (the largest gap between the ticks of a 2 ms timer, every frame drawn
//                         meanwhile included: the render loop is the basic one, on the GUI thread);
//                         page_ms: until the gallery page is current and at rest; filled_ms (the time
//                         column): until every case is in the sorted view; rss_MiB: the resident memory then;
//                         frame_ms and frame_cpu_ms: one frame of the filled gallery drawn again with
//                         nothing changed, its wall time and the process's CPU time (llvmpipe's included).
//
// Run under an X server with a 1920 x 1080 screen (xvfb-run -s "-screen 0 1920x1080x24"). Needs the
// embedded back-end's account seeding (built with the program).

#include "ProcessStatus.h"
#include "ProgramWindowBench.h"
#include "QuickViewBench.h"

#include "base/HeapTrim.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "models/CaseGalleryModel.h"
#include "models/CaseGalleryProxyModel.h"
#include "platform/LMShutdownState.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "shell/QmlRegistrations.h"
#include "shell/SurfaceFormat.h"
#include "start/EngineStart.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int windowWidth = 1920;
constexpr int windowHeight = 1080;
constexpr int caseCount = 5000;
const char *const email = "gallery@example.com";
const char *const password = "correct horse";

LMProgram *program = nullptr;
QQuickWindow *&window = programwindow::window;
using namespace programwindow;

LMCaseDocumentController *documents()
{
    return program->controller()->documentController();
}

// Every case of the listing is in the gallery and in its sorted view.
bool galleryFilled()
{
    const CaseGalleryModel *gallery = documents()->galleryModel();
    const CaseGalleryProxyModel *sorted = documents()->galleryProxy();
    return gallery && sorted && gallery->isReady() && gallery->count() == caseCount
        && gallery->cloudCount() == caseCount && sorted->rowCount() == caseCount;
}

// The largest gap between the ticks of a 2 ms timer of the GUI thread while it runs.
class BlockWatch
{
public:
    BlockWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.start();
        });
        m_sinceTick.start();
        m_timer.start();
    }
    // What the last stretch since a tick adds is counted too.
    double longestMs() const { return double(std::max(m_longestNs, m_sinceTick.nsecsElapsed())) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

bool signOut()
{
    if (shows("signInPage"))
        return true;
    program->controller()->signOut();
    if (!waitUntil([] { return shows("signInPage") && !documents()->galleryModel(); }))
        return false;
    // What the sign-out let go (the gallery page, the gallery's records) is deleted as the program's event
    // loop would delete it, at once; the benchmark's own loops would leave it to the next sign-in.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

void BM_SignInWithFiveThousandCases(benchmark::State &state)
{
    const bool firstTime = state.range(0) == 1;
    double blockMs = 0;
    double pageMs = 0;
    double frameMs = 0;
    double frameCpuMs = 0;
    double rss = 0;
    QString galleryRoot;
    for (auto _ : state) {
        if (!signOut()) {
            state.SkipWithError("the program did not sign out");
            return;
        }
        if (firstTime && !galleryRoot.isEmpty())
            QDir(galleryRoot).removeRecursively();
        if (!typeInto(QStringLiteral("emailField"), QString::fromLatin1(email))
            || !typeInto(QStringLiteral("passwordField"), QString::fromLatin1(password)) || !activate()) {
            state.SkipWithError("the sign-in page took no address or password");
            return;
        }
        // The event loop runs empty once before the watch starts, so what it finds is the sign-in's.
        runEventsFor(200);
        QElapsedTimer timer;
        double shownMs = -1;
        BlockWatch watch;
        timer.start();
        QTest::keyClick(window, Qt::Key_Return);
        const bool filled = waitUntil([&] {
            if (shownMs < 0 && shows("galleryPage"))
                shownMs = double(timer.nsecsElapsed()) / 1e6;
            return shownMs >= 0 && galleryFilled();
        });
        const double filledSeconds = double(timer.nsecsElapsed()) / 1e9;
        // What the filled gallery sets off at once (the sorted view's layout, the cards' first frame).
        runEventsFor(300);
        if (!filled) {
            state.SkipWithError("the gallery did not show every case");
            return;
        }
        blockMs = std::max(blockMs, watch.longestMs());
        // What one frame of the filled gallery costs, drawn again with nothing changed.
        constexpr int redrawn = 20;
        int swapped = 0;
        const QMetaObject::Connection counting
            = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { ++swapped; });
        const double cpuBefore = processCpuMilliseconds();
        QElapsedTimer frames;
        frames.start();
        for (int i = 0; i < redrawn; ++i) {
            const int before = swapped;
            window->update();
            if (!waitUntil([&] { return swapped > before; }, 10000)) {
                QObject::disconnect(counting);
                state.SkipWithError("the gallery drew no frame");
                return;
            }
        }
        frameMs += double(frames.nsecsElapsed()) / 1e6 / redrawn;
        frameCpuMs += (processCpuMilliseconds() - cpuBefore) / redrawn;
        QObject::disconnect(counting);
        pageMs += shownMs;
        rss = procStatusMiB("VmRSS");
        galleryRoot = CaseGalleryModel::rootPath();
        state.SetIterationTime(filledSeconds);
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["longest_block_ms"] = blockMs;
    state.counters["page_ms"] = pageMs / iterations;
    state.counters["frame_ms"] = frameMs / iterations;
    state.counters["frame_cpu_ms"] = frameCpuMs / iterations;
    state.counters["rss_MiB"] = rss;
}
// The first sign-in of a run has no gallery folder either; the runs with one follow.
BENCHMARK(BM_SignInWithFiveThousandCases)
    ->ArgName("first_time")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The program on its sign-in page and an account whose cloud holds the cases.
bool setUp()
{
    program = new LMProgram(QCoreApplication::applicationFilePath());
    if (program->load(QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml"))) != LMProgram::Loaded) {
        std::fprintf(stderr, "gallery_signin: the main window could not be loaded\n");
        return false;
    }
    window = program->window();
    program->showWindow();
    window->setGeometry(0, 0, windowWidth, windowHeight);
    if (!QTest::qWaitForWindowExposed(window) || !activate() || !waitUntil([] { return shows("signInPage"); })) {
        std::fprintf(stderr, "gallery_signin: no sign-in page\n");
        return false;
    }
    firebase::App *app = firebase::App::GetInstance();
    const std::string uid = lmcloud::TestApi::seedAccount(app, email, password);
    if (uid.empty())
        return false;
    for (int i = 0; i < caseCount; ++i) {
        const std::string id = QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
        using firebase::firestore::FieldValue;
        // Opened a minute apart, in no order of their ids.
        const std::int64_t opened = 1767225600000LL - std::int64_t((i * 7919) % caseCount) * 60000;
        const firebase::firestore::MapFieldValue data {
            { "id", FieldValue::String(id) },
            { "owner_uid", FieldValue::String(uid) },
            { "firstName", FieldValue::String("Patient") },
            { "lastName", FieldValue::String("Number " + std::to_string(i)) },
            { "lastOpened", FieldValue::Integer(opened) },
            { "lastModifiedDate", FieldValue::Integer(opened) },
            { "change_seq", FieldValue::Integer(3) },
        };
        if (lmcloud::TestApi::seedOwner(app, id, uid) != 0
            || lmcloud::TestApi::seedDocument(app, "lmx_cases/" + id, data) != 0) {
            std::fprintf(stderr, "gallery_signin: the cases could not be seeded\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // As main() sets up the allocator.
    LibVellox::mapLargeBlocksSeparately();
    LibVellox::registerEngineParts();
    // As main() prepares Qt, in a home folder of this run's own (the settings, the back-end's data and the
    // gallery below it).
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfield Ltd"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.4.0"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setDefaultSurfaceFormat();
    setTextureAtlasSize();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerLumoraQmlTypes();

    const bool ready = setUp();
    if (ready) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    delete program;
    LMShutdownState::flag().store(false);
    return ready ? 0 : 1;
}
