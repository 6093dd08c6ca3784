#include "FasterEngineClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>
#include <utility>

namespace {

using LibVellox::SceneView;

// Reads the engine's clock as the steady clock passes `ms` milliseconds; returns how far each went, in
// seconds.
std::pair<double, double> advanceOver(int ms)
{
    QElapsedTimer steady;
    steady.start();
    const double from = SceneView::now();
    while (steady.nsecsElapsed() < qint64(ms) * 1000000) {
    }
    const double engine = SceneView::now() - from;
    return { engine, double(steady.nsecsElapsed()) / 1e9 };
}

// A jump of the clock at either end of the scope would end an ease in one step (forward) or hold it
// still (back), and the wrong pace would draw as many frames as before.
TEST(FasterEngineClockTest, RunsAtItsRateInsideTheScopeAndOnFromThereWithoutAJump)
{
    const double rates[] = { 2.0, 4.0, 10.0 };
    for (const double rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        const double beforeScope = SceneView::now();
        double lastInside = 0.0;
        {
            const FasterEngineClock faster(rate);
            const double atStart = SceneView::now();
            EXPECT_GE(atStart, beforeScope);
            EXPECT_LT(atStart - beforeScope, 0.005) << "the clock jumped on at the scope's start";
            const auto [engine, steady] = advanceOver(40);
            EXPECT_GT(engine, steady * rate * 0.9);
            EXPECT_LT(engine, steady * rate * 1.1);
            lastInside = SceneView::now();
        }
        const double afterScope = SceneView::now();
        EXPECT_GE(afterScope, lastInside) << "the clock went back at the scope's end";
        EXPECT_LT(afterScope - lastInside, 0.005) << "the clock jumped on at the scope's end";
        const auto [engine, steady] = advanceOver(40);
        EXPECT_GT(engine, steady * 0.9) << "after the scope, the steady clock's pace";
        EXPECT_LT(engine, steady * 1.1) << "after the scope, the steady clock's pace";
    }
}

} // namespace
