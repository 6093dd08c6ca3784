#pragma once

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchPoint.h"
#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tools/ToolManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

inline void PrintTo(const Vector2 &v, std::ostream *os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}

inline ::testing::AssertionResult near(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-4f)
{
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not near (" << expected.x
                                         << ", " << expected.y << ")";
}

// One view as the Qt Quick host has it: a draw context whose first panel shows a scene with one content
// layer, and the view's tool manager. The camera sits at the scene origin with pixel scale 1, so a view
// point p lies at the scene point p x zoom.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_shared<LibVellox::DrawContext>(1);
        panel = context->renderPanel();
        scene = std::make_shared<LibVellox::Scene>();
        scene->addContentLayer();
        panel->scene = LibVellox::SynchronizingScene(scene);
        tools = std::make_unique<LibVellox::ToolManager>(context);
    }

    void TearDown() override
    {
        // The loupe flag is process-wide.
        tools->hideMagnifier();
    }

    void setZoom(float zoom)
    {
        panel->view.zoom = zoom;
        panel->view.targetZoom = zoom;
    }

    // The view point over a scene point.
    Vector2 viewOf(const Vector2 &scenePoint) const { return scenePoint * (1.0f / panel->view.zoom); }

    std::shared_ptr<LibVellox::MouseInputEvent> mouse(int kind, const Vector2 &scenePoint) const
    {
        LibVellox::MouseInputData data;
        data.kind = kind;
        data.button = 1;
        data.position = viewOf(scenePoint);
        data.drawContext = context;
        return std::make_shared<LibVellox::MouseInputEvent>(data);
    }

    LibVellox::TouchPoint touch(int id, int kind, const Vector2 &scenePoint) const
    {
        LibVellox::TouchPoint point;
        point.id = id;
        point.kind = kind;
        point.position = viewOf(scenePoint);
        point.drawContext = context;
        return point;
    }

    std::shared_ptr<LibVellox::PinchGestureEvent> pinch(int gestureState, const Vector2 &scenePoint) const
    {
        auto event = std::make_shared<LibVellox::PinchGestureEvent>(context);
        event->setGestureState(gestureState);
        event->setPosition(viewOf(scenePoint));
        return event;
    }

    std::shared_ptr<LibVellox::GestureEvent> gesture(
        int gestureState, int gestureType = LibVellox::GestureEvent::TapAndHold) const
    {
        auto event = std::make_shared<LibVellox::GestureEvent>(gestureType, context);
        event->setGestureState(gestureState);
        return event;
    }

    // The loupes in the scene's active content layer.
    std::vector<std::shared_ptr<LibVellox::SceneElement>> loupes() const
    {
        return scene->activeContentLayer()->childrenOfType(LibVellox::ElementType::MagnifierLoupe);
    }

    std::shared_ptr<LibVellox::MagnifierLoupe> loupe() const
    {
        const auto found = loupes();
        return found.empty() ? nullptr : std::dynamic_pointer_cast<LibVellox::MagnifierLoupe>(found.front());
    }

    std::shared_ptr<LibVellox::DrawContext> context;
    std::shared_ptr<LibVellox::RenderPanel> panel;
    std::shared_ptr<LibVellox::Scene> scene;
    std::unique_ptr<LibVellox::ToolManager> tools;
};
