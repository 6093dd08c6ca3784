/*
 * Passes the course of a drag on to the element that owns the handle, and lets that element place
 * the handle in return. The notify methods look up the parent at each call, so a handle without
 * one skips the owner's hooks. Placement by the owner goes straight to SceneElement, past the
 * overridden setters.
 */
#include "primitives/ControlPointVersioned.h"

#include "primitives/ControlPoint.h"

namespace LibVellox {

ControlPointVersioned::ControlPointVersioned()
    : ControlPointBase(0)
{
}

ControlPointVersioned::ControlPointVersioned(std::int32_t data)
    : ControlPointBase(data)
{
    setSelectable(false, true);
}

ControlPointVersioned::ControlPointVersioned(const ControlPoint &legacy)
    : ControlPointVersioned(legacy.userData)
{
    allowMagnifier = legacy.allowMagnifier;
    setTexture(legacy.texture());
    // Not recursive: the new handle has no children yet, and a recursive call needs an owning
    // pointer, which a handle under construction does not have.
    setActive(legacy.isActive(), false);
    setInheritParentTransform(legacy.inheritParentTransform());
    setDrawSpace(legacy.drawSpace());
    setScale(legacy.scale());
    setPosition(legacy.position());
    setAnchor(legacy.anchor());
    setAngle(legacy.angle());
}

std::int32_t controlPointUserData(const ControlPointVersioned &controlPoint)
{
    return controlPoint.userData;
}

std::shared_ptr<ControlPointVersioned> ControlPointVersioned::self()
{
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the handle, so nothing that calls
    // this may run during construction.
    return std::static_pointer_cast<ControlPointVersioned>(shared_from_this());
}

void ControlPointVersioned::setPositionIfMoved(const Vector2 &position)
{
    // With the threshold at 1e-5, a step from (2, 3) to (2, 3.5) passes, while a repeat of the
    // current position leaves the element untouched.
    if (double(Vector2::distance(_pos, position)) < minimumChange)
        return;
    SceneElement::setPosition(position);
}

void ControlPointVersioned::setAngleIfChanged(float angle)
{
    if (angle == _angle)
        return;
    SceneElement::setAngle(angle);
}

void ControlPointVersioned::Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext)
{
    Sprite::Update(panel, drawContext);
    // Read after the sprite's update but before the rescale, so that a pending edit stays marked
    // and only the rescale's own mark is cleared.
    const bool wasClean = isClean();
    scaleToView(panel);
    if (wasClean)
        clearDirty();
}

bool ControlPointVersioned::acceptsInput() const
{
    return true;
}

void ControlPointVersioned::notifyMoveStarted()
{
    if (const std::shared_ptr<SceneElement> owner = parentElement())
        owner->onControlPointMoveStarted(self());
    emit controlPointMoveStarted();
}

void ControlPointVersioned::notifyMoveFinished()
{
    // Held across the signal: a listener may take the handle out of its owner.
    const std::shared_ptr<ControlPointVersioned> handle = self();
    // Taken before the signal too, so the owner at the drag's end gets its hook even if a listener
    // detaches the handle.
    const std::shared_ptr<SceneElement> owner = parentElement();
    ControlPointBase::notifyMoveFinished();
    if (owner)
        owner->onControlPointDragEnded(handle);
}

void ControlPointVersioned::notifyMoveCancelled()
{
    // A cancel ends in the same owner hook as a release, and the hook's argument does not tell the
    // two apart.
    const std::shared_ptr<ControlPointVersioned> handle = self();
    const std::shared_ptr<SceneElement> owner = parentElement();
    ControlPointBase::notifyMoveCancelled();
    if (owner)
        owner->onControlPointDragEnded(handle);
}

void ControlPointVersioned::notifyMoved()
{
    if (const std::shared_ptr<SceneElement> owner = parentElement())
        owner->onControlPointMoved(self(), _pos);
}

} // namespace LibVellox
