/*
 * Checks how the tool manager switches, finds and informs its tools, and then the tool base class,
 * its context actions and the input records by themselves. Recording tools and the manager's
 * change signal write into one log, so comparing it with an expected list covers both the calls
 * made and their order. The log is cleared after a starting state is set up, since reaching that
 * state is logged as well. The tests of the base class and the records make their own objects and
 * need no manager.
 */
#include "RecordingTool.h"

#include "input/PinchGestureEvent.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "tools/ToolContextAction.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// Compared character by character with the argument of the failure signal, so the two spaces
// between the sentences matter.
const QString refusalText = QStringLiteral(
    "No teeth found in the current design.  Please create some teeth before activating the Simulation tool.");

} // namespace

// Recording tools in slots 0, 1 and 4 (the last refuses to activate); slots 2, 3 and 5 are emptied.
// Activation needs no GL: nothing here picks.
class ToolActivationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        select = install(ToolManager::SelectToolIndex, "select");
        tooth = install(ToolManager::ToothToolIndex, "tooth");
        simulate = install(ToolManager::SimulateToolIndex, "simulate");
        // The refusal is a switch on the recording tool, so no design without teeth has to be
        // built.
        simulate->refusesActivation = true;
        // Installing null empties a slot but does not remove it: the manager still reports 7
        // slots.
        for (const int empty :
            { ToolManager::ShapeToolIndex, ToolManager::MeasureToolIndex, ToolManager::LipMaskToolIndex })
            tools->installTool(empty, nullptr);
        // The signal goes into the same log as the tools' calls, so a test can tell that it comes
        // after them.
        QObject::connect(tools.get(), &ToolManager::activeToolChanged,
            [this](int index) { log.push_back("changed " + std::to_string(index)); });
    }

    // The slot and the caller share the tool, so a test can change its switches after it is
    // installed.
    std::shared_ptr<RecordingTool> install(int index, const std::string &label)
    {
        auto tool = std::make_shared<RecordingTool>(TestToolManager::toolName(index), context, log, label);
        tools->installTool(index, tool);
        return tool;
    }

    // Declared first and therefore destroyed last, because the tools and the signal handler write
    // into it.
    CallLog log;
    // Stands before the manager, whose initializer uses it. The manager takes it as a weak
    // pointer, so this member keeps it alive.
    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    std::unique_ptr<TestToolManager> tools = std::make_unique<TestToolManager>(context);
    std::shared_ptr<RecordingTool> select, tooth, simulate;
};

TEST_F(ToolActivationTest, SlotsAreFixedAndNamed)
{
    struct Case
    {
        int index;
        const char *name;
        const char *iconName;
    };
    const Case cases[] = {
        { ToolManager::SelectToolIndex, "Select", "Select" },
        { ToolManager::ToothToolIndex, "Tooth", "DrawTooth" },
        { ToolManager::ShapeToolIndex, "Shape", "Curve" },
        { ToolManager::MeasureToolIndex, "Measure", "Measure" },
        { ToolManager::SimulateToolIndex, "Simulate", "Simulation" },
        { ToolManager::LipMaskToolIndex, "Lip Mask", "LipMask" },
        { ToolManager::AnnotateToolIndex, "Annotate", "Annotate" },
    };
    EXPECT_EQ(tools->toolCount(), 7);
    EXPECT_EQ(tools->activeToolIndex(), -1);
    EXPECT_FALSE(tools->activeTool());
    // The valid indices are 0 to 6; the first one past them gives null.
    EXPECT_FALSE(tools->toolAt(7));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every slot gets a new tool, including those the set-up emptied. The case's name is only
        // the label for the log here; the name compared below comes from toolName.
        const auto tool = install(c.index, c.name);
        EXPECT_EQ(tool->name(), QString::fromLatin1(c.name));
        EXPECT_EQ(tool->iconName(), QString::fromLatin1(c.iconName));
        EXPECT_EQ(tools->toolAt(unsigned(c.index)), tool);
        EXPECT_EQ(tools->toolIndex(tool.get()), c.index);
    }
    EXPECT_TRUE(TestToolManager::toolName(7).isEmpty());
    EXPECT_TRUE(TestToolManager::toolName(-1).isEmpty());
}

