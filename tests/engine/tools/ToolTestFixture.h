#pragma once

#include "RecordingTool.h"
#include "RenderTestFixture.h"

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchInputEvent.h"

#include <initializer_list>
#include <memory>

// One engine view with the engine started: a draw context whose first panel shows a scene with one
// content layer, and the view's tool manager. The helpers make input records at scene points, in view
// pixels as the host makes them, and hand them to the manager the way a frame does.
class ToolTest : public RenderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The view point over a scene point.
    Vector2 viewPoint(const Vector2 &scenePoint) const;

    std::shared_ptr<LibVellox::MouseInputEvent> mouse(int kind, const Vector2 &scenePoint, int button = 1) const;
    LibVellox::TouchPoint touchPoint(int id, int kind, const Vector2 &scenePoint) const;
    std::shared_ptr<LibVellox::TouchInputEvent> touch(std::initializer_list<LibVellox::TouchPoint> points) const;
    std::shared_ptr<LibVellox::GestureEvent> gesture(
        int gestureType, int gestureState, const Vector2 &scenePoint) const;
    std::shared_ptr<LibVellox::PinchGestureEvent> pinch(int gestureState, const Vector2 &scenePoint) const;

    // Processes one record as a frame does: after the last frame's update of the scene.
    bool send(const std::shared_ptr<LibVellox::EngineEvent> &event);

    // A recording tool in a slot of the manager.
    std::shared_ptr<RecordingTool> installRecordingTool(int index, const std::string &label);

    CallLog log;
    std::shared_ptr<LibVellox::DrawContext> context;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Scene> scene;
    std::unique_ptr<TestToolManager> tools;
};
