/*
 * Starts the older handle with user data 0 and hands touch, mouse and pinch input to the
 * dispatchers, which pass it on to the base's handlers.
 */
#include "primitives/ControlPoint.h"

namespace LibVellox {

ControlPoint::ControlPoint()
    : ControlPointBase(0)
{
}

bool ControlPoint::handleTouchPoint(const TouchPoint &point, InputHost *host)
{
    return dispatchTouchPoint(point, host);
}

bool ControlPoint::handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host)
{
    return dispatchMouseInputEvent(event, host);
}

bool ControlPoint::handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host)
{
    return dispatchPinchEvent(event, host);
}

} // namespace LibVellox
