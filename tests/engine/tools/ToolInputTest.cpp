/*
 * Sends mouse, touch and gesture events through the tool manager and checks whether the element
 * under the pointer or the active tool receives them. A press or the start of a long press picks
 * an element, which can then hold the records that follow until the hold ends; what no element
 * holds goes to the tool. The probe and the recording tools share one log, so a test compares a
 * single ordered list of calls. Holds last from one event to the next, so the tests that run a
 * table of them call restart before each case.
 */
#include "ToolTestFixture.h"

#include "layers/ContentLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/MagnifierLoupe.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>

#include <cmath>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// An element that takes input, writing every handler call into the shared log and answering as told.
class InputProbe : public Sprite
{
public:
    InputProbe(CallLog &log, std::string label)
        : m_log(log)
        , m_label(std::move(label))
    {
    }

    // The result of every handler. With false the probe plays an element that is called but
    // declines the event.
    bool answer = true;

    // Lets the manager treat this sprite as a target for input.
    bool acceptsInput() const override { return true; }

    // An element gets one call per finger, while the tool gets one call per phase. Two presses in
    // a record would give two entries here, but a single "tool:touchPress#1#5" for the tool.
    bool touchPressEvent(const TouchPoint &point, InputHost *) override { return note("touchPress", point.id); }
    bool touchMoveEvent(const TouchPoint &point, InputHost *) override { return note("touchMove", point.id); }
    bool touchReleaseEvent(const TouchPoint &point, InputHost *) override { return note("touchRelease", point.id); }
    bool touchCancelEvent(const TouchPoint &point, InputHost *) override { return note("touchCancel", point.id); }

    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return note("mousePress");
    }
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return note("mouseRelease");
    }
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override { return note("mouseMove"); }
    bool mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return note("mouseCancel");
    }

    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return note("gestureStarted");
    }
    bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return note("gestureUpdated");
    }
    bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return note("gestureFinished");
    }
    bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return note("gestureCanceled");
    }

private:
    // A negative id leaves the number out. With the label "handle", a mouse press gives
    // "handle:mousePress" and a press of finger 1 gives "handle:touchPress#1".
    bool note(const std::string &what, int id = -1)
    {
        std::string entry = m_label + ":" + what;
        if (id >= 0) {
            entry += '#';
            entry += std::to_string(id);
        }
        m_log.push_back(entry);
        return answer;
    }

    // A reference, so the log has to outlive the probe, also while the scene still holds it.
    CallLog &m_log;
    std::string m_label;
};

// Scene points: on the probe, and far enough from everything that nothing is picked there.
const Vector2 onHandle { 0.0f, 0.0f };
// The probe is 6 units wide, so a point 40 units away is clear of it.
const Vector2 offHandle { 40.0f, 0.0f };

} // namespace

// A recording tool active in slot 0, another in slot 1, and a 6 x 6 input probe at the scene origin.
class ToolInputTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        tool = installRecordingTool(ToolManager::SelectToolIndex, "tool");
        other = installRecordingTool(ToolManager::ToothToolIndex, "other");
        tools->setActiveTool(ToolManager::SelectToolIndex);
        probe = addProbe("handle", onHandle);
        // Cleared last, because activating the first tool has already been logged.
        log.clear();
    }

    std::shared_ptr<InputProbe> addProbe(const std::string &label, const Vector2 &at)
    {
        auto element = std::make_shared<InputProbe>(log, label);
        // Picking needs something to hit: the texture and the size give the probe its visible
        // area.
        element->setTexture(solidTexture(Qt::red));
        element->Width = element->Height = 6;
        element->setPosition(at);
        scene->addElement(element);
        return element;
    }

    // A fresh start for the next case of a table: a new probe, no grabs, the first tool active.
    void restart()
    {
        // The old probe leaves the scene before the new one takes the same place. Otherwise the
        // two would overlap, and a press could pick the old one with the answer of the last case.
        std::shared_ptr<SceneElement> old = probe;
        scene->discardElement(old);
        // Clearing first makes the next line a real switch, since setting the index that is
        // already active does nothing. A hold left over from the last case ends with it.
        tools->clearActiveTool();
        tools->setActiveTool(ToolManager::SelectToolIndex);
        probe = addProbe("handle", onHandle);
        // The cases change these switches on the tool, which stays the same object through the
        // whole table.
        tool->filtersMouse = tool->filtersTouch = tool->consumesGestures = false;
        log.clear();
    }

    std::shared_ptr<RecordingTool> tool;
    std::shared_ptr<RecordingTool> other;
    std::shared_ptr<InputProbe> probe;
};

