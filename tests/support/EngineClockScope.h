#pragma once

#include "scene/SceneView.h"

// The engine's clock (the one the camera's easing and the selection outline run on) replaced by one the
// test moves on, for the scope's life.
class EngineClockScope
{
public:
    EngineClockScope()
    {
        seconds() = 100.0;
        LibVellox::SceneView::setClock(&read);
    }
    ~EngineClockScope() { LibVellox::SceneView::setClock(nullptr); }
    EngineClockScope(const EngineClockScope &) = delete;
    EngineClockScope &operator=(const EngineClockScope &) = delete;

    void advance(double by) { seconds() += by; }
    // One nominal tick of the view.
    void tick() { advance(LibVellox::SceneView::nominalTick); }
    double reading() const { return seconds(); }

private:
    static double &seconds()
    {
        static double value = 0.0;
        return value;
    }
    static double read() { return seconds(); }
};
