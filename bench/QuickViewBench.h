#pragma once

// The engine's Qt Quick view as the program shows it, for the benchmarks that time whole frames: a
// 960 x 540 VelloxItem (a 1920 x 1080 buffer at content scale 2) filling a window on OpenGL with Qt
// Quick's basic render loop, swapping without vertical sync. Run under an X server (xvfb-run); the
// window must be made before the benchmarks run.

#include "quick/RenderTask.h"
#include "quick/VelloxEngine.h"
#include "quick/VelloxItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>

// CPU time of the whole process, every thread, in milliseconds. llvmpipe draws on threads of this
// process, so the CPU time of a frame counts the drawing too, and it varies far less with the load of
// other processes than the wall time does (the X server's share of a swap is not counted).
inline double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop for that long, sleeping while nothing happens. (A loop of timed processEvents calls
// spins: it returns at once when no event waits, and the spinning thread takes a core from the drawing
// threads and counts into the process's CPU time.)
inline void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processes events until the condition holds, sleeping between events and looking at the condition at
// least every 10 ms; false after the timeout.
template<typename Condition> bool waitUntil(Condition &&condition, int timeoutMs = 60000)
{
    QTimer wake;
    wake.start(10);
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The frame rate of a benchmark whose every iteration is one frame, and the process's CPU time a frame
// since cpuStart.
inline void setFrameCounters(benchmark::State &state, double cpuStart)
{
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["process_cpu_ms"] = (processCpuMilliseconds() - cpuStart) / iterations;
}

// Runs one frame an iteration until the benchmark has its time, then sets the frame counters. frame()
// moves what the iteration moves and draws: false when no frame came, which ends the benchmark with an
// error.
template <typename Frame>
void timeFrames(benchmark::State &state, Frame &&frame)
{
    const double cpuStart = processCpuMilliseconds();
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("the window stopped swapping frames");
            break;
        }
    }
    setFrameCounters(state, cpuStart);
}

// The offset of a to-and-fro drag at its step: 1, 2, ..., 20, 19, ..., 0 units and again.
inline int toAndFroOffset(int step)
{
    const int phase = step % 40;
    return phase <= 20 ? phase : 40 - phase;
}

// Where the wall time of one Qt Quick frame goes, from the frame request to the swap, in the order of
// the basic render loop: waiting for Qt's update request, polishing and synchronising (the item's paint
// node update), the engine's pass in the node's preprocess, and Qt Quick's own drawing of the scene
// graph (the window's clear, the view's textured quad) with the swap. The engine's pass is finished on
// the GPU before its phase ends (glFinish): llvmpipe would otherwise draw it while Qt Quick waits for
// the view's texture.
struct FramePhases
{
    enum Phase { Wait, Synchronise, EnginePass, Composite, phaseCount };
    static constexpr std::array<const char *, phaseCount> names { "wait_ms", "sync_ms", "engine_ms", "composite_ms" };

    bool active = false;
    QElapsedTimer clock;
    qint64 requested = -1;
    qint64 synchronising = -1;
    qint64 rendering = -1;
    qint64 recording = -1;
    std::array<double, phaseCount> totals {};
    int frames = 0;

    void frameRequested()
    {
        if (!clock.isValid())
            clock.start();
        requested = clock.nsecsElapsed();
        synchronising = rendering = recording = -1;
    }
    // Adds the finished frame to the totals when every phase was seen.
    void swapped()
    {
        const qint64 swapped = clock.nsecsElapsed();
        if (requested < 0 || synchronising < 0 || rendering < 0 || recording < 0)
            return;
        const std::array<qint64, phaseCount + 1> stamps { requested, synchronising, rendering, recording, swapped };
        for (std::size_t i = 0; i < phaseCount; ++i)
            totals[i] += double(stamps[i + 1] - stamps[i]) / 1e6;
        ++frames;
        requested = -1;
    }
    void reset()
    {
        totals.fill(0.0);
        frames = 0;
        requested = -1;
    }
    void setCounters(benchmark::State &state) const
    {
        for (std::size_t i = 0; i < phaseCount; ++i)
            state.counters[names[i]] = frames > 0 ? totals[i] / double(frames) : 0.0;
    }
};

struct QuickViewBench
{
    static constexpr int itemWidth = 960;
    static constexpr int itemHeight = 540;

    // Before the application object: the render loop, the graphics API and the surface format.
    static void configureProcess()
    {
        qputenv("QSG_RENDER_LOOP", "basic");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        QSurfaceFormat format;
        format.setVersion(4, 1);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setSwapInterval(0);
        QSurfaceFormat::setDefaultFormat(format);
    }

    // Shows the window and waits for the view's first frame; false without OpenGL.
    bool start()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(itemWidth, itemHeight);
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, &engine, &VelloxEngine::initialize, Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
            [this] {
                if (phases.active && phases.synchronising < 0)
                    phases.synchronising = phases.clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::beforeRendering, window.get(),
            [this] {
                if (phases.active)
                    phases.rendering = phases.clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        // After the node's preprocess pass, before Qt Quick records its own drawing.
        QObject::connect(
            window.get(), &QQuickWindow::beforeRenderPassRecording, window.get(),
            [this] {
                if (!phases.active)
                    return;
                if (QOpenGLContext *context = QOpenGLContext::currentContext())
                    context->functions()->glFinish();
                phases.recording = phases.clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, [this] {
            if (phases.active)
                phases.swapped();
            frameSwapped = true;
            if (taskFrameSeconds < 0 && taskClock.isValid())
                taskFrameSeconds = double(taskClock.nsecsElapsed()) / 1e9;
        });
        item = std::make_unique<VelloxItem>(window->contentItem());
        QObject::connect(item.get(), &VelloxItem::renderTaskDone, [this](const RenderTask &task) {
            finishedTask = task;
            taskFinished = true;
        });
        item->setSize(QSizeF(itemWidth, itemHeight));
        item->setVelloxEngine(&engine);
        window->show();

        waitUntil([this] { return item->isInitialized(); });
        return item->isInitialized() && window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    }

    // Asks the view for a frame and processes events until the window has swapped one; false after a
    // minute.
    bool nextFrame()
    {
        frameSwapped = false;
        if (phases.active)
            phases.frameRequested();
        item->requestVelloxFrame();
        return waitForSwap();
    }

    // Processes events until the window swaps its next frame, whoever asked for it; false after a minute.
    bool waitForSwap()
    {
        frameSwapped = false;
        return waitUntil([this] { return frameSwapped; });
    }

    // Queues the task and processes events until the view reports it done; false when it failed or
    // never came. taskFrameSeconds then holds the time from the queueing to the swap of the frame that
    // ran the task: how long the GUI thread was held by it.
    bool runTask(const RenderTask &task)
    {
        taskFinished = false;
        taskFrameSeconds = -1.0;
        taskClock.start();
        item->queueRenderTask(task);
        waitUntil([this] { return taskFinished; });
        taskClock.invalidate();
        return taskFinished && finishedTask.succeeded();
    }

    // The window's GL context made current on this thread, for work outside a frame; false without one.
    bool makeContextCurrent()
    {
        auto *context = static_cast<QOpenGLContext *>(
            window->rendererInterface()->getResource(window.get(), QSGRendererInterface::OpenGLContextResource));
        return context && context->makeCurrent(window.get());
    }

    VelloxEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<VelloxItem> item;
    bool frameSwapped = false;
    bool taskFinished = false;
    RenderTask finishedTask;
    QElapsedTimer taskClock;
    double taskFrameSeconds = -1.0;
    FramePhases phases;
};