TEST_F(ToolActivationTest, SetActiveToolFollowsItsRules)
{
    struct Case
    {
        const char *name;
        int from;
        int to;
        bool result;
        int activeAfter;
        CallLog calls;
    };
    // The order of a switch is fixed: the old tool is asked, then deactivated, the new one is
    // activated, and the signal comes last. A refusal is found before any of this, so the old tool
    // stays active and the log stays empty. An empty slot or a bad index still clears the active
    // tool but returns false, whereas clearing with -1 returns true.
    const Case cases[] = {
        { "the active index again", 0, 0, true, 0, {} },
        { "none to none", -1, -1, true, -1, {} },
        { "none to a tool", -1, 1, true, 1, { "tooth:activate", "changed 1" } },
        { "one tool to another", 0, 1, true, 1,
            { "select:canDeactivate", "select:deactivate", "tooth:activate", "changed 1" } },
        { "a refusing tool", 0, 4, false, 0, {} },
        { "clearing", 0, -1, true, -1, { "select:canDeactivate", "select:deactivate", "changed -1" } },
        { "an empty slot", 0, 5, false, -1, { "select:canDeactivate", "select:deactivate", "changed -1" } },
        { "an index past the slots", 0, 9, false, -1, { "select:canDeactivate", "select:deactivate", "changed -1" } },
        { "a negative index", 1, -7, false, -1, { "tooth:canDeactivate", "tooth:deactivate", "changed -1" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the manager into the starting state of the case. The log is cleared and the spy is
        // made afterwards, so that this switch does not count.
        tools->setActiveTool(c.from);
        log.clear();
        QSignalSpy failed(tools.get(), &ToolManager::toolActivationFailed);
        EXPECT_EQ(tools->setActiveTool(c.to), c.result);
        EXPECT_EQ(tools->activeToolIndex(), c.activeAfter);
        EXPECT_EQ(log, c.calls);
        // Only a refusal by a tool sends the failure signal. Empty slots and bad indices return
        // false without it.
        const bool refused = c.to == ToolManager::SimulateToolIndex;
        ASSERT_EQ(failed.count(), refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(failed.front().front().toString(), refusalText);
        }
    }
}

TEST_F(ToolActivationTest, ToolsAreFoundByIdPointerAndType)
{
    // Two tools share a type, and the list has to give them in slot order: tooth from slot 1
    // before simulate from slot 4.
    tooth->typeCode = AbstractTool::brushType;
    simulate->typeCode = AbstractTool::brushType;
    EXPECT_EQ(
        tools->toolsOfType(AbstractTool::brushType), (std::vector<std::shared_ptr<AbstractTool>> { tooth, simulate }));
    EXPECT_TRUE(tools->toolsOfType(AbstractTool::lipMaskType).empty());
    EXPECT_EQ(tools->toolById(tooth->toolId()), tooth);
    // Ids grow in the order of creation, and the set-up makes the select tool first.
    EXPECT_GT(tooth->toolId(), select->toolId());

    EXPECT_TRUE(tools->setActiveToolById(tooth->toolId()));
    EXPECT_EQ(tools->activeTool(), tooth);
    // This tool has the same context and log as the others but is never installed, so no lookup
    // may find it.
    RecordingTool stranger(QStringLiteral("stranger"), context, log, "stranger");
    EXPECT_EQ(tools->toolIndex(&stranger), -1);
    EXPECT_TRUE(tools->setActiveToolByPointer(select.get()));
    EXPECT_EQ(tools->activeToolIndex(), 0);

    // A tool the manager does not have clears the active tool.
    EXPECT_TRUE(tools->setActiveToolById(stranger.toolId()));
    // The active tool is cleared although the call returned true. An index past the slots also
    // clears it, but returns false.
    EXPECT_EQ(tools->activeToolIndex(), -1);
    // A tool is made active again, because otherwise the next call would have nothing to clear.
    tools->setActiveTool(0);
    EXPECT_TRUE(tools->setActiveToolByPointer(&stranger));
    EXPECT_EQ(tools->activeToolIndex(), -1);
}

TEST_F(ToolActivationTest, OnlyTheActiveToolHearsTheBrushAndReset)
{
    // With no active tool, neither the new radius nor the reset reaches anyone, not even the
    // installed tools.
    context->setBrushRadius(7.0f);
    tools->resetActiveTool();
    EXPECT_TRUE(log.empty());

    tools->setActiveTool(1);
    log.clear();
    context->setActiveColor(1.0f, 0.0f, 0.2f, 1.0f);
    context->setBrushRadius(3.0f);
    context->setLineStyle(2);
    tools->resetActiveTool();
    EXPECT_EQ(log, (CallLog { "tooth:color", "tooth:width 3", "tooth:style 2", "tooth:reset" }));
    // The colour arrives as bytes: 0.2 * 255 = 51 for blue, and 1.0 gives 255.
    EXPECT_EQ(tooth->lastColor, (std::array<std::uint8_t, 4> { 255, 0, 51, 255 }));
}

TEST_F(ToolActivationTest, WithoutAViewTheManagerStillActivates)
{
    // The fixture's context is released, and the second manager and its tool get empty weak
    // pointers from the start.
    context.reset();
    TestToolManager orphan(std::weak_ptr<DrawContext> {});
    auto tool = std::make_shared<RecordingTool>(QStringLiteral("t"), std::weak_ptr<DrawContext> {}, log, "t");
    orphan.installTool(0, tool);
    EXPECT_TRUE(orphan.setActiveTool(0));
    // Nothing can be picked: the press goes to the tool.
    EXPECT_TRUE(orphan.processEvent(std::make_shared<MouseInputEvent>()));
    // A mouse event made without arguments arrives as a press, after the activation.
    EXPECT_EQ(log, (CallLog { "t:activate", "t:mousePress" }));
}

// ---------------------------------------------------------------------------------------------------
// The tool base and its context actions

namespace {

// Counts the requests to build its actions and supplies two that differ: one with default
// settings, one disabled and with an icon.
class ToolWithActions : public RecordingTool
{
public:
    using RecordingTool::RecordingTool;
    int builds = 0;

protected:
    // A virtual call from a base constructor would not reach this override, so the building has to
    // wait until the actions are asked for.
    void buildContextActions() override
    {
        ++builds;
        addContextAction(std::make_shared<ToolContextAction>(QStringLiteral("Close")));
        addContextAction(
            std::make_shared<ToolContextAction>(QStringLiteral("Mirror"), false, QStringLiteral("mirror")));
    }
};

} // namespace

TEST(ToolBaseTest, ContextActionsAreBuiltOnceOnDemand)
{
    CallLog log;
    ToolWithActions tool(QStringLiteral("t"), {}, log, "t");
    EXPECT_EQ(tool.builds, 0);
    const auto &actions = tool.contextActions();
    ASSERT_EQ(actions.size(), 2u);
    // Equal addresses show that the same list is returned and not an equal copy; the count then
    // shows that nothing was built again.
    EXPECT_EQ(&tool.contextActions(), &actions);
    EXPECT_EQ(tool.builds, 1);

    EXPECT_EQ(actions[0]->text(), QStringLiteral("Close"));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[0]->iconName().isEmpty());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[1]->iconName(), QStringLiteral("mirror"));
    // Ids are given out in sequence as the actions are made, so Mirror directly follows Close.
    EXPECT_EQ(actions[1]->actionId(), actions[0]->actionId() + 1);
    // An action that was given no tag reports -1.
    EXPECT_EQ(actions[0]->tag(), -1);
}

