// The element base's input entry points: the dispatch of pointer, pinch and gesture records to the
// handler of their phase. The base's handlers take nothing.

#include "scene/SceneElement.h"

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchPoint.h"

namespace LibVellox {

// Refuses by default, so overriding a press or pinch handler alone is not enough: the touch, mouse
// and pinch entry points below ask this first. A subclass that wants such input overrides this as
// well.
bool SceneElement::acceptsInput() const
{
    return false;
}

// The && stops at a refusal, so no handler runs for an element that does not accept input. An
// override with its own acceptance rule can call dispatchTouchPoint directly and skip this test.
bool SceneElement::handleTouchPoint(const TouchPoint &point, InputHost *host)
{
    return acceptsInput() && dispatchTouchPoint(point, host);
}

// The handlers are virtual, so the call lands in the subclass's override. A Release record on an
// accepting element, for example, runs touchReleaseEvent, and that answer travels back unchanged
// through handleTouchPoint.
bool SceneElement::dispatchTouchPoint(const TouchPoint &point, InputHost *host)
{
    switch (point.kind) {
    case InputKind::Press:
        return touchPressEvent(point, host);
    case InputKind::Move:
        return touchMoveEvent(point, host);
    case InputKind::Release:
        return touchReleaseEvent(point, host);
    case InputKind::Cancel:
        return touchCancelEvent(point, host);
    // A kind outside the four phases reaches no handler and counts as not taken.
    default:
        return false;
    }
}

// The base handlers answer false, so a subclass overrides just the phases it needs and the others
// stay not taken.
bool SceneElement::touchPressEvent(const TouchPoint &, InputHost *)
{
    return false;
}

bool SceneElement::touchMoveEvent(const TouchPoint &, InputHost *)
{
    return false;
}

bool SceneElement::touchReleaseEvent(const TouchPoint &, InputHost *)
{
    return false;
}

bool SceneElement::touchCancelEvent(const TouchPoint &, InputHost *)
{
    return false;
}

bool SceneElement::handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host)
{
    return acceptsInput() && dispatchMouseInputEvent(event, host);
}

bool SceneElement::dispatchMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host)
{
    // Touch points come by reference, but mouse records come as shared pointers, so an empty one
    // is turned away before its data is read.
    if (!event)
        return false;
    switch (event->data().kind) {
    case InputKind::Press:
        return mousePressEvent(event, host);
    case InputKind::Move:
        return mouseMoveEvent(event, host);
    case InputKind::Release:
        return mouseReleaseEvent(event, host);
    case InputKind::Cancel:
        return mouseCancelEvent(event, host);
    default:
        return false;
    }
}

bool SceneElement::mousePressEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *)
{
    return false;
}

// Acceptance is tested before the event is looked at, so a refusing element answers false even for
// an empty pointer.
bool SceneElement::handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host)
{
    return acceptsInput() && dispatchPinchEvent(event, host);
}

bool SceneElement::dispatchPinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host)
{
    if (!event)
        return false;
    // The phase is read from the event's pinch data; a state without a case here is answered as
    // not taken.
    switch (event->pinchData().state) {
    case PinchGestureEvent::Begin:
        return pinchBeginEvent(event, host);
    case PinchGestureEvent::Update:
        return pinchUpdateEvent(event, host);
    case PinchGestureEvent::End:
        return pinchEndEvent(event, host);
    case PinchGestureEvent::Cancel:
        return pinchCancelEvent(event, host);
    default:
        return false;
    }
}

bool SceneElement::pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::pinchCancelEvent(const std::shared_ptr<PinchGestureEvent> &, InputHost *)
{
    return false;
}

// Unlike the other three entry points, this one never asks acceptsInput: an element that refuses
// input still has its gesture handler run if the caller did not test first.
bool SceneElement::handleGestureEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host)
{
    if (!event)
        return false;
    switch (event->gestureState()) {
    // NoGesture has a handler of its own, so a subclass can tell it apart from a state unknown to
    // this switch, which ends in the default.
    case GestureEvent::NoGesture:
        return gestureNoneEvent(event, host);
    case GestureEvent::Started:
        return gestureStartedEvent(event, host);
    case GestureEvent::Updated:
        return gestureUpdatedEvent(event, host);
    case GestureEvent::Finished:
        return gestureFinishedEvent(event, host);
    case GestureEvent::Canceled:
        return gestureCanceledEvent(event, host);
    default:
        return false;
    }
}

bool SceneElement::gestureNoneEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::gestureStartedEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return false;
}

bool SceneElement::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return false;
}

// The base keeps no press, drag or pinch state, so there is nothing to forget. A subclass that
// remembers input between events clears it in its override.
bool SceneElement::resetInput()
{
    return false;
}

} // namespace LibVellox
