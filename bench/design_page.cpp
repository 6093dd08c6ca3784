// The program's own design page at full screen: the application and its main window as main() starts
// them (the QML engine, the application controller, the embedded local back-end), a signed-in person, a
// case with a 12-megapixel frontal photo (4032 x 3024 JPEG) and a design of 32 tooth outlines with their
// simulated teeth (SimulationDesign.h: built-in material, mouth shadow, 50 smudges), the simulation on,
// in a 1920 x 1080 window. Every frame is the whole window's frame: the page's controls, the view's
// engine pass and the swap.
//
// BM_DesignPageIdle       the page redrawing with nothing changed (the view asks for a frame, the window
//                         swaps it); idle_fps: the frames the page then draws by itself in a second.
// BM_DesignPageDragTooth  a tooth dragged with the selection tool, its simulated tooth shown, through the
//                         page's own input (the move handle of its transform frame):
//                         mouse events on the window over the view, one move a frame.
// BM_DesignPageDragFill   a simulated tooth's fill dragged by the move handle of the frame the simulation
//                         tool puts on the fill a click selects, the same way (the tooth outline stays).
// BM_DesignPageEngineFrame  the bare engine frame of the same scene in the page's view (render and finish
//                         on the window's GL context, no Qt Quick): what the page's frame is compared with.
// BM_DesignPageAppears    the page opened again from the gallery with the design saved before: from the
//                         click on the gallery's Design button to the first frame of the design
//                         (first_frame_ms) and to the first frame with the photo sharp and every
//                         simulated tooth back (complete_ms, the time column).
// BM_DesignPageMemory     the process's resident memory with the design shown (rss_MiB) and its peak so
//                         far (peak_MiB), and what the case and its design added to the program on the
//                         gallery (before_case_MiB; before_design_MiB: the page showing the photo, before
//                         the design) against what the photo's tiles and the view's buffers need
//                         (needed_MiB: every tile of the photo's pyramid, the frame targets).
// BM_FaceSetupAppears     the face set-up page, which the set-up passes through once (the new case has no
//                         design yet): from the click on the gallery's Design button to the first frame
//                         swapped that shows the page with its busy sign or its photo (first_frame_ms, the
//                         time column), and to the page showing its scene (scene_shown_ms).
// BM_DesignPageSelectedIdle  a tooth selected with the selection tool and nothing else changing, for ten
//                         seconds: cpu_s (CPU time of the whole process in them), core_share (cpu_s over
//                         the ten seconds), fps (frames the page drew), scene_passes and reused_scenes
//                         (frames that drew the scene, frames that only moved the outline over it); outline:0
//                         the tooth as the simulation leaves it (not selectable: its frame, no stripes),
//                         outline:1 the tooth selectable, its striped outline running (outlined: 1).
// BM_DesignPageClickSelects  a click with the selection tool on one tooth, then another: from the press to
//                         the first frame swapped that shows the tooth selected with its transform frame
//                         (the time column), with the frames and the process's CPU time until then.
// BM_DesignPageZoomStep   one step of the mouse wheel over the view, in and out by turns: from the wheel
//                         event until the view's camera rests (settle_ms, the time column), with the frames
//                         and the process's CPU time that took (frames, cpu_ms).
//
// Frame counters as in quick_frame: fps (wall time) and process_cpu_ms (CPU time of the whole process per
// frame; llvmpipe draws on threads of this process). Ratios within one run are the figures to read: the
// machine is shared. Run under an X server with a 1920 x 1080 screen (xvfb-run -s "-screen 0
// 1920x1080x24"). Needs the embedded back-end's account seeding (built with the program).

#include "ProcessStatus.h"
#include "ProgramWindowBench.h"
#include "QuickViewBench.h"
#include "SimulationDesign.h"

#include "base/HeapTrim.h"
#include "case/LMCaseFile.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "document/LMCaseDocumentController.h"
#include "platform/LMShutdownState.h"
#include "screens/base/LMScreenTools.h"
#include "screens/design/LMDesignController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"
#include "shell/QmlRegistrations.h"
#include "shell/SurfaceFormat.h"

