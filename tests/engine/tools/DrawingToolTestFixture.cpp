/*
 * Supplies the shared ground for the drawing tool tests: a prepared scene with the tool under test
 * active, short mouse gestures, and ways to read back strokes, manipulator and history. The
 * gesture helpers build records and send them through the manager, so the tool sees them as it
 * would see real input; accept() alone talks to its button directly. Activation comes last in
 * SetUp because it needs the scene, the layers and the handle image in place.
 */
#include "DrawingToolTestFixture.h"

#include "gpu/TextureRegistry.h"
#include "input/EngineEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Stroke.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

using namespace LibVellox;

namespace {
// The registry group of the default point handle image.
constexpr int curveHandleImage = 100;
} // namespace

void DrawingToolTest::SetUp()
{
    ToolTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
        return;
    panel->viewBounds = { 0, 0, 400, 400 };
    context->brushRadius = 2.0f;
    TextureRegistry::getInstance().registerTexture(solidTexture(Qt::blue, 6, 6), curveHandleImage, 0);
    content = scene->activeContentLayer();
    design = content->designLayers().front();
    // A tool that leaves for the selection slot therefore lands on the recorder.
    installRecordingTool(ToolManager::SelectToolIndex, "select");
    // The derived fixture chooses the slot. The virtual call reaches its override because SetUp
    // runs after construction.
    ASSERT_TRUE(tools->setActiveTool(toolIndex()));
}

void DrawingToolTest::TearDown()
{
    // The tear-down also runs after a setup that failed or was skipped, when there may be no
    // manager.
    if (tools)
        tools->clearActiveTool();
    ToolTest::TearDown();
}

void DrawingToolTest::press(const Vector2 &at, int button)
{
    send(mouse(InputKind::Press, at, button));
}

void DrawingToolTest::release(const Vector2 &at, int button)
{
    send(mouse(InputKind::Release, at, button));
}

void DrawingToolTest::moveTo(const Vector2 &at)
{
    send(mouse(InputKind::Move, at));
}

void DrawingToolTest::click(const Vector2 &at, int button)
{
    press(at, button);
    release(at, button);
}

void DrawingToolTest::clicks(std::initializer_list<Vector2> points)
{
    for (const Vector2 &point : points)
        click(point);
}

// Needs at least one point, since the first is read unconditionally. With exactly one, press and
// release fall on the same place.
void DrawingToolTest::drag(std::initializer_list<Vector2> points)
{
    press(*points.begin());
    for (auto it = std::next(points.begin()); it != points.end(); ++it)
        moveTo(*it);
    release(*std::prev(points.end()));
}

std::shared_ptr<StrokeEditManip> DrawingToolTest::manipulator() const
{
    const auto manipulators = content->childrenOfType(ElementType::StrokeEditManip);
    return manipulators.empty() ? nullptr : std::dynamic_pointer_cast<StrokeEditManip>(manipulators.front());
}

void DrawingToolTest::accept()
{
    const std::shared_ptr<StrokeEditManip> manip = manipulator();
    // A failure ends only this helper; the calling test carries on.
    ASSERT_TRUE(manip && manip->acceptButton());
    // Accepting can remove the manipulator from its layer, so the local pointers keep it and the
    // button alive until the release has been handled.
    const std::shared_ptr<ManipButton> button = manip->acceptButton();
    button->handleMouseInputEvent(mouse(InputKind::Press, button->position()), tools.get());
    button->handleMouseInputEvent(mouse(InputKind::Release, button->position()), tools.get());
}

std::vector<std::shared_ptr<Stroke>> DrawingToolTest::strokes() const
{
    std::vector<std::shared_ptr<Stroke>> found;
    for (const auto &child : design->children()) {
        if (auto stroke = std::dynamic_pointer_cast<Stroke>(child))
            found.push_back(stroke);
    }
    return found;
}

UndoStack &DrawingToolTest::stack()
{
    return *scene->undoStack();
}

void DrawingToolTest::restart()
{
    // The tool goes first because leaving it in the middle of an outline keeps the stroke and its
    // step; both are then cleared below.
    tools->clearActiveTool();
    // strokes() returns a list of its own, so removing children does not disturb the loop.
    for (const auto &stroke : strokes())
        design->removeChild(stroke);
    stack().clear();
    ASSERT_TRUE(tools->setActiveTool(toolIndex()));
}

void DrawingToolTest::expectHistoryClosed()
{
    for (int i = 0; i < stack().count(); ++i)
        EXPECT_FALSE(stack().command(i)->isOpen()) << "entry " << i;
    const int index = stack().index();
    // The mark is set here so that it must be lost by the push and return with the undo. With an
    // index of 1, the push gives 2 and the undo 1 again; an open macro would swallow the command.
    // Callers are left with a moved saved mark and an undone entry.
    stack().setClean();
    stack().push(std::make_shared<UndoCommand>(L"later"));
    EXPECT_EQ(stack().index(), index + 1);
    EXPECT_EQ(stack().undoText(), L"later");
    EXPECT_FALSE(stack().isClean());
    stack().undo();
    EXPECT_EQ(stack().index(), index);
    EXPECT_TRUE(stack().isClean());
}

std::vector<Vector2> DrawingToolTest::pointsOf(const Stroke &stroke)
{
    return { stroke.m_path.begin(), stroke.m_path.end() };
}

void DrawingToolTest::expectPoints(const std::vector<Vector2> &actual, const std::vector<Vector2> &expected)
{
    // Ends the comparison on unequal sizes, because the loop reads both lists by the same index.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3f);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3f);
    }
}
