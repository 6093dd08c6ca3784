/*
 * Drives manipulator handles with synthetic mouse events sent straight to each handle, and
 * compares the resulting points. A drag is a press at the handle's own position, one move event
 * per step and a release; the tools object from the base fixture goes along with each event.
 */
#include "ManipulatorTestFixture.h"

#include "input/EngineEvent.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "undo/UndoStack.h"

using namespace LibVellox;

void ManipulatorTest::SetUp()
{
    ToolTest::SetUp();
    // A fatal failure or skip in the base setup returns here normally, so without this check the
    // next lines could use a context or panel that was never made.
    if (HasFatalFailure() || IsSkipped())
        return;
    context->contentScaleFactor = 2.0f;
    panel->view.zoom = 1.0f;
}

Vector2 ManipulatorTest::dragWithoutRelease(
    const std::shared_ptr<ControlPointVersioned> &handle, std::initializer_list<Vector2> steps)
{
    Vector2 at = handle->position();
    EXPECT_TRUE(handle->handleMouseInputEvent(mouse(InputKind::Press, at), tools.get()));
    for (const Vector2 &step : steps) {
        // Steps add up on the pointer, not on the handle: from (10, 0), steps of 2, 2 and 1 along
        // x send moves to 12, 14 and 15.
        at = at + step;
        handle->handleMouseInputEvent(mouse(InputKind::Move, at), tools.get());
    }
    return at;
}

void ManipulatorTest::drag(const std::shared_ptr<ControlPointVersioned> &handle, std::initializer_list<Vector2> steps)
{
    const Vector2 at = dragWithoutRelease(handle, steps);
    handle->handleMouseInputEvent(mouse(InputKind::Release, at), tools.get());
}

UndoStack &ManipulatorTest::stack()
{
    return *scene->undoStack();
}

std::vector<Vector2> ManipulatorTest::pointsOf(const Stroke &stroke)
{
    return { stroke.m_path.begin(), stroke.m_path.end() };
}

std::vector<Vector2> ManipulatorTest::scenePointsOf(const Stroke &stroke)
{
    std::vector<Vector2> points;
    for (const Vector2 &point : stroke.m_path)
        points.push_back(stroke.mapToScene(point));
    return points;
}

void ManipulatorTest::expectPoints(const std::vector<Vector2> &actual, const std::vector<Vector2> &expected)
{
    // The fatal assertion leaves this helper before the loop can index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-4f);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-4f);
    }
}
