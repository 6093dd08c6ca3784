/*
 * Builds the view from the inside out, context, scene, panel and then the manager, which needs the
 * finished context. Input helpers map scene points through the panel's view at the moment of the
 * call, so an event made before the view changes keeps its old pixels. The events then go through
 * send(), which refreshes the scene's transforms before the manager sees them.
 */
#include "ToolTestFixture.h"

#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

using namespace LibVellox;

void ToolTest::SetUp()
{
    RenderTest::SetUp();
    // A fatal failure or a skip in the base only returns from the base's own function, so it has
    // to be asked for here. The members then stay null, and since teardown still runs, it tests
    // the manager before using it.
    if (HasFatalFailure() || IsSkipped())
        return;
    context = std::make_shared<DrawContext>(1);
    scene = makeScene();
    panel = makePanel(scene, 64, 64);
    context->addRenderPanel(panel);
    tools = std::make_unique<TestToolManager>(context);
}

void ToolTest::TearDown()
{
    // The loupe flag is process-wide.
    if (tools)
        tools->hideMagnifier();
    // The manager goes before the base class takes its own setup down.
    tools.reset();
    RenderTest::TearDown();
}

Vector2 ToolTest::viewPoint(const Vector2 &scenePoint) const
{
    return panel->view.sceneToView(scenePoint);
}

std::shared_ptr<MouseInputEvent> ToolTest::mouse(int kind, const Vector2 &scenePoint, int button) const
{
    MouseInputData data;
    data.position = viewPoint(scenePoint);
    data.kind = kind;
    data.button = button;
    data.drawContext = context;
    return std::make_shared<MouseInputEvent>(data);
}

TouchPoint ToolTest::touchPoint(int id, int kind, const Vector2 &scenePoint) const
{
    TouchPoint point;
    point.id = id;
    point.position = viewPoint(scenePoint);
    point.kind = kind;
    point.drawContext = context;
    return point;
}

std::shared_ptr<TouchInputEvent> ToolTest::touch(std::initializer_list<TouchPoint> points) const
{
    return std::make_shared<TouchInputEvent>(TouchInputEvent::PointList(points));
}

std::shared_ptr<GestureEvent> ToolTest::gesture(int gestureType, int gestureState, const Vector2 &scenePoint) const
{
    auto event = std::make_shared<GestureEvent>(gestureType, context);
    event->setGestureState(gestureState);
    event->setPosition(viewPoint(scenePoint));
    return event;
}

std::shared_ptr<PinchGestureEvent> ToolTest::pinch(int gestureState, const Vector2 &scenePoint) const
{
    auto event = std::make_shared<PinchGestureEvent>(context);
    event->setGestureState(gestureState);
    event->setPosition(viewPoint(scenePoint));
    return event;
}

bool ToolTest::send(const std::shared_ptr<EngineEvent> &event)
{
    scene->updateTransforms();
    return tools->processEvent(event);
}

std::shared_ptr<RecordingTool> ToolTest::installRecordingTool(int index, const std::string &label)
{
    // The tool takes its name from the slot index, so name and slot always agree.
    auto tool = std::make_shared<RecordingTool>(TestToolManager::toolName(index), context, log, label);
    tools->installTool(index, tool);
    return tool;
}
