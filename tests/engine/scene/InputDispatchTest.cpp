/*
 * Checks how an element's base class turns an input event into a call of one handler. A recorder
 * overrides the handlers and notes the name of the one called; the tests build an event for each
 * phase, pass it to a dispatcher, and compare both the noted name and the returned flag. Pointer
 * and pinch events depend on whether the element accepts input, while gesture events do not. The
 * last test calls an element without overrides, which takes nothing.
 */
#include "TestElement.h"

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchPoint.h"

#include <gtest/gtest.h>

#include <string>

using namespace LibVellox;

namespace {

// Records which handler the element base's dispatchers chose; every handler takes the input.
class InputRecorder : public TestElement
{
public:
    // The dispatchers ask this before they pass on pointers and pinches; tests clear the field to
    // see them refused.
    bool acceptsInput() const override { return accepts; }

    // Every override returns true through take(), so a false result from a dispatcher means that
    // no handler was reached.
    bool touchPressEvent(const TouchPoint &, InputHost *) override { return take("touchPress"); }
    bool touchMoveEvent(const TouchPoint &, InputHost *) override { return take("touchMove"); }
    bool touchReleaseEvent(const TouchPoint &, InputHost *) override { return take("touchRelease"); }
    bool touchCancelEvent(const TouchPoint &, InputHost *) override { return take("touchCancel"); }
    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return take("mousePress");
    }
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override { return take("mouseMove"); }
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return take("mouseRelease");
    }
    bool mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override
    {
        return take("mouseCancel");
    }
    bool pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *) override
    {
        return take("pinchBegin");
    }
    bool pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *) override
    {
        return take("pinchUpdate");
    }
    bool pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *) override { return take("pinchEnd"); }
    bool pinchCancelEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *) override
    {
        return take("pinchCancel");
    }
    bool gestureNoneEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override { return take("gestureNone"); }
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return take("gestureStarted");
    }
    bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return take("gestureUpdated");
    }
    bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return take("gestureFinished");
    }
    bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &, InputHost *) override
    {
        return take("gestureCanceled");
    }

    bool take(const std::string &handler)
    {
        // Keeps just the latest name: if a dispatcher called two handlers, the second would
        // replace the first.
        called = handler;
        return true;
    }

    bool accepts = true;
    std::string called;
};

struct Case
{
    // A plain number, so that tables can also hold values outside the known phases. It is a
    // pointer kind in one test and a gesture state in the others.
    int phase;
    const char *handler;
};

std::shared_ptr<MouseInputEvent> mouse(int kind)
{
    MouseInputData data;
    data.kind = kind;
    return std::make_shared<MouseInputEvent>(data);
}

std::shared_ptr<PinchGestureEvent> pinch(int gestureState)
{
    // The event gets an empty weak pointer as its context, since dispatching is tested without a
    // view.
    auto event = std::make_shared<PinchGestureEvent>(std::weak_ptr<DrawContext>());
    event->setGestureState(gestureState);
    return event;
}

std::shared_ptr<GestureEvent> gesture(int gestureState)
{
    auto event = std::make_shared<GestureEvent>(GestureEvent::TapAndHold, std::weak_ptr<DrawContext>());
    event->setGestureState(gestureState);
    return event;
}

// The handler the dispatch must have called; empty: none, and the event is not taken.
void expectDispatch(InputRecorder &element, bool taken, const std::string &handler)
{
    // The returned flag must agree with the record: taken exactly when a handler name is expected.
    EXPECT_EQ(taken, !handler.empty());
    EXPECT_EQ(element.called, handler);
    // Cleared so that one recorder can serve a whole table; otherwise a dispatch that calls
    // nothing would still show the name from the case before.
    element.called.clear();
}

} // namespace