TEST_F(ToolInputTest, WithoutAnActiveToolNothingIsProcessed)
{
    tools->clearActiveTool();
    log.clear();
    // All three events start on the probe, yet it is not called either: without an active tool the
    // manager does not hand anything to an element.
    EXPECT_FALSE(send(mouse(InputKind::Press, onHandle)));
    EXPECT_FALSE(send(touch({ touchPoint(1, InputKind::Press, onHandle) })));
    EXPECT_FALSE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Started, onHandle)));
    EXPECT_TRUE(log.empty());
}

TEST_F(ToolInputTest, TheMouseGrabsTheElementItPressesOn)
{
    // A kind of -1 switches to the other tool between two records.
    constexpr int switchTool = -1;
    struct Step
    {
        int kind;
        Vector2 at;
    };
    struct Case
    {
        const char *name;
        bool handleAnswers;
        bool toolFilters;
        std::vector<Step> steps;
        CallLog calls;
    };
    // The grab comes from the pick and not from the answer: a handle that declines still gets the
    // whole drag, and the tool gets only the declined release. A press on empty canvas gives the
    // drag to the tool, and passing over the handle later does not change that. A tool that
    // filters the mouse is served before any element. A tool switch ends the grab without a cancel
    // to the handle, and the new tool gets the rest of the drag.
    const Case cases[] = {
        { "a drag leaving the handle", true, false,
            { { InputKind::Press, onHandle }, { InputKind::Move, offHandle }, { InputKind::Release, offHandle } },
            { "handle:mousePress", "handle:mouseMove", "handle:mouseRelease" } },
        { "a drag the handle does not handle", false, false,
            { { InputKind::Press, onHandle }, { InputKind::Move, offHandle }, { InputKind::Release, offHandle } },
            { "handle:mousePress", "handle:mouseMove", "handle:mouseRelease", "tool:mouseRelease" } },
        { "a cancel keeps the grab", true, false,
            { { InputKind::Press, onHandle }, { InputKind::Cancel, onHandle }, { InputKind::Move, offHandle },
                { InputKind::Release, offHandle } },
            { "handle:mousePress", "handle:mouseCancel", "handle:mouseMove", "handle:mouseRelease" } },
        { "a tool filtering the mouse", true, true,
            { { InputKind::Press, onHandle }, { InputKind::Move, onHandle }, { InputKind::Release, onHandle } },
            { "tool:mousePress", "tool:mouseMove", "tool:mouseRelease" } },
        { "a press on empty canvas", true, false,
            { { InputKind::Press, offHandle }, { InputKind::Move, onHandle }, { InputKind::Release, onHandle } },
            { "tool:mousePress", "tool:mouseMove", "tool:mouseRelease" } },
        { "the next press picks again", true, false,
            { { InputKind::Press, onHandle }, { InputKind::Release, onHandle }, { InputKind::Press, offHandle },
                { InputKind::Release, offHandle } },
            { "handle:mousePress", "handle:mouseRelease", "tool:mousePress", "tool:mouseRelease" } },
        { "a tool switch in the middle of a drag", true, false,
            { { InputKind::Press, onHandle }, { switchTool, {} }, { InputKind::Move, offHandle },
                { InputKind::Release, offHandle } },
            { "handle:mousePress", "tool:canDeactivate", "tool:deactivate", "other:activate", "other:mouseMove",
                "other:mouseRelease" } },
        { "a kind past cancel", true, false, { { 4, offHandle } }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        probe->answer = c.handleAnswers;
        tool->filtersMouse = c.toolFilters;
        for (const Step &step : c.steps) {
            // A switch is not a record and has no result to check. Every record that is sent
            // counts as processed, whoever answers it, even the unknown kind 4 that calls nobody.
            if (step.kind == switchTool)
                tools->setActiveTool(ToolManager::ToothToolIndex);
            else
                EXPECT_TRUE(send(mouse(step.kind, step.at)));
        }
        EXPECT_EQ(log, c.calls);
    }
}

TEST_F(ToolInputTest, ARealHandleFollowsTheMouseOffItself)
{
    auto owner = std::make_shared<Sprite>();
    auto handle = std::make_shared<ControlPointVersioned>(0);
    handle->setTexture(solidTexture(Qt::blue));
    handle->Width = handle->Height = 6;
    owner->addChild(handle);
    owner->setPosition({ 0.0f, 30.0f });
    scene->addElement(owner);
    QSignalSpy finished(handle.get(), &ControlPointVersioned::controlPointMoveFinished);

    // The handle sits at its owner's origin, so this press at the owner's position hits it.
    EXPECT_TRUE(send(mouse(InputKind::Press, { 0.0f, 30.0f })));
    EXPECT_TRUE(send(mouse(InputKind::Move, { 25.0f, 40.0f })));
    // Both moves end well outside the area where the handle was pressed, so only the grab can
    // bring them to it.
    EXPECT_TRUE(send(mouse(InputKind::Move, { 45.0f, 50.0f })));
    // The position is relative to the owner at (0, 30): the mouse at (45, 50) gives (45, 50 - 30)
    // = (45, 20).
    EXPECT_LT(Vector2::distance(handle->position(), { 45.0f, 20.0f }), 1e-3f);
    EXPECT_TRUE(send(mouse(InputKind::Release, { 45.0f, 50.0f })));
    EXPECT_EQ(finished.count(), 1);
    // The tool heard nothing of the drag; an entry would mean that the grab had been lost on the
    // way.
    EXPECT_TRUE(log.empty());

    // A long press on it opens one loupe over it; the end of the gesture closes it again.
    EXPECT_TRUE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Started, { 45.0f, 50.0f })));
    // The holder of a gesture is remembered by its id, and 0 means that there is none.
    EXPECT_EQ(tools->gestureElementId(), handle->id());
    EXPECT_EQ(scene->activeContentLayer()->childrenOfType(ElementType::MagnifierLoupe).size(), 1u);
    EXPECT_TRUE(magnifierOpen);
    // The end has to clear both the loupe and the holder, or later updates would still go to the
    // handle.
    EXPECT_TRUE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Finished, { 45.0f, 50.0f })));
    EXPECT_TRUE(scene->activeContentLayer()->childrenOfType(ElementType::MagnifierLoupe).empty());
    EXPECT_EQ(tools->gestureElementId(), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(ToolInputTest, TouchesAreHeldPerFinger)
{
    struct Step
    {
        std::vector<TouchPoint> points;
        // The expected result for the record as a whole, not for a single point.
        bool consumed;
    };
    struct Case
    {
        const char *name;
        bool handleAnswers;
        bool toolFilters;
        std::vector<Step> steps;
        CallLog calls;
    };
    const auto at = [this](int id, int kind, const Vector2 &point) { return touchPoint(id, kind, point); };
    using K = InputKind::Code;
    // A record counts as consumed only if an element accepts one of its points; in these cases
    // what the tool gets leaves the result false. While finger 1 holds the handle, the tool gets
    // nothing of finger 2, not even from a record with that finger alone. Once finger 1 is
    // released, the tool gets the move and the release of finger 2, although it never saw the
    // press. A handle that declines keeps its finger all the same, so the tool is not called for
    // it.
    const Case cases[] = {
        { "a second finger while the first holds the handle", true, false,
            {
                { { at(1, K::Press, onHandle), at(2, K::Press, offHandle) }, true },
                { { at(1, K::Move, offHandle), at(2, K::Move, offHandle) }, true },
                { { at(2, K::Move, offHandle) }, false },
                { { at(1, K::Release, offHandle) }, true },
                { { at(2, K::Move, offHandle), at(2, K::Release, offHandle) }, false },
            },
            { "handle:touchPress#1", "handle:touchMove#1", "handle:touchRelease#1", "tool:touchMove#2",
                "tool:touchRelease#2" } },
        { "press and release in one record", true, false,
            {
                { { at(1, K::Press, onHandle), at(1, K::Release, onHandle) }, true },
                { { at(2, K::Press, offHandle) }, false },
            },
            { "handle:touchPress#1", "handle:touchRelease#1", "tool:touchPress#2" } },
        { "a cancel ends the finger's hold", true, false,
            {
                { { at(1, K::Press, onHandle) }, true },
                { { at(1, K::Cancel, onHandle) }, true },
                { { at(1, K::Press, offHandle) }, false },
            },
            { "handle:touchPress#1", "handle:touchCancel#1", "tool:touchPress#1" } },
        { "a handle that declines keeps its finger from the tool", false, false,
            {
                { { at(1, K::Press, onHandle) }, false },
                { { at(1, K::Release, onHandle) }, false },
            },
            { "handle:touchPress#1", "handle:touchRelease#1" } },
        { "a tool filtering touches", true, true,
            {
                { { at(1, K::Press, onHandle) }, false },
                { { at(1, K::Release, onHandle) }, false },
            },
            { "tool:touchPress#1", "tool:touchRelease#1" } },
        { "the tool gets each phase once, in phase order", true, false,
            {
                { { at(3, K::Release, offHandle), at(1, K::Press, offHandle), at(2, K::Move, offHandle),
                      at(4, K::Cancel, offHandle), at(5, K::Press, offHandle), at(6, 7, offHandle) },
                    false },
            },
            { "tool:touchPress#1#5", "tool:touchMove#2", "tool:touchRelease#3", "tool:touchCancel#4" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        probe->answer = c.handleAnswers;
        tool->filtersTouch = c.toolFilters;
        for (const Step &step : c.steps) {
            // One record may mix phases. In the last case a release stands first, yet the tool
            // gets the presses of fingers 1 and 5 in one call before the move, the release and the
            // cancel. Finger 6 has an unknown kind and is dropped.
            auto event
                = std::make_shared<TouchInputEvent>(TouchInputEvent::PointList(step.points.begin(), step.points.end()));
            EXPECT_EQ(send(event), step.consumed);
        }
        EXPECT_EQ(log, c.calls);
    }
}

TEST_F(ToolInputTest, ALongPressTakenByAnElementKeepsItUntilItsEnd)
{
    // The ways a hold can end. In the two deletions the element leaves the scene while it still
    // holds the gesture; hiding the loupe ends the hold without any event.
    enum Ending { Finish, Cancel, DeletedThenFinish, DeletedThenTouch, LoupeHidden };
    struct Case
    {
        const char *name;
        Ending ending;
        bool endConsumed;
        CallLog calls;
    };
    // After a deletion the finish is still consumed though nobody is called, so the tool does not
    // get the end of a gesture whose start it never saw. A touch in the same state ends the hold
    // and goes to the tool. Hiding the loupe sends no event, so the expected result of that case
    // is not read.
    const Case cases[] = {
        { "finished", Finish, true, { "handle:gestureStarted", "handle:gestureUpdated", "handle:gestureFinished" } },
        { "canceled", Cancel, true, { "handle:gestureStarted", "handle:gestureUpdated", "handle:gestureCanceled" } },
        { "the handle deleted first", DeletedThenFinish, true, { "handle:gestureStarted", "handle:gestureUpdated" } },
        { "the handle deleted, then a touch", DeletedThenTouch, false,
            { "handle:gestureStarted", "handle:gestureUpdated", "tool:touchMove#5" } },
        { "the loupe hidden", LoupeHidden, true, { "handle:gestureStarted", "handle:gestureUpdated" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto started = gesture(GestureEvent::TapAndHold, GestureEvent::Started, onHandle);
        // A fatal check, since the rest of the case means nothing if the handle did not take the
        // gesture.
        ASSERT_TRUE(send(started));
        EXPECT_EQ(tools->gestureElementId(), probe->id());
        // Updates go to the element wherever they are.
        EXPECT_TRUE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Updated, offHandle)));

        if (c.ending == DeletedThenFinish || c.ending == DeletedThenTouch) {
            // The fixture's own pointer keeps the object alive. What stops the calls to it is
            // therefore its absence from the scene, not the end of the object.
            std::shared_ptr<SceneElement> gone = probe;
            scene->discardElement(gone);
        }
        switch (c.ending) {
        case Finish:
        case DeletedThenFinish:
            EXPECT_EQ(send(gesture(GestureEvent::TapAndHold, GestureEvent::Finished, offHandle)), c.endConsumed);
            break;
        case Cancel:
            EXPECT_EQ(send(gesture(GestureEvent::TapAndHold, GestureEvent::Canceled, offHandle)), c.endConsumed);
            break;
        case DeletedThenTouch:
            EXPECT_EQ(send(touch({ touchPoint(5, InputKind::Move, offHandle) })), c.endConsumed);
            break;
        case LoupeHidden:
            tools->hideMagnifier();
            break;
        }
        // Whatever the ending, no holder may remain.
        EXPECT_EQ(tools->gestureElementId(), 0u);
        EXPECT_EQ(log, c.calls);

        // With no element holding it, the rest of a gesture goes to the tool.
        log.clear();
        // The position is on the handle's place, but only a start picks an element. The false is
        // the tool's own answer, because restart has switched its consuming off.
        EXPECT_FALSE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Updated, onHandle)));
        EXPECT_EQ(log, CallLog { "tool:gestureUpdated" });
    }
}