TEST(ToolBaseTest, ActionStateIsAnnouncedEvenWhenUnchanged)
{
    ToolContextAction action(QStringLiteral("Symmetry"));
    QSignalSpy enabled(&action, &ToolContextAction::enabledChanged);
    QSignalSpy toggled(&action, &ToolContextAction::toggledChanged);
    // A new action is enabled already, so this call changes nothing and the signal has to come all
    // the same.
    action.setEnabled(true);
    action.setToggled(true);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(toggled.count(), 1);
    // Only a toggleable action reports itself toggled.
    EXPECT_FALSE(action.isToggled());
    // The toggled state was stored while it was hidden, so it shows now without a second
    // setToggled.
    action.setToggleable(true);
    EXPECT_TRUE(action.isToggled());
    action.setTag(0x7ffe);
    EXPECT_EQ(action.tag(), 0x7ffe);

    CallLog log;
    RecordingTool tool(QStringLiteral("t"), {}, log, "t");
    QSignalSpy icon(&tool, &AbstractTool::iconNameChanged);
    tool.setIconName(QStringLiteral("Select"));
    // The second call sets the name that is already there and is still announced, which makes two
    // signals.
    tool.setIconName(QStringLiteral("Select"));
    EXPECT_EQ(icon.count(), 2);
}