#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "layers/ContentLayer.h"
#include "manip/TransformManip.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationTransformManip.h"
#include "start/EngineStart.h"
#include "tiles/Texture2DSplit.h"
#include "tools/SimulationTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

using namespace LibVellox;

namespace {

constexpr int windowWidth = 1920;
constexpr int windowHeight = 1080;
constexpr int photoWidth = 4032;
constexpr int photoHeight = 3024;
const char *const email = "bench@example.com";
const char *const password = "correct horse";

LMProgram *program = nullptr;
// The resident memory of the signed-in program on the gallery, before the case was made, and with the
// design page showing the photo, before the design was built.
double rssBeforeCase = 0;
double rssBeforeDesign = 0;
QQuickWindow *&window = programwindow::window;
using namespace programwindow;
LMCaseDocumentController *documents = nullptr;
SimulationDesign *design = nullptr;

// A clock that moves on by a second at every reading: every smudge sample is due at once.
std::clock_t steppingClock()
{
    static std::clock_t now = 0;
    now += CLOCKS_PER_SEC;
    return now;
}

QQuickItem *page()
{
    return findItem(QStringLiteral("designPage"));
}

VelloxItem *view()
{
    return qobject_cast<VelloxItem *>(findItem(QStringLiteral("designView")));
}

LMDesignController *controller()
{
    QQuickItem *designPage = page();
    return designPage ? qobject_cast<LMDesignController *>(designPage->property("controller").value<QObject *>())
                      : nullptr;
}

// The page shows a design and the busy time of a new design is over.
bool designShown()
{
    QQuickItem *busy = findItem(QStringLiteral("newDesignBusy"));
    return shows("designPage") && flag(page(), "sceneShown") && controller()
        && !controller()->currentSceneId().isEmpty() && busy && !flag(busy, "running");
}

// The scene the page's view shows.
std::shared_ptr<Scene> shownScene()
{
    SceneLock lock(view()->viewDrawContext()->renderPanelAt(0)->scene);
    return lock.scene();
}

// The shown photo drawn from the tiles of the level the view wants, all loaded and faded in.
bool photoSharp()
{
    const std::shared_ptr<Scene> scene = shownScene();
    const std::shared_ptr<Sprite> photo = scene ? scene->activeContentLayer()->primaryPhoto() : nullptr;
    const Texture2DSplit *split = photo ? photo->textureSplit() : nullptr;
    return split && split->currentLevel() && split->isReady() && !split->isLoading();
}

// The window swaps its next frame, whoever asked for it.
bool waitForSwap()
{
    bool swapped = false;
    const QMetaObject::Connection connection
        = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    const bool came = waitUntil([&] { return swapped; });
    QObject::disconnect(connection);
    return came;
}

// The view asks for a frame and the window swaps it.
bool nextFrame()
{
    bool swapped = false;
    const QMetaObject::Connection connection
        = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    view()->requestVelloxFrame();
    waitUntil([&swapped] { return swapped; });
    QObject::disconnect(connection);
    return swapped;
}

// A camera-like photo: smooth gradients with noise and a lighter oval where the mouth is.
QImage cameraLikePhoto()
{
    QImage image(photoWidth, photoHeight, QImage::Format_RGB32);
    QRandomGenerator random { 7u };
    for (int y = 0; y < photoHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < photoWidth; ++x) {
            const int noise = int(random.bounded(24u));
            const double dx = (x - photoWidth / 2) / 1100.0;
            const double dy = (y - photoHeight / 2 + 100) / 300.0;
            const int light = dx * dx + dy * dy < 1.0 ? 70 : 0;
            line[x] = qRgb(std::min(255, 150 + x * 60 / photoWidth + noise + light),
                std::min(255, 100 + y * 50 / photoHeight + noise + light), std::min(255, 90 + noise + light));
        }
    }
    return image;
}

