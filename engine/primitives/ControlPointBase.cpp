/*
 * Turns touch, mouse and pinch input into drags of a handle whose scale follows the view. The
 * input handlers funnel into beginDrag, dragTo, finishDrag and cancelDrag, which share the tracked
 * pointer id and the last scene point. A drag has to begin first, because moves and releases under
 * another id are refused. Each step is the difference between two scene points and goes through
 * moveBy, and the notify hooks report the drag's course. Tap-and-hold asks the host for the loupe,
 * under which steps can shrink.
 */
#include "primitives/ControlPointBase.h"

#include "input/GestureEvent.h"
#include "input/InputHost.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "input/TouchPoint.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <algorithm>

namespace LibVellox {

namespace {

// Under the loupe a drag step is scaled by this factor times the view's zoom (at least loupeMinimumZoom),
// so that the point under the loupe can be placed finely; never by more than 1, so that a handle never
// runs ahead of the pointer.
constexpr float loupeStepFactor = 0.5f;
constexpr float loupeMinimumZoom = 0.5f;
constexpr float loupeLargestStep = 1.0f;

// A null event counts as no tap-and-hold, so the gesture handlers need no null check of their own.
bool isTapAndHold(const std::shared_ptr<GestureEvent> &event)
{
    return event && event->gestureType() == GestureEvent::TapAndHold;
}

} // namespace

ControlPointBase::ControlPointBase(std::int32_t data)
    : userData(data)
{
}

int ControlPointBase::type() const
{
    return ElementType::ControlPoint;
}

void ControlPointBase::setAngle(float angle)
{
    // A NaN on either side compares unequal, so it always counts as a change.
    if (angle == _angle)
        return;
    SceneElement::setAngle(angle);
    notifyMoved();
}

// A move shorter than minimumChange is dropped whole: the position stays as it was and nothing is
// notified.
void ControlPointBase::setPosition(const Vector2 &position)
{
    if (double(Vector2::distance(_pos, position)) < minimumChange)
        return;
    SceneElement::setPosition(position);
    notifyMoved();
}

void ControlPointBase::moveBy(const Vector2 &delta)
{
    if (double(delta.squaredLength()) < minimumChange)
        return;
    // The base moves through the virtual setPosition, which reports once; the owner hears again here.
    SceneElement::moveBy(delta);
    notifyMoved();
}

// Without a panel the handle keeps the scale it last had.
void ControlPointBase::scaleToView(const std::shared_ptr<const RenderPanel> &panel)
{
    if (panel)
        setUniformScale(panel->markZoom());
}

void ControlPointBase::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Sprite::Update(panel, drawContext);
    scaleToView(panel);
}

// Empty here, as is notifyMoved: at this level only the finish and the cancel of a drag emit a
// signal.
void ControlPointBase::notifyMoveStarted() { }

void ControlPointBase::notifyMoveFinished()
{
    emit controlPointMoveFinished();
}

void ControlPointBase::notifyMoveCancelled()
{
    emit controlPointMoveCancelled();
}

void ControlPointBase::notifyMoved() { }