TEST_F(ToolInputTest, ALongPressNoElementTakesGoesToTheTool)
{
    struct Case
    {
        const char *name;
        Vector2 at;
        bool handleAnswers;
        bool handleActive;
        CallLog calls;
    };
    // A handle that declines is asked first, and then the tool gets the same start, unlike a
    // declined touch, which does not reach the tool. An inactive handle is not asked at all,
    // although it would have accepted.
    const Case cases[] = {
        { "over empty canvas", offHandle, true, true, { "tool:gestureStarted" } },
        { "declined by the handle", onHandle, false, true, { "handle:gestureStarted", "tool:gestureStarted" } },
        { "over an inactive handle", onHandle, true, false, { "tool:gestureStarted" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        probe->answer = c.handleAnswers;
        probe->setActive(c.handleActive, false);
        // The tool accepts what reaches it, so the event is consumed in all three cases, also
        // after the handle has declined.
        tool->consumesGestures = true;
        EXPECT_TRUE(send(gesture(GestureEvent::TapAndHold, GestureEvent::Started, c.at)));
        // An element becomes the holder only by accepting the start; the tool is not recorded as
        // one.
        EXPECT_EQ(tools->gestureElementId(), 0u);
        EXPECT_EQ(log, c.calls);
    }
}

TEST_F(ToolInputTest, APinchCarriesTheFirstSelectedElementUnderItsCentre)
{
    // The sprites are 40 units apart and 6 wide, so the centre of a pinch lies on one of them at
    // most.
    const auto first = solidSprite(Qt::green, 6, 6, { 0.0f, 40.0f });
    const auto second = solidSprite(Qt::green, 6, 6, { 40.0f, 40.0f });
    const auto unselected = solidSprite(Qt::green, 6, 6, { -40.0f, 40.0f });
    for (const auto &sprite : { first, second, unselected })
        scene->addElement(sprite);
    struct Case
    {
        const char *name;
        Vector2 centre;
        bool withPosition;
        bool withSelection;
        int state;
        std::shared_ptr<SceneElement> element;
    };
    // Only the first entry of the selection counts: over the second one, which is selected too,
    // the event stays without an element. An update gets none either, although it has the same
    // centre and selection as the first case.
    const Case cases[] = {
        { "over the first selected element", { 0.0f, 40.0f }, true, true, GestureEvent::Started, first },
        { "over another selected element", { 40.0f, 40.0f }, true, true, GestureEvent::Started, nullptr },
        { "over an unselected element", { -40.0f, 40.0f }, true, true, GestureEvent::Started, nullptr },
        { "over nothing", { 0.0f, -40.0f }, true, true, GestureEvent::Started, nullptr },
        { "without a selection", { 0.0f, 40.0f }, true, false, GestureEvent::Started, nullptr },
        { "without a position", { 0.0f, 40.0f }, false, true, GestureEvent::Started, nullptr },
        { "an update", { 0.0f, 40.0f }, true, true, GestureEvent::Updated, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene->setSelection(c.withSelection ? Scene::ElementList { first, second } : Scene::ElementList {});
        auto event = pinch(c.state, c.centre);
        // The coordinates are those of the first case, so the missing position alone makes the
        // difference.
        if (!c.withPosition)
            event->clearPosition();
        // Emptied so that the comparison below cannot succeed with the event of the case before.
        tool->lastGesture.reset();
        // Nobody consumes it: the view zooms.
        EXPECT_FALSE(send(event));
        ASSERT_EQ(tool->lastGesture, event);
        // The tool received the very object that was sent, so the element the manager wrote into
        // it can be read here.
        EXPECT_EQ(event->element(), c.element);
    }

    // The tool's answer becomes the manager's result: the same kind of update was not consumed in
    // the table above.
    tool->consumesGestures = true;
    EXPECT_TRUE(send(pinch(GestureEvent::Updated, { 0.0f, 40.0f })));
    // Gestures of other types go straight to the tool.
    log.clear();
    EXPECT_TRUE(send(gesture(GestureEvent::Pan, GestureEvent::Started, onHandle)));
    // The pan starts on the probe, whose handler would have left an entry if it had been asked.
    EXPECT_EQ(log, CallLog { "tool:gestureStarted" });
}
