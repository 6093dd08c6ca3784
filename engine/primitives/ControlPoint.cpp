#include "primitives/ControlPoint.h"

namespace LibVellox {

ControlPoint::ControlPoint()
    : ControlPointBase(0)
{
}

bool ControlPoint::handleTouchPoint(const TouchPoint &point, ToolManager *toolManager)
{
    return dispatchTouchPoint(point, toolManager);
}

bool ControlPoint::handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, ToolManager *toolManager)
{
    return dispatchMouseInputEvent(event, toolManager);
}

bool ControlPoint::handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, ToolManager *toolManager)
{
    return dispatchPinchEvent(event, toolManager);
}

} // namespace LibVellox
