// The element base's input entry points: the dispatch of pointer, pinch and gesture records to the
// handler of their phase. The base's handlers take nothing.

#include "scene/SceneElement.h"

#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchPoint.h"

namespace LibVellox {

bool SceneElement::acceptsInput() const
{
    return false;
}

bool SceneElement::handleTouchPoint(const TouchPoint &point, ToolManager *toolManager)
{
    return acceptsInput() && dispatchTouchPoint(point, toolManager);
}

bool SceneElement::dispatchTouchPoint(const TouchPoint &point, ToolManager *toolManager)
{
    switch (point.kind) {
    case InputKind::Press:
        return touchPressEvent(point, toolManager);
    case InputKind::Move:
        return touchMoveEvent(point, toolManager);
    case InputKind::Release:
        return touchReleaseEvent(point, toolManager);
    case InputKind::Cancel:
        return touchCancelEvent(point, toolManager);
    default:
        return false;
    }
}

bool SceneElement::touchPressEvent(const TouchPoint &, ToolManager *)
{
    return false;
}

bool SceneElement::touchMoveEvent(const TouchPoint &, ToolManager *)
{
    return false;
}

bool SceneElement::touchReleaseEvent(const TouchPoint &, ToolManager *)
{
    return false;
}

bool SceneElement::touchCancelEvent(const TouchPoint &, ToolManager *)
{
    return false;
}

bool SceneElement::handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, ToolManager *toolManager)
{
    return acceptsInput() && dispatchMouseInputEvent(event, toolManager);
}

bool SceneElement::dispatchMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, ToolManager *toolManager)
{
    if (!event)
        return false;
    switch (event->data().kind) {
    case InputKind::Press:
        return mousePressEvent(event, toolManager);
    case InputKind::Move:
        return mouseMoveEvent(event, toolManager);
    case InputKind::Release:
        return mouseReleaseEvent(event, toolManager);
    case InputKind::Cancel:
        return mouseCancelEvent(event, toolManager);
    default:
        return false;
    }
}

bool SceneElement::mousePressEvent(const std::shared_ptr<MouseInputEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, ToolManager *toolManager)
{
    return acceptsInput() && dispatchPinchEvent(event, toolManager);
}

bool SceneElement::dispatchPinchEvent(const std::shared_ptr<PinchGestureEvent> &event, ToolManager *toolManager)
{
    if (!event)
        return false;
    switch (event->pinchData().state) {
    case PinchGestureEvent::Begin:
        return pinchBeginEvent(event, toolManager);
    case PinchGestureEvent::Update:
        return pinchUpdateEvent(event, toolManager);
    case PinchGestureEvent::End:
        return pinchEndEvent(event, toolManager);
    case PinchGestureEvent::Cancel:
        return pinchCancelEvent(event, toolManager);
    default:
        return false;
    }
}

bool SceneElement::pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::pinchCancelEvent(const std::shared_ptr<PinchGestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::handleGestureEvent(const std::shared_ptr<GestureEvent> &event, ToolManager *toolManager)
{
    if (!event)
        return false;
    switch (event->gestureState()) {
    case GestureEvent::NoGesture:
        return gestureNoneEvent(event, toolManager);
    case GestureEvent::Started:
        return gestureStartedEvent(event, toolManager);
    case GestureEvent::Updated:
        return gestureUpdatedEvent(event, toolManager);
    case GestureEvent::Finished:
        return gestureFinishedEvent(event, toolManager);
    case GestureEvent::Canceled:
        return gestureCanceledEvent(event, toolManager);
    default:
        return false;
    }
}

bool SceneElement::gestureNoneEvent(const std::shared_ptr<GestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::gestureStartedEvent(const std::shared_ptr<GestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &, ToolManager *)
{
    return false;
}

bool SceneElement::resetInput()
{
    return false;
}

} // namespace LibVellox
