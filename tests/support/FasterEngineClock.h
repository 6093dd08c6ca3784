#pragma once

#include "scene/SceneView.h"

#include <chrono>
#include <mutex>

// While it lives, the engine's clock (the one the camera's eased moves and the selection outline's stripes
// go by) runs `rate` times as fast as the steady clock, on from its reading when the scope began; when the
// scope ends it goes on at the steady clock's pace from where it got to, never back. An ease goes by this
// clock, so one that a test waits out to its rest takes `rate` times fewer frames, along the same path to
// the same rest: a page test pays for every frame it draws.
class FasterEngineClock
{
public:
    explicit FasterEngineClock(double rate) { setRate(rate); }
    ~FasterEngineClock() { setRate(1.0); }
    FasterEngineClock(const FasterEngineClock &) = delete;
    FasterEngineClock &operator=(const FasterEngineClock &) = delete;

private:
    struct Pace
    {
        std::mutex mutex; // guards the rest: frames may read the clock on another thread
        double base = 0.0; // the reading at `since`
        double since = 0.0; // a steady reading
        double rate = 1.0;
    };
    static Pace &pace()
    {
        static Pace value;
        return value;
    }
    static double steadySeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    static double readingAt(const Pace &p, double steady) { return p.base + p.rate * (steady - p.since); }
    static double read()
    {
        Pace &p = pace();
        const std::lock_guard lock(p.mutex);
        return readingAt(p, steadySeconds());
    }
    static void setRate(double rate)
    {
        // On from the engine clock's reading, whichever clock that is (read outside the lock: it may be
        // this one).
        const double reading = LibVellox::SceneView::now();
        Pace &p = pace();
        {
            const std::lock_guard lock(p.mutex);
            p.base = reading;
            p.since = steadySeconds();
            p.rate = rate;
        }
        LibVellox::SceneView::setClock(&read);
    }
};