// Accepts the face set-up as it stands, skipping the steps that may be skipped.
bool passFaceSetup()
{
    QQuickItem *setup = findItem(QStringLiteral("faceSetupPage"));
    QQuickItem *next = findItem(QStringLiteral("setupNextButton"));
    if (!setup || !next
        || !waitUntil([&] { return flag(setup, "sceneShown") && !flag(setup, "busy"); }))
        return false;
    while (!next->isEnabled()) {
        const QString step = findItem(QStringLiteral("wizardStepNumber"))->property("text").toString();
        const bool canSkip = isShown(findItem(QStringLiteral("wizardSkipButton")));
        if (!clickShown(canSkip ? QStringLiteral("wizardSkipButton") : QStringLiteral("wizardAcceptButton"))
            || !waitUntil(
                [&] { return findItem(QStringLiteral("wizardStepNumber"))->property("text").toString() != step; },
                10000))
            return false;
    }
    return clickShown(QStringLiteral("setupNextButton"));
}

// The face set-up page as the set-up met it (the new case has no design yet): from the click on the
// gallery's Design button to the first frame swapped with the page current and showing something (its
// busy sign or its photo), and to the page showing its scene; negative until then.
double setupFirstFrameMs = -1;
double setupSceneShownMs = -1;

// The stack's current page, in its entry too.
QQuickItem *currentPage()
{
    QQuickItem *stack = findItem(QStringLiteral("pageStack"));
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

// From the gallery to the design page through the Design button (and the face set-up for a case without a
// design yet).
bool openDesignFromGallery()
{
    QQuickItem *button = nullptr;
    if (!waitUntil([] { return shows("galleryPage"); })
        || !waitUntil([&] { return isShown(button = findItem(QStringLiteral("designButton"))); }, 10000)
        || !activate())
        return false;
    QElapsedTimer timer;
    const QMetaObject::Connection watching = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        QQuickItem *setup = currentPage();
        if (!setup || setup->objectName() != QLatin1String("faceSetupPage"))
            return;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (setupFirstFrameMs < 0 && (isShown(findItem(QStringLiteral("faceSetupBusy"))) || flag(setup, "sceneShown")))
            setupFirstFrameMs = ms;
        if (setupSceneShownMs < 0 && flag(setup, "sceneShown"))
            setupSceneShownMs = ms;
    });
    timer.start();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(button));
    const bool passed = waitUntil([] { return shows("designPage") || shows("faceSetupPage"); })
        && (!shows("faceSetupPage") || passFaceSetup());
    QObject::disconnect(watching);
    return passed && waitUntil([] { return designShown(); });
}

// Turns the simulation on through the tool bar's switch.
bool simulationOn()
{
    if (controller()->simulationActive())
        return true;
    return clickShown(QStringLiteral("toolButton4")) && waitUntil([] { return controller()->simulationActive(); });
}

// The window's GL context made current on this thread.
bool makeContextCurrent()
{
    auto *context = static_cast<QOpenGLContext *>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::OpenGLContextResource));
    return context && context->makeCurrent(window);
}

