// The proportion guide's handle drags, locking, activation and drag-state slots.

#include "guides/ProportionGuide.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuidePlacementCommand.h"
#include "guides/PlacementDrag.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "scene/Scene.h"

#include <cmath>

namespace LibVellox {

void ProportionGuide::onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint)
{
    Stroke::onControlPointMoveStarted(controlPoint);
    // Fixed once per drag and not at every move, so that rounding does not add up while the width
    // changes.
    m_widthToLengthRatio = centralWidth() / guideLength();
}

// The curve's points are copied one by one, so the snapshot does not change when the curve is
// dragged later. Without a curve the list stays empty.
ProportionGuide::Placement ProportionGuide::placement() const
{
    Placement placed { HalfWidth, GuideLength, MidlineBasePos, MoveHandleStart, LengthHandleLastPos, {} };
    if (m_smileCurve) {
        const Path<Vector2> &curve = m_smileCurve->m_path;
        for (std::uint32_t i = 0; i < curve.size(); ++i)
            placed.smileCurve.push_back(curve[i]);
    }
    return placed;
}

// Puts back a snapshot made by placement(), for undo and redo. The fields are all set before
// UpdateGuideLines runs, so the layout never sees a mix of old and new values.
void ProportionGuide::setPlacement(const Placement &placed)
{
    HalfWidth = placed.halfWidth;
    GuideLength = placed.guideLength;
    MidlineBasePos = placed.midlineBase;
    MoveHandleStart = placed.moveHandleStart;
    LengthHandleLastPos = placed.lengthHandleLast;
    // A snapshot from before the curve was made has no points, so the sizes differ and the curve
    // keeps its present shape while the rest is restored.
    if (m_smileCurve && m_smileCurve->m_path.size() == placed.smileCurve.size()) {
        Path<Vector2> &curve = m_smileCurve->m_path;
        for (std::uint32_t i = 0; i < curve.size(); ++i)
            curve.setPoint(i, placed.smileCurve[i]);
        m_smileCurve->m_path.markDirty();
        m_smileCurve->invalidateGeometry();
    }
    m_needsUpdate = true;
    m_path.markDirty();
    invalidateGeometry();
    // In a scene the layout is done at once and the flag cleared. Outside one, m_needsUpdate stays
    // set and the layout is still owed.
    if (_scene) {
        UpdateGuideLines();
        m_needsUpdate = false;
    }
    emit smileCurveChanged();
}

void ProportionGuide::recordHandleDrag()
{
    recordPlacementDrag<ProportionGuidePlacementCommand>(*this, m_dragStartPlacement);
}