TEST(ToolBaseTest, GesturesReachTheHandlerOfTheirState)
{
    struct Case
    {
        int state;
        const char *handler;
    };
    // The two numbers outside the known states reach no handler and count as not consumed.
    const Case cases[] = {
        { GestureEvent::NoGesture, "t:gestureNone" },
        { GestureEvent::Started, "t:gestureStarted" },
        { GestureEvent::Updated, "t:gestureUpdated" },
        { GestureEvent::Finished, "t:gestureFinished" },
        { GestureEvent::Canceled, "t:gestureCanceled" },
        { 5, nullptr },
        { -1, nullptr },
    };
    CallLog log;
    RecordingTool tool(QStringLiteral("t"), {}, log, "t");
    // A tool that consumes gestures returns true whenever a handler runs, so false below can only
    // mean that none did.
    tool.consumesGestures = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        log.clear();
        auto event = std::make_shared<GestureEvent>(GestureEvent::Pan, std::weak_ptr<DrawContext> {});
        event->setGestureState(c.state);
        EXPECT_EQ(tool.handleGestureEvent(event), c.handler != nullptr);
        EXPECT_EQ(log, c.handler ? CallLog { c.handler } : CallLog {});
    }
}

TEST(InputRecordTest, RecordsShareTheirContextAndElement)
{
    auto context = std::make_shared<DrawContext>(1);
    TouchPoint first;
    first.id = 3;
    first.drawContext = context;
    // The record takes its context from its points. The second point has none, and a record
    // without points, tested below, has an expired one.
    const TouchInputEvent touch(TouchInputEvent::PointList { first, TouchPoint {} });
    EXPECT_EQ(touch.type(), EngineEvent::TouchInput);
    EXPECT_EQ(touch.drawContext().lock(), context);
    EXPECT_EQ(touch.points().size(), 2u);
    EXPECT_TRUE(TouchInputEvent(TouchInputEvent::PointList {}).drawContext().expired());

    PinchGestureEvent pinch(context);
    EXPECT_EQ(pinch.type(), EngineEvent::Gesture);
    EXPECT_EQ(pinch.gestureType(), GestureEvent::Pinch);
    EXPECT_EQ(pinch.scale(), 1.0f);
    pinch.setScale(0.5f);
    // Returns to the starting scale of 1, not to the value set before.
    pinch.resetScale();
    EXPECT_EQ(pinch.scale(), 1.0f);

    // A copy shares the element; clearing the position leaves it.
    GestureEvent gesture(GestureEvent::TapAndHold, context);
    auto element = std::make_shared<Sprite>();
    gesture.setElement(element);
    gesture.setPosition({ 4, 5 });
    GestureEvent copy = gesture;
    copy.clearPosition();
    EXPECT_EQ(copy.element(), std::static_pointer_cast<SceneElement>(element));
    EXPECT_FALSE(copy.hasPosition());
    // The copy has a position of its own, so clearing it must not reach the original.
    EXPECT_TRUE(gesture.hasPosition());
    EXPECT_EQ(copy.value(), 0);
}