// The program started, signed in, a case with the photo made and its design page shown with the design of
// 32 simulated teeth.
bool setUp(QTemporaryDir &photoFolder)
{
    program = new LMProgram(QCoreApplication::applicationFilePath());
    if (program->load(QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml"))) != LMProgram::Loaded) {
        std::fprintf(stderr, "design_page: the main window could not be loaded\n");
        return false;
    }
    window = program->window();
    program->showWindow();
    window->setGeometry(0, 0, windowWidth, windowHeight);
    if (!QTest::qWaitForWindowExposed(window) || !activate() || !waitUntil([] { return shows("signInPage"); })) {
        std::fprintf(stderr, "design_page: no sign-in page\n");
        return false;
    }
    if (lmcloud::TestApi::seedAccount(firebase::App::GetInstance(), email, password).empty()
        || !typeInto(QStringLiteral("emailField"), QString::fromLatin1(email))
        || !typeInto(QStringLiteral("passwordField"), QString::fromLatin1(password)) || !activate()) {
        std::fprintf(stderr, "design_page: could not sign in\n");
        return false;
    }
    QTest::keyClick(window, Qt::Key_Return);
    if (!waitUntil([] { return shows("galleryPage"); })) {
        std::fprintf(stderr, "design_page: no gallery after signing in\n");
        return false;
    }

    documents = program->controller()->documentController();
    rssBeforeCase = procStatusMiB("VmRSS");
    documents->newCase();
    if (!documents->hasActiveCase())
        return false;
    documents->activeCaseFile()->setFirstName(QStringLiteral("Full"));
    documents->activeCaseFile()->setLastName(QStringLiteral("Simulation"));
    documents->syncGalleryMetadata();
    const QString photoPath = photoFolder.filePath(QStringLiteral("frontal.jpg"));
    if (!cameraLikePhoto().save(photoPath, "JPEG", 92))
        return false;
    documents->importPhotoForActiveCase(0, photoPath);
    if (!waitUntil([] { return documents->activeCaseHasMainPhoto(); }, 120000) || !openDesignFromGallery()) {
        std::fprintf(stderr, "design_page: the design page did not show the new case\n");
        return false;
    }

    // The design, built in the shown scene with the view's GL context current (the fills load their
    // textures); the page's design already has its guides.
    if (!waitUntil([] { return photoSharp(); }, 120000) || !makeContextCurrent()) {
        std::fprintf(stderr, "design_page: the photo never became sharp\n");
        return false;
    }
    rssBeforeDesign = procStatusMiB("VmRSS");
    {
        SceneLock lock(view()->viewDrawContext()->renderPanelAt(0)->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        design->build(*scene, false);
    }
    if (!simulationOn() || !waitUntil([] { return nextFrame() && design->isSettled(); })) {
        std::fprintf(stderr, "design_page: the simulation did not start on the design\n");
        return false;
    }
    return true;
}

void BM_DesignPageIdle(benchmark::State &state)
{
    for (int i = 0; i < 4; ++i)
        nextFrame();
    timeFrames(state, nextFrame);
    // The frames the page draws by itself in the second after, with nothing changing.
    int ownFrames = 0;
    const QMetaObject::Connection counting
        = QObject::connect(window, &QQuickWindow::frameSwapped, [&ownFrames] { ++ownFrames; });
    runEventsFor(1000);
    QObject::disconnect(counting);
    state.counters["idle_fps"] = double(ownFrames);
}

// The transform frame the selection tool shows around the selected tooth, wherever it lies in the active
// content layer; null without one.
std::shared_ptr<TransformManip> findFrame(const std::shared_ptr<SceneElement> &element)
{
    for (const std::shared_ptr<SceneElement> &child : element->children()) {
        if (auto frame = std::dynamic_pointer_cast<TransformManip>(child))
            return frame;
        if (auto frame = findFrame(child))
            return frame;
    }
    return nullptr;
}

std::shared_ptr<TransformManip> transformFrame()
{
    const std::shared_ptr<Scene> scene = shownScene();
    return scene ? findFrame(scene->activeContentLayer()) : nullptr;
}

QPoint windowPointOfScene(Vector2 scenePoint)
{
    VelloxItem *item = view();
    return item->mapToScene(item->mapSceneToItem(QPointF(scenePoint.x, scenePoint.y))).toPoint();
}

// A simulated tooth dragged with the selection tool, the simulated teeth shown: the tool bar's Select, a
// click on the tooth shows its transform frame, whose move handle is pressed and dragged to and fro, one
// mouse move a frame, all as mouse events on the window over the view.
void BM_DesignPageDragTooth(benchmark::State &state)
{
    const std::shared_ptr<Stroke> tooth = design->teeth[2];
    if (!clickShown(QStringLiteral("toolButton0"))
        || !waitUntil([] { return flag(findItem(QStringLiteral("toolButton0")), "checked"); }, 10000)) {
        state.SkipWithError("the selection tool could not be chosen");
        return;
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(tooth->bounds().center));
    std::shared_ptr<TransformManip> frame;
    if (!waitUntil(
            [&] {
                nextFrame();
                frame = transformFrame();
                return frame && frame->handles().size() > std::size_t(TransformManip::moveHandle);
            },
            10000)) {
        state.SkipWithError("the click showed no frame around the tooth");
        return;
    }
    // The frame lays out its handles in the frames after it appears.
    for (int i = 0; i < 3; ++i)
        nextFrame();
    const QPoint start = windowPointOfScene(frame->handles()[TransformManip::moveHandle]->position());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    nextFrame();
    const Vector2 before = tooth->bounds().center;
    int step = 0;
    bool moved = false;
    // A drag of up to 60 window pixels and back.
    timeFrames(state, [&] {
        const int offset = toAndFroOffset(++step) * 3;
        QTest::mouseMove(window, start + QPoint(offset, offset / 4));
        if (!nextFrame())
            return false;
        moved = moved || tooth->bounds().center.x != before.x;
        return true;
    });
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start);
    nextFrame();
    if (!moved)
        state.SkipWithError("the drag did not move the tooth");
}

// The scene point of the texture origin of the fill that the simulation tool has selected, and the
// scene point of its frame's move handle once the frame has laid its handles out; nothing while no fill
// is selected.
struct SelectedFill
{
    std::shared_ptr<SimulationComponent> fill;
    Vector2 origin;
    Vector2 moveHandle;
};

std::optional<SelectedFill> selectedFill()
{
    const std::shared_ptr<SimulationTool> tool = LMScreenTools::simulationTool(view());
    SceneLock lock(view()->viewDrawContext()->renderPanelAt(0)->scene);
    const std::shared_ptr<SimulationComponent> fill = tool ? tool->selectedComponent() : nullptr;
    const std::shared_ptr<SimulationTransformManip> frame = tool ? tool->transformManip() : nullptr;
    if (!lock.scene() || !fill || !frame)
        return std::nullopt;
    fill->updateTransform();
    return SelectedFill { fill, fill->mapToScene(Vector2(0.0f, 0.0f)),
        std::static_pointer_cast<SceneElement>(frame->moveHandle())->mapToScene(Vector2(0.0f, 0.0f)) };
}

// A simulated tooth's fill dragged with the simulation tool, the simulated teeth shown: a click on the
// tooth selects its fill and frames it, the frame's move handle is pressed and dragged to and fro, one
// mouse move a frame, all as mouse events on the window over the view. The fill's texture moves within
// its outline; the outline stays.
void BM_DesignPageDragFill(benchmark::State &state)
{
    const std::shared_ptr<Stroke> tooth = design->teeth[2];
    if (!simulationOn() || !activate()) {
        state.SkipWithError("the simulation could not be switched on");
        return;
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(tooth->bounds().center));
    std::optional<SelectedFill> selected;
    if (!waitUntil(
            [&] {
                nextFrame();
                return (selected = selectedFill()).has_value();
            },
            10000)) {
        state.SkipWithError("the click selected no fill");
        return;
    }
    // The frame lays out its handles in the frames after it appears.
    for (int i = 0; i < 3; ++i)
        nextFrame();
    selected = selectedFill();
    if (!selected) {
        state.SkipWithError("the fill's selection ended");
        return;
    }
    const QPoint start = windowPointOfScene(selected->moveHandle);
    const Vector2 before = selected->origin;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    nextFrame();
    int step = 0;
    float farthest = 0.0f;
    // A drag of up to 60 window pixels and back.
    timeFrames(state, [&] {
        const int offset = toAndFroOffset(++step) * 3;
        QTest::mouseMove(window, start + QPoint(offset, offset / 4));
        if (!nextFrame())
            return false;
        SceneLock lock(view()->viewDrawContext()->renderPanelAt(0)->scene);
        selected->fill->updateTransform();
        farthest = std::max(farthest, Vector2::distance(selected->fill->mapToScene(Vector2(0.0f, 0.0f)), before));
        return true;
    });
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start);
    nextFrame();
    state.counters["fill_moved_by"] = farthest;
    // The drag reaches 60 window pixels, many scene units on this photo.
    if (farthest < 1.0f)
        state.SkipWithError("the drag did not move the fill");
}

