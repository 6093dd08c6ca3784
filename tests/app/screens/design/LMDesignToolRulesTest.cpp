// The design editor's tool rules without a window: what choosing a tool does to the simulation and the
// calibration, which action the Delete key runs on each tool, which tool Escape drops, and what the page's
// hints read while each tool is active.
#include "screens/design/LMDesignToolRules.h"

#include "render/DrawContext.h"
#include "screens/design/LMDesignController.h"
#include "tools/AbstractTool.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using LibVellox::DrawContext;
using LibVellox::ToolManager;
using Rules = LMDesignToolRules;

namespace {

const Rules::Tool allTools[] = { Rules::SelectTool, Rules::ToothTool, Rules::ShapeTool, Rules::MeasureTool,
    Rules::SimulateTool, Rules::LipMaskTool, Rules::AnnotateTool };
// The simulation tool refuses a scene without a simulation layer: these are the tools that activate here.
const Rules::Tool activatableTools[] = { Rules::SelectTool, Rules::ToothTool, Rules::ShapeTool, Rules::MeasureTool,
    Rules::LipMaskTool, Rules::AnnotateTool };

// A design controller without a render item, its rules bound to a tool manager of their own.
class LMDesignToolRulesTest : public ::testing::Test
{
protected:
    // Binding makes the rules follow this manager, so the tests can switch tools on it directly
    // and read the result from the rules.
    void SetUp() override { rules()->bindToolManager(&tools); }

    Rules *rules() const { return controller.toolRules(); }
    // A tool that refuses to activate is reported with its number. The assertion returns from this
    // helper alone, so the calling test carries on after the failure.
    void givenActiveTool(int tool) { ASSERT_TRUE(tools.setActiveTool(tool)) << tool; }

