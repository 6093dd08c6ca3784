/*
 * Checks that the scale calibration tool shows a caliper in the active content layer's measures
 * layer while it is active and takes it away on deactivation. Points, scale factor and key are set
 * on the tool beforehand and turn up on the caliper, whose kind follows from the mode.
 * Deactivation switches the tool to measuring, so the next activation brings a measuring caliper
 * unless the mode is set again. Start and end points can be asked of the tool with or without a
 * caliper on show.
 */
#include "ToolTestFixture.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "measure/ScaleCaliper.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/Scene.h"
#include "tools/ScaleCalibrationTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace LibVellox;

// The manager's own measure tool on a real scene, with calibration points and a key set as the design
// screen sets them.
class ScaleCalibrationToolTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        tool = std::dynamic_pointer_cast<ScaleCalibrationTool>(tools->toolAt(ToolManager::MeasureToolIndex));
        ASSERT_TRUE(tool);
        tool->setCalibrationPoints(calibrationStart, calibrationEnd);
        tool->setCalibrationScale(0.25);
        tool->setCaliperKey(9);
    }

    // A failed ASSERT in these helpers ends only the helper; the calling test goes on.
    void activate() { ASSERT_TRUE(tools->setActiveTool(ToolManager::MeasureToolIndex)); }
    void deactivate() { ASSERT_TRUE(tools->clearActiveTool()); }

    // The calipers in the active content layer's measures layer.
    std::vector<std::shared_ptr<ScaleCaliper>> calipersShown() const
    {
        std::vector<std::shared_ptr<ScaleCaliper>> calipers;
        // Other children of the layer are passed over, so the tests count calipers and not
        // everything the layer holds.
        for (const auto &child : scene->activeContentLayer()->measuresLayer()->children()) {
            if (auto caliper = std::dynamic_pointer_cast<ScaleCaliper>(child))
                calipers.push_back(caliper);
        }
        return calipers;
    }

    const Vector2 calibrationStart { 10.0f, 20.0f };
    const Vector2 calibrationEnd { 60.0f, 20.0f };
    std::shared_ptr<ScaleCalibrationTool> tool;
};

TEST_F(ScaleCalibrationToolTest, IsTheMeasureToolOfTheManager)
{
    EXPECT_EQ(tool->type(), AbstractTool::calibrationType);
    EXPECT_EQ(tool->name(), QStringLiteral("Measure"));
    EXPECT_EQ(tool->iconName(), QStringLiteral("Measure"));
    EXPECT_EQ(tool->mode(), ScaleCalibrationTool::calibrationMode);
    EXPECT_FALSE(tool->caliper());
}

TEST_F(ScaleCalibrationToolTest, ActivationShowsACaliperOfTheModeAndDeactivationLeavesMeasuring)
{
    struct Case
    {
        int mode;
        int kind;
    };
    // Mode 2 is expected to give a calibration caliper just as mode 0 does; of these three, only
    // mode 1 measures.
    for (const Case &c : { Case { 0, ScaleCaliper::calibrationKind }, Case { 1, ScaleCaliper::measuringKind },
             Case { 2, ScaleCaliper::calibrationKind } }) {
        SCOPED_TRACE(c.mode);
        // Needed in every round, because the deactivation at the end of the previous one left the
        // tool measuring.
        tool->setMode(c.mode);
        // Stored only: nothing is shown while the tool is inactive.
        EXPECT_TRUE(calipersShown().empty());
        activate();
        const auto shown = calipersShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front(), tool->caliper());
        // The caliper is the last child, so it was added after whatever the layer already held.
        EXPECT_EQ(shown.front(), scene->activeContentLayer()->measuresLayer()->children().back());
        EXPECT_EQ(shown.front()->kind(), c.kind);
        EXPECT_EQ(shown.front()->key(), 9);
        EXPECT_DOUBLE_EQ(shown.front()->scaleFactor(), 0.25);
        deactivate();
        EXPECT_TRUE(calipersShown().empty());
        EXPECT_FALSE(tool->caliper());
        EXPECT_EQ(tool->mode(), ScaleCalibrationTool::measuringMode);
    }
}

TEST_F(ScaleCalibrationToolTest, ModeChangesWhileActiveReplaceTheCaliper)
{
    tool->setMode(ScaleCalibrationTool::calibrationMode);
    activate();
    const auto calibration = tool->caliper();
    // Setting the mode it already has must keep the same caliper object, not build an equal one.
    tool->setMode(ScaleCalibrationTool::calibrationMode);
    EXPECT_EQ(tool->caliper(), calibration);

    tool->setMode(ScaleCalibrationTool::measuringMode);
    const auto shown = calipersShown();
    ASSERT_EQ(shown.size(), 1u);
    // The local pointer keeps the old caliper alive, so the new one cannot have the same address
    // and the old one can still be asked for its parent.
    EXPECT_NE(shown.front(), calibration);
    EXPECT_EQ(shown.front()->kind(), ScaleCaliper::measuringKind);
    EXPECT_FALSE(calibration->parentElement());
}