// The bare engine frame of the page's scene, in the page's own draw context on the window's GL context.
void BM_DesignPageEngineFrame(benchmark::State &state)
{
    for (int i = 0; i < 4; ++i)
        nextFrame();
    if (!makeContextCurrent()) {
        state.SkipWithError("no current GL context");
        return;
    }
    const std::shared_ptr<DrawContext> drawContext = view()->viewDrawContext();
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        gpuDevice->resetState();
        drawContext->Render();
        gpuDevice->glFinish();
    }
    setFrameCounters(state, cpuStart);
    gpuDevice->resetState();
}

// The simulated teeth of the shown design: the tooth outlines that have their fill.
int simulatedTeeth()
{
    int fills = 0;
    if (const std::shared_ptr<Scene> scene = shownScene()) {
        for (const auto &child : scene->activeContentLayer()->activeDesignLayer()->children())
            fills += SimulationComponent::ofToothStroke(*child) ? 1 : 0;
    }
    return fills;
}

// Back to the gallery (the page saves the design as it goes) and into the design page again, from the
// click on the gallery's Design button: the time to the first frame of the design, and to the first
// frame with the photo sharp and every simulated tooth back. The simulation is switched on again
// afterwards, untimed.
void BM_DesignPageAppears(benchmark::State &state)
{
    const int teeth = simulatedTeeth();
    double firstFrame = 0;
    double complete = 0;
    for (auto _ : state) {
        if (!clickShown(QStringLiteral("backButton")) || !waitUntil([] { return shows("galleryPage"); })) {
            state.SkipWithError("the page did not go back to the gallery");
            break;
        }
        QQuickItem *button = nullptr;
        if (!waitUntil([&] { return isShown(button = findItem(QStringLiteral("designButton"))); }) || !activate()) {
            state.SkipWithError("the gallery shows no Design button");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(button));
        if (!waitUntil([] { return designShown(); }) || !waitForSwap()) {
            state.SkipWithError("the design page did not come back");
            break;
        }
        const double shown = double(timer.nsecsElapsed()) / 1e9;
        if (!waitUntil([&] { return photoSharp() && simulatedTeeth() == teeth; }) || !waitForSwap()) {
            state.SkipWithError("the photo did not become sharp, or the design came back without its teeth");
            break;
        }
        const double done = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(done);
        firstFrame += shown;
        complete += done;
        if (!simulationOn()) {
            state.SkipWithError("the simulation did not start again");
            break;
        }
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["first_frame_ms"] = firstFrame * 1e3 / iterations;
    state.counters["complete_ms"] = complete * 1e3 / iterations;
}

// What the page's drawing needs at least: every tile of the photo's pyramid uploaded (RGB, 512 x 512 at
// most, held once by the GL driver), the view's frame targets (RGBA colour and 32-bit depth-stencil: the
// frame, the overlay target, and the kept scene and the two half-size outline buffers).
double neededMiB()
{
    double tileBytes = 0;
    for (int level = 0;; ++level) {
        const int w = photoWidth >> level;
        const int h = photoHeight >> level;
        tileBytes += double(w) * double(h) * 3.0;
        if (w <= 512 && h <= 512)
            break;
    }
    const RenderBuffer *frame = view()->viewDrawContext()->mainBuffer;
    const double pixels = frame ? double(frame->width) * double(frame->height) : 0.0;
    const double targetBytes = pixels * (4 + 4) * 2 + pixels * 4 + pixels / 4 * (4 + 4) + pixels / 4 * 4;
    return (tileBytes + targetBytes) / (1024.0 * 1024.0);
}

void BM_DesignPageMemory(benchmark::State &state)
{
    for (int i = 0; i < 4; ++i)
        nextFrame();
    for (auto _ : state)
        nextFrame();
    const double rss = procStatusMiB("VmRSS");
    state.counters["rss_MiB"] = rss;
    state.counters["peak_MiB"] = procStatusMiB("VmHWM");
    state.counters["before_case_MiB"] = rssBeforeCase;
    state.counters["before_design_MiB"] = rssBeforeDesign;
    state.counters["needed_MiB"] = neededMiB();
    // What the case and its design added to the program on the gallery, over what their drawing needs.
    state.counters["added_per_needed"] = (rss - rssBeforeCase) / neededMiB();
}

// Selects the tooth with the selection tool as a person does, by a click on it; false when no frame shows
// around it.
bool selectTooth(const std::shared_ptr<Stroke> &tooth)
{
    if (!clickShown(QStringLiteral("toolButton0"))
        || !waitUntil([] { return flag(findItem(QStringLiteral("toolButton0")), "checked"); }, 10000))
        return false;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, windowPointOfScene(tooth->bounds().center));
    return waitUntil(
        [] {
            nextFrame();
            const std::shared_ptr<TransformManip> frame = transformFrame();
            return frame && frame->handles().size() > std::size_t(TransformManip::moveHandle);
        },
        10000);
}