// Turns the move of one handle into new sizes or a new base point, by the handle's role. It then
// brings the dependent handles into line and marks the geometry for rebuilding.
void ProportionGuide::onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &p)
{
    if (!controlPoint)
        return;
    followMidline(MidlineBasePos);
    const Vector2 startBase = MidlineBasePos;
    const std::int32_t role = controlPoint->userData;

    switch (role) {
    case StartHandle:
    case EndHandle:
        // The distance to the base point serves both sides, so dragging one end widens the guide
        // evenly: with the base at x 20, an end at 170 or at -130 gives 150.
        HalfWidth = std::fabs(double(p.x) - double(MidlineBasePos.x));
        break;
    case LengthHandle:
        // Y grows downwards, so an upward move lengthens the guide: from y 100 to y 90 adds 10.
        // The last position must be advanced right after, or the next move would count the same
        // distance again.
        GuideLength += double((LengthHandleLastPos - p).y);
        LengthHandleLastPos = p;
        break;
    case MovementHandle: {
        const auto line = std::dynamic_pointer_cast<GuideLine>(midlineGuide().lock());
        const bool hasMidline = line && line->handle();
        // With a midline, the handle takes the x of the midline's handle, and only the vertical
        // part of the drag is kept.
        if (hasMidline)
            controlPoint->setPositionIfMoved(Vector2(line->handle()->position().x, p.y));
        // Read back from the handle, as the step above may have changed its x. Taking off the drop
        // then gives the base point, in the guide's own coordinates.
        MoveHandleStart = controlPoint->position();
        MidlineBasePos = mapFromScene(MoveHandleStart + Vector2(0.0f, -movementHandleDrop));
        followMidline(MidlineBasePos);
        break;
    }
    case SmileCurveStartHandle:
    case SmileCurveEndHandle:
        dragSmileCurveEnd(controlPoint, role == SmileCurveStartHandle);
        break;
    default:
        break;
    }

    // Other drags put the movement handle back below the base point. While it is itself being
    // dragged this must not happen, or it would be pulled away from the pointer.
    if (role != MovementHandle) {
        if (m_handleMovement) {
            m_handleMovement->setPositionIfMoved(
                SceneElement::position() + Vector2(startBase.x, startBase.y + movementHandleDrop));
            MoveHandleStart = m_handleMovement->position();
        }
        // The length follows the width in the proportion taken at the drag's start; a ratio of 0 or
        // one that is not finite (a drag started with the length handle on the base line) has none.
        const float ratio = m_widthToLengthRatio;
        if ((role == StartHandle || role == EndHandle) && ratio != 0.0f && std::isfinite(ratio)) {
            const float cw = centralWidth();
            // The stored length is kept positive, while the length handle below gets the signed
            // quotient. A width of 400 at a ratio of -0.8 gives a length of 500 and puts the
            // handle 500 above the base line.
            GuideLength = std::fabs(cw / ratio);
            if (m_handleLength)
                m_handleLength->setPositionIfMoved(
                    mapToScene(Vector2(m_handleLength->position().x, MidlineBasePos.y + cw / ratio)));
            m_needsUpdate = true;
            emit guideLengthChanged();
        }
    }

    m_needsUpdate = true;
    m_path.markDirty();
    invalidateGeometry();
}

// Moves one end of the curve up or down and mirrors it to the other end, then recomputes the
// points beside the ends. The middle point, index 2, is read but not changed.
void ProportionGuide::dragSmileCurveEnd(const std::shared_ptr<ControlPointVersioned> &handle, bool startEnd)
{
    // Indices 0 to 4 are needed: two ends, the middle, and a point on each side of it.
    if (!m_smileCurve || m_smileCurve->m_path.size() < 5)
        return;
    SmileCurveGuide &curveGuide = *m_smileCurve;
    Path<Vector2> &path = curveGuide.m_path;
    const Vector2 base = MidlineBasePos;
    const std::uint32_t endIndex = startEnd ? 0 : path.size() - 1;

    const Vector2 dragged = handle->position();
    if (dragged.x != path[endIndex].x)
        handle->setPositionIfMoved(Vector2(curveGuide.mapToScene(path[endIndex]).x, dragged.y));

    // Both ends stay between twice the length above the base line and the length below it.
    const Vector2 placed = handle->position();
    const double length = layoutGuideLength();
    const double highest = double(base.y) - 2.0 * length;
    const double lowest = double(base.y) + length;
    double y = placed.y;
    // With the base at y 100 and a length of 375 the range is -650 to 475, so a drag to -700 stops
    // at -650.
    if (y < highest)
        y = highest;
    else if (y > lowest)
        y = lowest;
    const Vector2 end(placed.x, float(y));
    handle->setPositionIfMoved(end);

    // Path points are relative to the base point. With the base at (10, 0) and the start end at
    // (-140, 30), the start becomes (-150, 30) and the last point (150, 30).
    const float mirroredX = std::fabs(end.x - base.x);
    const std::uint32_t last = path.size() - 1;
    if (startEnd) {
        path.setPoint(0, end - base);
        path.setPoint(last, Vector2(mirroredX, end.y - base.y));
    } else {
        path.setPoint(last, end - base);
        path.setPoint(0, Vector2(-mirroredX, end.y - base.y));
    }

    const CurveCoefficients curve = smileCurveCoefficients();
    // The inner point goes halfway in x between the middle and the outer point, at the height the
    // curve has there: a middle at 0 and an outer point at -150 give -75. Neither inner point
    // reads the other, so their order does not affect the result.
    const auto setInner = [&](std::uint32_t index, std::uint32_t outer) {
        const float x = (path[2].x + path[outer].x) / 2.0f;
        path.setPoint(index, curveGuide.mapToScene(Vector2(x, curve.valueAt(x))) - base);
    };
    if (startEnd) {
        setInner(1, 0);
        setInner(3, last);
    } else {
        setInner(3, last);
        setInner(1, 0);
    }
    emit smileCurveChanged();
}