TEST(InputDispatchTest, PointerPhasesReachTheirHandlers)
{
    // Touch and mouse share these phases, so the table holds the common ending and the prefix is
    // added below: "Press" becomes "touchPress" and "mousePress". The values 4 and -1 lie outside
    // the phases and must reach no handler.
    const Case cases[] = {
        { InputKind::Press, "Press" },
        { InputKind::Move, "Move" },
        { InputKind::Release, "Release" },
        { InputKind::Cancel, "Cancel" },
        { 4, "" },
        { -1, "" },
    };
    InputRecorder element;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        const std::string phase = c.handler;
        TouchPoint point;
        point.kind = c.phase;
        expectDispatch(element, element.handleTouchPoint(point, nullptr), phase.empty() ? "" : "touch" + phase);
        expectDispatch(
            element, element.handleMouseInputEvent(mouse(c.phase), nullptr), phase.empty() ? "" : "mouse" + phase);
    }
}

TEST(InputDispatchTest, PinchPhasesFollowTheGestureState)
{
    // Started begins a pinch, updated updates it, finished ends it; as a pinch phase, 1 is an update.
    const Case cases[] = {
        { GestureEvent::Started, "pinchBegin" },
        { GestureEvent::Updated, "pinchUpdate" },
        { GestureEvent::Finished, "pinchEnd" },
        { GestureEvent::Canceled, "pinchCancel" },
        { GestureEvent::NoGesture, "" },
        { 5, "" },
    };
    InputRecorder element;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        expectDispatch(element, element.handlePinchEvent(pinch(c.phase), nullptr), c.handler);
    }
    // The event is given a gesture state but reports a pinch phase, so setting the state has to
    // translate between the two numberings.
    EXPECT_EQ(pinch(GestureEvent::Updated)->pinchData().state, PinchGestureEvent::Update);
}

TEST(InputDispatchTest, GestureStatesReachTheirHandlersEvenWithoutAcceptingInput)
{
    // Unlike for a pinch, the state for no gesture has a handler here; only the unknown value 5
    // goes nowhere.
    const Case cases[] = {
        { GestureEvent::NoGesture, "gestureNone" },
        { GestureEvent::Started, "gestureStarted" },
        { GestureEvent::Updated, "gestureUpdated" },
        { GestureEvent::Finished, "gestureFinished" },
        { GestureEvent::Canceled, "gestureCanceled" },
        { 5, "" },
    };
    InputRecorder element;
    // Refusing input must make no difference to gestures, so every known state is still expected
    // to arrive.
    element.accepts = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        expectDispatch(element, element.handleGestureEvent(gesture(c.phase), nullptr), c.handler);
    }
}

TEST(InputDispatchTest, ElementsThatAcceptNoInputRefusePointersAndPinches)
{
    InputRecorder element;
    element.accepts = false;
    TouchPoint point;
    expectDispatch(element, element.handleTouchPoint(point, nullptr), "");
    // Press and Started do reach a handler when input is accepted, so the empty result comes from
    // the refusal and not from the phase.
    expectDispatch(element, element.handleMouseInputEvent(mouse(InputKind::Press), nullptr), "");
    expectDispatch(element, element.handlePinchEvent(pinch(GestureEvent::Started), nullptr), "");
}

TEST(InputDispatchTest, TheElementBaseTakesNoInput)
{
    TestElement element;
    TouchPoint point;
    EXPECT_FALSE(element.acceptsInput());
    // The handlers are called directly here, past the dispatchers, to see what the base versions
    // return themselves.
    EXPECT_FALSE(element.touchPressEvent(point, nullptr));
    EXPECT_FALSE(element.mousePressEvent(mouse(InputKind::Press), nullptr));
    EXPECT_FALSE(element.pinchBeginEvent(pinch(GestureEvent::Started), nullptr));
    // This one goes through the dispatcher, which does not ask acceptsInput() for gestures; the
    // false comes from the base handler.
    EXPECT_FALSE(element.handleGestureEvent(gesture(GestureEvent::Started), nullptr));
    EXPECT_FALSE(element.resetInput());
}