void BM_DesignPageSelectedIdle(benchmark::State &state)
{
    const std::shared_ptr<Stroke> tooth = design->teeth[5];
    // The simulation has made the tooth outlines unselectable, and the selection tool's click then shows
    // the tooth's frame without the striped outline; outline:1 lets it have its outline, as before the
    // simulation was first switched on.
    if (state.range(0) == 1) {
        SceneLock lock(view()->viewDrawContext()->renderPanelAt(0)->scene);
        tooth->setSelectable(true, true);
    }
    if (!selectTooth(tooth)) {
        state.SkipWithError("the click selected no tooth");
        return;
    }
    // The frame lays out its handles in the frames after it appears.
    for (int i = 0; i < 3; ++i)
        nextFrame();
    const std::shared_ptr<DrawContext> context = view()->viewDrawContext();
    constexpr int idleMs = 10000;
    double cpuSeconds = 0;
    int frames = 0;
    quint64 passes = 0;
    quint64 reused = 0;
    for (auto _ : state) {
        const QMetaObject::Connection counting
            = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        const quint64 passesBefore = context->scenePassCount();
        const quint64 reusedBefore = context->reusedSceneCount();
        const double cpuBefore = processCpuMilliseconds();
        QElapsedTimer idle;
        idle.start();
        runEventsFor(idleMs);
        const double wall = double(idle.nsecsElapsed()) / 1e9;
        cpuSeconds += (processCpuMilliseconds() - cpuBefore) / 1e3;
        QObject::disconnect(counting);
        passes += context->scenePassCount() - passesBefore;
        reused += context->reusedSceneCount() - reusedBefore;
        state.SetIterationTime(wall);
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_s"] = cpuSeconds / iterations;
    state.counters["core_share"] = cpuSeconds / iterations / (idleMs / 1000.0);
    state.counters["fps"] = double(frames) / iterations / (idleMs / 1000.0);
    state.counters["scene_passes"] = double(passes) / iterations;
    state.counters["reused_scenes"] = double(reused) / iterations;
    const std::shared_ptr<Scene> scene = shownScene();
    state.counters["outlined"] = scene && DrawContext::outlinesSelection(*scene) ? 1 : 0;
}

// Whether the shown scene's selection is that tooth alone, with the transform frame around it.
bool selects(const std::shared_ptr<Stroke> &tooth)
{
    const std::shared_ptr<Scene> scene = shownScene();
    return scene && scene->selection().size() == 1 && scene->selection().front() == tooth && transformFrame();
}

// Clicks with the selection tool on two teeth by turns, as a person does: from the press to the swap of
// the first frame that shows the clicked tooth selected with its frame (the time column), the frames the
// window swapped until then and the process's CPU time the click took until then (frames, cpu_ms).
void BM_DesignPageClickSelects(benchmark::State &state)
{
    const std::shared_ptr<Stroke> teeth[2] = { design->teeth[9], design->teeth[5] };
    if (!selectTooth(teeth[1])) {
        state.SkipWithError("the click selected no tooth");
        return;
    }
    int turn = 0;
    double frames = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const std::shared_ptr<Stroke> &tooth = teeth[turn++ % 2];
        const QPoint at = windowPointOfScene(tooth->bounds().center);
        // The page at rest before the click.
        runEventsFor(300);
        bool shown = false;
        int swapped = 0;
        double seconds = 0;
        double cpu = 0;
        QElapsedTimer timer;
        const QMetaObject::Connection watching = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            ++swapped;
            if (!shown && selects(tooth)) {
                shown = true;
                seconds = double(timer.nsecsElapsed()) / 1e9;
                cpu = processCpuMilliseconds();
            }
        });
        const double cpuBefore = processCpuMilliseconds();
        timer.start();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        const bool came = waitUntil([&] { return shown; }, 20000);
        QObject::disconnect(watching);
        if (!came) {
            state.SkipWithError("the click did not show the tooth selected");
            break;
        }
        state.SetIterationTime(seconds);
        frames += swapped;
        cpuMs += cpu - cpuBefore;
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["frames"] = frames / iterations;
    state.counters["cpu_ms"] = cpuMs / iterations;
}