    // The order of these members matters. The manager is built from the context, and the
    // controller comes last so that it is destroyed first, while the manager its rules are bound
    // to still exists.
    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    ToolManager tools { context };
    LMDesignController controller;
};

TEST(LMDesignToolRules, ChoosingAToolSwitchesTheSimulationAndTheCalibration)
{
    using Simulation = Rules::SimulationStep;
    using Calibration = Rules::CalibrationStep;
    struct Case
    {
        const char *name;
        int tool;
        bool flag; // unnamed teeth for the simulation, an uncalibrated case for the calibration
        Simulation simulation;
        Calibration calibration;
    };
    // The flag changes the result for two tools. The measuring tool goes from ShowMeasurements to
    // RequestCalibration, and the simulation tool from SwitchOn to NameTeethFirst. The rows for
    // the tooth and annotation tools set it to show that it has no effect there.
    const Case cases[] = {
        { "select tool", Rules::SelectTool, false, Simulation::SwitchOff, Calibration::EndCalibration },
        { "tooth tool with unnamed teeth", Rules::ToothTool, true, Simulation::SwitchOff, Calibration::EndCalibration },
        { "shape tool", Rules::ShapeTool, false, Simulation::SwitchOff, Calibration::EndCalibration },
        { "calibrate on a calibrated case", Rules::MeasureTool, false, Simulation::SwitchOff,
            Calibration::ShowMeasurements },
        { "calibrate on an uncalibrated case", Rules::MeasureTool, true, Simulation::SwitchOff,
            Calibration::RequestCalibration },
        { "simulation with every tooth named", Rules::SimulateTool, false, Simulation::SwitchOn,
            Calibration::EndCalibration },
        { "simulation with unnamed teeth", Rules::SimulateTool, true, Simulation::NameTeethFirst,
            Calibration::EndCalibration },
        { "lip mask", Rules::LipMaskTool, false, Simulation::SwitchOff, Calibration::EndCalibration },
        { "annotations on an uncalibrated case", Rules::AnnotateTool, true, Simulation::SwitchOff,
            Calibration::EndCalibration },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions get the same flag, so each row also checks that the one it is not meant
        // for ignores it. For the measuring tool with the flag set, the simulation is still just
        // switched off.
        EXPECT_EQ(Rules::simulationStepFor(c.tool, c.flag), c.simulation);
        EXPECT_EQ(Rules::calibrationStepFor(c.tool, c.flag), c.calibration);
    }
}

// The Delete key's action of each tool is the tool's own delete action, and a tool without one has none:
// the rules name the engine's action slots, so a tool that reorders its actions fails here.
TEST_F(LMDesignToolRulesTest, TheDeleteActionOfEachToolIsItsDeleteAction)
{
    for (const Rules::Tool tool : allTools) {
        SCOPED_TRACE(int(tool));
        // The manager may have no tool at an index, and there is then nothing to compare the rule
        // with.
        const std::shared_ptr<LibVellox::AbstractTool> engineTool = tools.toolAt(unsigned(tool));
        if (!engineTool)
            continue;
        const LibVellox::AbstractTool::ContextActionList &actions = engineTool->contextActions();
        // Stays at -1 when no action matches, which is also the value by which the rules say that
        // a tool has no delete action. One comparison thus covers both kinds of tool.
        int deleteSlot = -1;
        for (std::size_t index = 0; index < actions.size(); ++index) {
            // The delete action is recognised by its icon name, so it is found at whatever
            // position the tool lists it.
            if (actions[index]->iconName() == QLatin1String("Delete"))
                deleteSlot = int(index);
        }
        EXPECT_EQ(Rules::deleteActionOf(tool), deleteSlot);
    }
    EXPECT_EQ(Rules::deleteActionOf(Rules::NoTool), -1);
    // The loop could agree on -1 throughout, or skip tools that are absent. These two checks
    // require that the selection and annotation tools really have a delete action.
    EXPECT_NE(Rules::deleteActionOf(Rules::SelectTool), -1);
    EXPECT_NE(Rules::deleteActionOf(Rules::AnnotateTool), -1);
}

TEST_F(LMDesignToolRulesTest, ThePageHintsFollowTheActiveTool)
{
    EXPECT_EQ(rules()->activeTool(), Rules::NoTool);
    QSignalSpy changes(rules(), &Rules::activeToolChanged);
    for (const Rules::Tool tool : activatableTools) {
        SCOPED_TRACE(int(tool));
        // The count is compared with its value before the switch, and more than one signal is
        // accepted, because changing tools may pass through a state without a tool.
        const int before = int(changes.count());
        givenActiveTool(tool);
        EXPECT_GT(changes.count(), before);
        EXPECT_EQ(rules()->activeTool(), tool);
        // At most one of the three hints is true at a time. For the shape, lip mask and annotation
        // tools all three have to be false.
        EXPECT_EQ(rules()->selecting(), tool == Rules::SelectTool);
        EXPECT_EQ(rules()->placingToothOutline(), tool == Rules::ToothTool);
        EXPECT_EQ(rules()->calibrating(), tool == Rules::MeasureTool);
    }
    tools.clearActiveTool();
    EXPECT_EQ(rules()->activeTool(), Rules::NoTool);
    EXPECT_FALSE(rules()->selecting());

    // Unbound, no tool is active.
    givenActiveTool(Rules::SelectTool);
    rules()->bindToolManager(nullptr);
    EXPECT_EQ(rules()->activeTool(), Rules::NoTool);
}

TEST_F(LMDesignToolRulesTest, EscapeDropsATool)
{
    struct Case
    {
        const char *name;
        int activeTool;
        bool readOnly;
        bool edited;
    };
    // The expected value is what escape() returns: true when it dropped a tool, false when the
    // tool stays as it was. The selection tool counts as the resting state, so there is nothing to
    // drop from it.
    const Case cases[] = {
        { "the tooth tool is dropped", Rules::ToothTool, false, true },
        { "the annotation tool is dropped", Rules::AnnotateTool, false, true },
        { "with the selection tool only the selection goes", Rules::SelectTool, false, false },
        { "without a tool only the selection goes", Rules::NoTool, false, false },
        { "a read-only design keeps its tool", Rules::ShapeTool, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read-only is set before the tool is activated, so the tool is active when Escape
        // arrives, whatever the change of mode did to the active tool. The explicit false also
        // undoes the setting of an earlier row.
        controller.setReadOnly(c.readOnly);
        if (c.activeTool == Rules::NoTool)
            tools.clearActiveTool();
        else
            givenActiveTool(c.activeTool);
        EXPECT_EQ(rules()->escape(), c.edited);
    }
}

TEST_F(LMDesignToolRulesTest, ChoosingIsRefusedWhileReadOnlyOrWithoutATool)
{
    EXPECT_FALSE(rules()->chooseTool(Rules::NoTool));
    // Accepting the shape tool while editable shows that the refusals below come from the
    // read-only state and not from the tools themselves.
    EXPECT_TRUE(rules()->chooseTool(Rules::ShapeTool));
    controller.setReadOnly(true);
    for (const Rules::Tool tool : allTools)
        EXPECT_FALSE(rules()->chooseTool(tool)) << int(tool);
}

TEST_F(LMDesignToolRulesTest, DeleteRunsOnlyAnEnabledDeleteAction)
{
    struct Case
    {
        const char *name;
        int activeTool;
        bool enabled;
        bool readOnly;
        bool runs;
    };
    // Three conditions have to hold together: the tool has a delete action, that action is
    // enabled, and the design is editable. Each row expected not to run breaks exactly one of
    // them.
    const Case cases[] = {
        { "the selection tool's enabled delete", Rules::SelectTool, true, false, true },
        { "the selection tool's disabled delete", Rules::SelectTool, false, false, false },
        { "an annotation's enabled delete", Rules::AnnotateTool, true, false, true },
        { "read-only", Rules::SelectTool, true, true, false },
        { "the shape tool has no delete", Rules::ShapeTool, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setReadOnly(c.readOnly);
        givenActiveTool(c.activeTool);
        const int slot = Rules::deleteActionOf(c.activeTool);
        // A tool without a delete action has slot -1, which would become a huge index once cast to
        // an unsigned size. The enabled state is set in every other row because the actions
        // outlive the row: the second one disables the selection tool's delete and the fourth
        // needs it enabled again.
        if (slot >= 0)
            tools.activeTool()->contextActions()[std::size_t(slot)]->setEnabled(c.enabled);
        EXPECT_EQ(rules()->deleteSelection(), c.runs);
    }
    // With no active tool there is no action to look up, and the call has to return false instead
    // of reaching for one.
    tools.clearActiveTool();
    EXPECT_FALSE(rules()->deleteSelection());
}

} // namespace