// A drag of the linked midline counts as a drag of this guide. If the midline is gone, the weak
// pointer yields null and the answer is false.
bool ProportionGuide::isControlPointMoving() const
{
    if (Stroke::isControlPointMoving())
        return true;
    const auto line = std::dynamic_pointer_cast<GuideLine>(m_midlineGuide.lock());
    return line && line->isControlPointMoving();
}

void ProportionGuide::syncControlPoint(int index)
{
    if (index == 0 || index == 1)
        Stroke::syncControlPoint(index);
}

// Locking hides the handles and the accept button. Children that do not exist yet are skipped, and
// lockedChanged is sent on every call, even if the state stays the same.
void ProportionGuide::setLocked(bool locked)
{
    IsLocked = locked;
    const std::shared_ptr<SceneElement> lockable[]
        = { m_handleStart, m_handleEnd, m_handleLength, m_handleMovement, m_acceptButton };
    for (const std::shared_ptr<SceneElement> &child : lockable) {
        if (child)
            child->setActive(!locked, true);
    }
    if (m_smileCurve) {
        for (const auto &handle : { m_smileCurveHandleStart, m_smileCurveHandleEnd }) {
            if (handle)
                handle->setActive(!locked, true);
        }
    } else {
        bumpTransformRevision();
        m_needsUpdate = true;
    }
    // Locking lets go of the tooth strokes; unlocking does not take them back.
    if (locked && !m_unlinkFromStrokes)
        m_unlinkFromStrokes = true;
    emit lockedChanged(locked);
}

void ProportionGuide::setActive(bool active, bool)
{
    setShown(active);
}

void ProportionGuide::setShown(bool active)
{
    // A repeated call stops here, so it sends no activeChanged and leaves the lock state alone.
    if (active == _active)
        return;
    // The element base announces the change with activeChanged, which locks a hidden guide.
    SceneElement::setActive(active, false);
    if (m_handleMovement)
        m_handleMovement->setPositionIfMoved(
            SceneElement::position() + Vector2(MidlineBasePos.x, MidlineBasePos.y + movementHandleDrop));
}

void ProportionGuide::hide()
{
    setShown(false);
}

void ProportionGuide::show()
{
    setShown(true);
}

void ProportionGuide::extensionHook() { }

// Overrides the button's visibility only until the next setLocked, which sets it again from the
// lock state.
void ProportionGuide::setAcceptButtonActive(bool active)
{
    if (m_acceptButton)
        m_acceptButton->setActive(active, true);
}

// Valid only inside a slot called by a signal; otherwise sender() is null and the answer is false.
// The range test relies on the start, end and length roles being numbered in one run with no other
// role between them.
bool ProportionGuide::senderIsSizeHandle() const
{
    const auto *handle = qobject_cast<const ControlPointVersioned *>(sender());
    return handle && handle->userData >= StartHandle && handle->userData <= LengthHandle;
}

void ProportionGuide::controlPointDragStarted()
{
    if (!m_label || !senderIsSizeHandle())
        return;
    m_label->setActive(true, true);
    if (m_centralTopLine)
        m_centralTopLine->setActive(true, true);
}

void ProportionGuide::controlPointDragFinished()
{
    if (!m_label || !senderIsSizeHandle())
        return;
    m_label->setActive(false, true);
    if (m_centralTopLine)
        m_centralTopLine->setActive(false, true);
    // Asks for a fresh layout now that the sizes have settled.
    m_needsUpdate = true;
}

void ProportionGuide::acceptedInternal()
{
    emit accepted();
}

// Showing the guide also unlocks it, even if it had been locked before it was hidden.
void ProportionGuide::activeChangedInternal(bool active)
{
    setLocked(!active);
}

} // namespace LibVellox