// A turn of the mouse wheel over the view's middle; positive turns away from the user.
void wheelOverView(int angle)
{
    VelloxItem *item = view();
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &event);
}

bool cameraRests()
{
    return view()->curZoomActual() == view()->zoomValue();
}

void BM_DesignPageZoomStep(benchmark::State &state)
{
    if (!waitUntil(cameraRests)) {
        state.SkipWithError("the view's camera never came to rest");
        return;
    }
    int step = 0;
    int frames = 0;
    double cpuMs = 0;
    double settleSeconds = 0;
    const QMetaObject::Connection counting
        = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    for (auto _ : state) {
        const float before = view()->zoomValue();
        const double cpuBefore = processCpuMilliseconds();
        QElapsedTimer timer;
        timer.start();
        wheelOverView(step++ % 2 == 0 ? 120 : -120);
        if (!waitUntil([&] { return view()->zoomValue() != before && cameraRests(); })) {
            state.SkipWithError("one wheel step did not settle within a minute");
            break;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        cpuMs += processCpuMilliseconds() - cpuBefore;
        settleSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    QObject::disconnect(counting);
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["settle_ms"] = settleSeconds * 1e3 / iterations;
    state.counters["frames"] = double(frames) / iterations;
    state.counters["cpu_ms"] = cpuMs / iterations;
}

// The face set-up page as the set-up above met it, once a process: the time column is the first frame.
void BM_FaceSetupAppears(benchmark::State &state)
{
    if (setupFirstFrameMs < 0 || setupSceneShownMs < 0) {
        state.SkipWithError("the set-up did not see the face set-up page show something");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(setupFirstFrameMs / 1e3);
    state.counters["first_frame_ms"] = setupFirstFrameMs;
    state.counters["scene_shown_ms"] = setupSceneShownMs;
}

} // namespace

BENCHMARK(BM_FaceSetupAppears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DesignPageMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DesignPageIdle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DesignPageEngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// Before the tooth drag, which leaves the selection tool chosen. One run of a fixed length: it ends where it
// began.
BENCHMARK(BM_DesignPageDragFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(1);
// One run of a fixed length: every run leaves the fill moved.
BENCHMARK(BM_DesignPageDragTooth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40)->Repetitions(1);
// After the drags: a tooth selected, nothing else changing; then the wheel over the view.
BENCHMARK(BM_DesignPageSelectedIdle)
    ->ArgName("outline")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_DesignPageClickSelects)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(BM_DesignPageZoomStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_DesignPageAppears)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char **argv)
{
    // As main() sets up the allocator.
    LibVellox::mapLargeBlocksSeparately();
    LibVellox::registerEngineParts();
    // As main() prepares Qt, in a home folder of this run's own (the settings, the back-end's data and the
    // caches below it).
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

    QTemporaryDir photoFolder;
    SimulationDesign simulationDesign;
    design = &simulationDesign;
    DistortionStroke::setProcessorClock(&steppingClock);
    const bool ready = photoFolder.isValid() && setUp(photoFolder);
    if (ready) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    DistortionStroke::setProcessorClock(nullptr);
    design = nullptr;
    delete program;
    LMShutdownState::flag().store(false);
    return ready ? 0 : 1;
}