// New calibration points move a calibration caliper on show; a measuring caliper stays where it is.
TEST_F(ScaleCalibrationToolTest, NewCalibrationPointsMoveOnlyACalibrationCaliper)
{
    const Vector2 start(-12, 4);
    const Vector2 end(30, 4);
    activate();
    // No mode was set here: calibration is what a fresh tool starts with.
    ASSERT_EQ(tool->mode(), ScaleCalibrationTool::calibrationMode);
    const auto calibration = tool->caliper();
    tool->setCalibrationPoints(start, end);
    EXPECT_EQ(tool->caliper(), calibration);
    EXPECT_EQ(tool->caliperStartPoint(), start);
    EXPECT_EQ(tool->caliperEndPoint(), end);

    tool->setMode(ScaleCalibrationTool::measuringMode);
    tool->caliper()->startHandle()->setPosition(Vector2(15, 35));
    tool->caliper()->endHandle()->setPosition(Vector2(45, 35));
    // Moving the handles from code is followed by emitting the signal by hand with the same two
    // points, so the tool is told about the move as its listeners would be.
    emit tool->caliper()->handlesMoved(QPointF(15, 35), QPointF(45, 35));
    // These differ from the caliper's present points, so a caliper that followed them would be
    // noticed below.
    tool->setCalibrationPoints(calibrationStart, calibrationEnd);
    EXPECT_EQ(tool->caliperStartPoint(), Vector2(15, 35));
    EXPECT_EQ(tool->caliperEndPoint(), Vector2(45, 35));
}

// A measuring caliper comes back where the user last moved it; before any move, or when its start was
// left at the origin, it starts on the calibration points. Moves in calibration mode are not kept.
TEST_F(ScaleCalibrationToolTest, CaliperReturnsWhereItWasLastMeasuring)
{
    struct Case
    {
        const char *name;
        int mode;
        std::optional<Vector2> moveStartTo;
        Vector2 start;
        Vector2 end;
    };
    // The last two columns are the points expected after deactivation and on the next caliper. In
    // the third case only the start handle moves, so the start becomes (15, 35) while the end
    // stays at (60, 20). In the fourth a start of (0, 0) counts as nothing remembered, and both
    // points fall back to the calibration points.
    const Case cases[] = {
        { "calibrating", 0, std::nullopt, calibrationStart, calibrationEnd },
        { "measuring before any move", 1, std::nullopt, calibrationStart, calibrationEnd },
        { "measuring after a move", 1, Vector2(15, 35), Vector2(15, 35), calibrationEnd },
        { "measuring, start left at the origin", 1, Vector2(0, 0), calibrationStart, calibrationEnd },
        { "calibrating after a move", 0, Vector2(15, 35), calibrationStart, calibrationEnd },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager brings a new tool, so points remembered in one case cannot leak into the
        // next.
        tools = std::make_unique<TestToolManager>(context);
        tool = std::dynamic_pointer_cast<ScaleCalibrationTool>(tools->toolAt(ToolManager::MeasureToolIndex));
        tool->setCalibrationPoints(calibrationStart, calibrationEnd);
        tool->setMode(c.mode);
        activate();
        // The first caliper lies on the calibration points in either mode, as nothing has been
        // remembered yet.
        EXPECT_EQ(tool->caliperStartPoint(), calibrationStart);
        EXPECT_EQ(tool->caliperEndPoint(), calibrationEnd);
        if (c.moveStartTo)
            tool->caliper()->startHandle()->setPosition(*c.moveStartTo);
        // Checked after the handle was moved: in calibration mode the move must leave the
        // remembered start untouched.
        if (c.mode == ScaleCalibrationTool::calibrationMode) {
            EXPECT_EQ(tool->measureStart(), Vector2(0, 0));
        }
        deactivate();
        // Without a caliper the tool answers the points the next one takes.
        EXPECT_EQ(tool->caliperStartPoint(), c.start);
        EXPECT_EQ(tool->caliperEndPoint(), c.end);
        activate();
        // Measuring even in the cases that began with calibration, because deactivation changed
        // the mode.
        EXPECT_EQ(tool->caliper()->kind(), ScaleCaliper::measuringKind);
        EXPECT_EQ(tool->caliperStartPoint(), c.start);
        EXPECT_EQ(tool->caliperEndPoint(), c.end);
        deactivate();
    }
}

TEST_F(ScaleCalibrationToolTest, PointerInputOnEmptyCanvasChangesNothing)
{
    tool->setMode(ScaleCalibrationTool::measuringMode);
    activate();
    // A copy of the child list, so later changes to the layer would show up in the comparison.
    const auto childrenBefore = scene->activeContentLayer()->children();
    const Vector2 start = tool->caliperStartPoint();
    // A frame lays the caliper out: its button goes beside the segment.
    scene->Update(context.get(), panel);
    // Well away from the segment, which runs from (10, 20) to (60, 20), so neither a handle nor
    // the button is hit.
    const Vector2 empty(-40, -40);
    send(mouse(InputKind::Press, empty));
    send(mouse(InputKind::Move, empty + Vector2(5, 5)));
    send(mouse(InputKind::Release, empty + Vector2(5, 5)));
    send(touch({ touchPoint(2, InputKind::Press, empty) }));
    send(touch({ touchPoint(2, InputKind::Release, empty) }));
    EXPECT_EQ(scene->activeContentLayer()->children(), childrenBefore);
    EXPECT_EQ(tool->caliperStartPoint(), start);
    // Pointer input that hits nothing must not leave an undo step either.
    EXPECT_EQ(scene->undoStack()->count(), 0);
}
