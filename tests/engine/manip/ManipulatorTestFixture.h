#pragma once

#include "ToolTestFixture.h"

#include "strokes/Stroke.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace LibVellox {
class ControlPointVersioned;
class UndoStack;
} // namespace LibVellox

// The tool fixture at zoom 1 and content scale 2, with helpers that drag a manipulator's handles
// through the handles' own mouse input and compare point lists.
class ManipulatorTest : public ToolTest
{
protected:
    void SetUp() override;

    // Presses the handle where it is, moves the pointer by each step in turn and releases it.
    void drag(const std::shared_ptr<LibVellox::ControlPointVersioned> &handle, std::initializer_list<Vector2> steps);
    // Presses the handle and moves the pointer by each step, leaving the press held; the pointer's
    // last scene point.
    Vector2 dragWithoutRelease(
        const std::shared_ptr<LibVellox::ControlPointVersioned> &handle, std::initializer_list<Vector2> steps);

    LibVellox::UndoStack &stack();

    static std::vector<Vector2> pointsOf(const LibVellox::Stroke &stroke);
    // The path's points mapped to the scene.
    static std::vector<Vector2> scenePointsOf(const LibVellox::Stroke &stroke);
    static void expectPoints(const std::vector<Vector2> &actual, const std::vector<Vector2> &expected);
};
