#include "FasterEngineClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using LibVellox::SceneView;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How far the engine's clock went between two readings, and the least and the most steady time that can
// have passed between them (each reading is bracketed by steady ones, so a thread put aside between the
// readings widens the bounds rather than failing the check).
struct Span
{
    double engine;
    double leastSteady;
    double mostSteady;
};

// The engine clock read, then `between` run, then read again.
template<typename Between>
Span spanOver(Between between)
{
    const double before = steadySeconds();
    const double from = SceneView::now();
    const double afterFrom = steadySeconds();
    between();
    const double beforeTo = steadySeconds();
    const double to = SceneView::now();
    const double after = steadySeconds();
    return { to - from, beforeTo - afterFrom, after - before };
}

void spinFor(double seconds)
{
    const double until = steadySeconds() + seconds;
    while (steadySeconds() < until) {
    }
}

// A jump of the clock at either end of the scope would end an ease in one step (forward) or hold it
// still (back), and the wrong pace would draw as many frames as before.
TEST(FasterEngineClockTest, RunsAtItsRateInsideTheScopeAndOnFromThereWithoutAJump)
{
    constexpr double slack = 1e-6; // rounding of the readings, in seconds
    const double rates[] = { 2.0, 4.0, 10.0 };
    for (const double rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        std::optional<FasterEngineClock> faster;
        const Span start = spanOver([&] { faster.emplace(rate); });
        EXPECT_GE(start.engine, -slack) << "the clock went back at the scope's start";
        EXPECT_LE(start.engine, rate * start.mostSteady + slack) << "the clock jumped on at the scope's start";

        const Span inside = spanOver([] { spinFor(0.03); });
        EXPECT_GE(inside.engine, rate * inside.leastSteady - slack);
        EXPECT_LE(inside.engine, rate * inside.mostSteady + slack);

        const Span end = spanOver([&] { faster.reset(); });
        EXPECT_GE(end.engine, -slack) << "the clock went back at the scope's end";
        EXPECT_LE(end.engine, rate * end.mostSteady + slack) << "the clock jumped on at the scope's end";

        const Span after = spanOver([] { spinFor(0.03); });
        EXPECT_GE(after.engine, after.leastSteady - slack) << "after the scope, the steady clock's pace";
        EXPECT_LE(after.engine, after.mostSteady + slack) << "after the scope, the steady clock's pace";
    }
}

} // namespace