// Forgets the pointer silently, so a caller that must report the end of a drag has to look at
// trackedTouchId first.
bool ControlPointBase::resetInput()
{
    trackedTouchId = noTouchId;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Drags

std::optional<ControlPointBase::ScenePoint> ControlPointBase::mapToScene(
    const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context)
{
    // The context is held weakly: once it is gone there is no point to map to, and the drag
    // functions refuse the event.
    const std::shared_ptr<DrawContext> drawContext = context.lock();
    if (!drawContext)
        return std::nullopt;
    const std::shared_ptr<RenderPanel> panel = drawContext->renderPanel();
    return ScenePoint { panel->view.viewToScene(viewPoint), panel->view.zoom };
}

bool ControlPointBase::beginDrag(
    std::int32_t touchId, const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context)
{
    // Mapped before any state changes, so a press that cannot be mapped leaves a running drag as
    // it was.
    const std::optional<ScenePoint> scenePoint = mapToScene(viewPoint, context);
    if (!scenePoint)
        return false;
    // A press of another pointer takes the handle over.
    lastScenePoint = scenePoint->point;
    trackedTouchId = touchId;
    notifyMoveStarted();
    return true;
}

bool ControlPointBase::dragTo(
    std::int32_t touchId, const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context, InputHost *host)
{
    // Refused before lastScenePoint changes; a second finger would otherwise shift the reference
    // and make the handle jump.
    if (touchId != trackedTouchId)
        return false;
    const bool xLocked = host && host->isXLocked();
    const bool yLocked = host && host->isYLocked();
    const std::optional<ScenePoint> scenePoint = mapToScene(viewPoint, context);
    if (!scenePoint)
        return false;

    // The reference advances even when the step turns out too small to move the handle.
    Vector2 step = scenePoint->point - lastScenePoint;
    lastScenePoint = scenePoint->point;
    // At zoom 1 the factor is 0.5, so a pointer step of 8 units moves the handle 4; at zoom 0.2
    // the minimum gives 0.25, and at zoom 3 the product 1.5 is cut to 1. As the reference follows
    // the pointer in full, the handle falls behind it.
    if (magnifierOpen)
        step = step * std::min(loupeLargestStep, loupeStepFactor * std::max(loupeMinimumZoom, scenePoint->zoom));
    // A lock drops the step along its scene axis. The reference has already advanced, so the
    // handle does not catch up when the lock is lifted.
    if (xLocked)
        step.x = 0.0f;
    if (yLocked)
        step.y = 0.0f;
    moveBy(step);

    // Read after moveBy, so the loupe follows where the handle really stands, with scaling and
    // locks applied, and not the pointer.
    if (host && magnifierOpen && parentElement())
        host->moveMagnifier(_pos);
    return true;
}

bool ControlPointBase::finishDrag(std::int32_t touchId, InputHost *host)
{
    if (touchId != trackedTouchId)
        return false;
    if (host)
        host->hideMagnifier();
    // Cleared before the scene and the listeners are told, so they find the handle idle.
    trackedTouchId = noTouchId;
    if (_scene)
        _scene->noteHandleDragFinished();
    notifyMoveFinished();
    return true;
}

// Takes no pointer id: a cancel ends whichever drag is running. On an idle handle it still hides
// the loupe and returns true, but reports nothing.
bool ControlPointBase::cancelDrag(InputHost *host)
{
    if (host)
        host->hideMagnifier();
    // Has to be read before resetInput clears the id.
    const bool dragging = trackedTouchId != noTouchId;
    resetInput();
    if (dragging && _scene)
        _scene->noteHandleDragFinished(); // a cancelled drag keeps what it moved
    if (dragging)
        notifyMoveCancelled();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Input

bool ControlPointBase::touchPressEvent(const TouchPoint &point, InputHost *)
{
    return beginDrag(point.id, point.position, point.drawContext);
}

bool ControlPointBase::touchMoveEvent(const TouchPoint &point, InputHost *host)
{
    return dragTo(point.id, point.position, point.drawContext, host);
}

bool ControlPointBase::touchReleaseEvent(const TouchPoint &point, InputHost *host)
{
    return finishDrag(point.id, host);
}

bool ControlPointBase::touchCancelEvent(const TouchPoint &, InputHost *host)
{
    return cancelDrag(host);
}

// The mouse has no touch id of its own, so its drags run under the fixed mouseTouchId.
bool ControlPointBase::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *)
{
    return event && beginDrag(mouseTouchId, event->data().position, event->data().drawContext);
}

bool ControlPointBase::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host)
{
    return event && finishDrag(mouseTouchId, host);
}

bool ControlPointBase::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host)
{
    return event && dragTo(mouseTouchId, event->data().position, event->data().drawContext, host);
}

bool ControlPointBase::mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *host)
{
    return cancelDrag(host);
}

// A pinch drags the handle by its centre, so fingers that spread around a still centre do not move
// it. It shares the mouse's id, so the two are not told apart.
bool ControlPointBase::pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *)
{
    if (!event)
        return false;
    const PinchGestureEvent::PinchData pinch = event->pinchData();
    return beginDrag(mouseTouchId, pinch.centre, pinch.drawContext);
}

bool ControlPointBase::pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host)
{
    return event && finishDrag(mouseTouchId, host);
}

bool ControlPointBase::pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host)
{
    if (!event)
        return false;
    const PinchGestureEvent::PinchData pinch = event->pinchData();
    return dragTo(mouseTouchId, pinch.centre, pinch.drawContext, host);
}

bool ControlPointBase::gestureNoneEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return true;
}

// The long press is signalled even where the loupe is disabled; only the loupe depends on the
// host's setting and allowMagnifier.
bool ControlPointBase::gestureStartedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host)
{
    if (!isTapAndHold(event))
        return false;
    emit controlPointLongPressed();
    // The loupe opens over the handle, not over the point the finger rests on.
    if (host && host->magnifierEnabled() && allowMagnifier)
        host->showMagnifier(_pos);
    return true;
}

bool ControlPointBase::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &, InputHost *)
{
    return true;
}

// Closes the loupe only; the drag goes on until its pointer is released or cancelled.
bool ControlPointBase::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host)
{
    if (isTapAndHold(event) && host)
        host->hideMagnifier();
    return true;
}

// Cancelling a tap-and-hold ends the drag too, while the cancel of another gesture is accepted
// without effect.
bool ControlPointBase::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host)
{
    if (isTapAndHold(event))
        cancelDrag(host);
    return true;
}

} // namespace LibVellox
