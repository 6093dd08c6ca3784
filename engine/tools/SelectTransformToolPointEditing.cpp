/*
 * Lets the selection tool insert, drag and delete the points of a stroke while its add/remove mode
 * is on. A tap either arms an existing point handle or inserts a point on a selected stroke. Both
 * record the stroke id, the point index and the press position, and dragPoint works from these on
 * every later move. The path changes go through the undo stack, and an insertion leaves its macro
 * open until closePointMacro, so that the moves pushed meanwhile join the same undo step.
 */
#include "tools/SelectTransformTool.h"

#include "base/VelloxLogging.h"
#include "commands/AddPathPointCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/MoveVertexCommand.h"
#include "input/MouseInputEvent.h"
#include "layers/ContentLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointBase.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <cstddef>

namespace LibVellox {

namespace {

using ElementList = std::vector<std::shared_ptr<SceneElement>>;

// A point handle of a stroke edit manipulator, not its move handle; empty for anything else.
std::shared_ptr<ControlPointBase> pointHandle(const std::shared_ptr<SceneElement> &element)
{
    if (!element || element->type() != ElementType::ControlPoint)
        return nullptr;
    const std::shared_ptr<SceneElement> parent = element->parentElement();
    if (!parent || parent->type() != ElementType::StrokeEditManip)
        return nullptr;
    auto handle = std::dynamic_pointer_cast<ControlPointBase>(element);
    return handle && handle->userData != StrokeEditManip::moveHandleData ? handle : nullptr;
}

// The index the new point will have in the path, and the distance in scene units from the tap to
// the segment it splits.
struct Insertion
{
    std::size_t index;
    float distance;
};

// Where a point tapped at p goes: after the start of the nearest segment, the earlier of equally near
// ones; for a closed path the segment from the last point back to the first counts too.
Insertion insertionFor(const Stroke &stroke, const Vector2 &p)
{
    const std::size_t n = stroke.m_path.size();
    // An open path of n points has n - 1 segments, a closed one n. The test for n > 0 keeps the
    // unsigned subtraction from wrapping on an empty path.
    const std::size_t segments = stroke.m_path.isClosed() ? n : (n > 0 ? n - 1 : 0);
    // This start value is the answer for a path without segments; its distance is the bound that a
    // real segment has to beat.
    Insertion best { n > 0 ? n - 1 : 0, 999999.0f };
    for (std::size_t i = 0; i < segments; ++i) {
        const Vector2 a = stroke.mapToScene(stroke.m_path[std::uint32_t(i)]);
        // The modulo matters only for the closing segment: with four points in a closed path, i =
        // 3 joins point 3 to point 0 and gives index 4, behind the last point.
        const Vector2 b = stroke.mapToScene(stroke.m_path[std::uint32_t((i + 1) % n)]);
        const float distance = distanceToSegment(a, b, p);
        if (distance < best.distance)
            best = { i + 1, distance };
    }
    return best;
}

} // namespace

bool SelectTransformTool::filterTouchEvent(const PointList &points)
{
    if (!m_addRemoveMode || points.empty())
        return false;
    // Tested before the handle lookup, because a fast pointer can leave the handle it started on
    // while the drag still goes on.
    if (m_draggingPoint)
        return true;
    // Only a press binds an element: the answer for any other point changes nothing.
    return points.front().kind == InputKind::Press && isOverPointHandle(points.front().position);
}

bool SelectTransformTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (!m_addRemoveMode || !event)
        return false;
    if (m_draggingPoint)
        return true;
    return event->data().kind == InputKind::Press && isOverPointHandle(event->data().position);
}

// Takes a view position, unlike the tap and drag methods, which take scene positions. Any hit
// counts, not just the first, so a handle that shares the spot with other elements is still found.
bool SelectTransformTool::isOverPointHandle(const Vector2 &viewPosition) const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel)
        return false;
    ElementList hits;
    context->pickElements(panel->view.viewToScene(viewPosition), DrawContext::pickAcceptingInput, hits);
    return std::any_of(hits.begin(), hits.end(), [](const auto &hit) { return bool(pointHandle(hit)); });
}

void SelectTransformTool::setAddRemoveMode(bool on)
{
    // Set before the signal, so that a directly connected listener that asks for the mode already
    // gets the new one.
    m_addRemoveMode = on;
    emit addRemoveModeChanged(on);
    if (on) {
        enterPointEditing();
    } else {
        removeStrokeEditManip();
        showTransformManip(false);
    }
    setContextActionsEnabled(!on);
}

void SelectTransformTool::toggleAddRemMode()
{
    setAddRemoveMode(!m_addRemoveMode);
}

void SelectTransformTool::strokeEditAccepted()
{
    toggleAddRemMode();
}

void SelectTransformTool::enterPointEditing()
{
    removeTransformManip();
    // A selected line already carries a stroke edit manipulator: one is enough.
    removeStrokeEditManip();
    startStrokeEdit();
}

// Answers whether the tap was used. The pick is limited to control points and strokes; a handle
// starts a drag of its point, a stroke gets a new point, and the manipulator's move handle is
// refused by pointHandle.
bool SelectTransformTool::handleTapAddRemove(DrawContext *context, const Vector2 &scenePosition)
{
    if (!context)
        return false;
    ElementList hits;
    context->pickElements(
        scenePosition, DrawContext::pickNearest, hits, { ElementType::ControlPoint, ElementType::Stroke });
    if (hits.empty() || !hits.front())
        return false;
    const std::shared_ptr<SceneElement> &hit = hits.front();

    if (hit->type() == ElementType::ControlPoint) {
        const std::shared_ptr<ControlPointBase> handle = pointHandle(hit);
        const auto manip = std::dynamic_pointer_cast<StrokeEditManip>(hit->parentElement());
        if (!handle || !manip)
            return false;
        // Nothing is pushed yet: the press may still turn into a drag or a deletion, so it only
        // records which point is meant. The handle's userData is the index of its point in the
        // path.
        m_pendingPointDelete = true;
        m_editPointIndex = handle->userData;
        m_draggingPoint = true;
        m_editStrokeId = manip->strokeId();
        m_pressScenePosition = scenePosition;
        return true;
    }

    const auto stroke = std::dynamic_pointer_cast<Stroke>(hit);
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    if (!stroke || !panel)
        return false;
    // Held until insertPoint returns, since that method pushes onto the scene's undo stack without
    // taking the lock itself.
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return false;
    // A tap on a stroke outside the selection adds no point.
    const ElementList selection = scene->selection();
    if (std::find(selection.begin(), selection.end(), hit) == selection.end())
        return false;
    insertPoint(*scene, scene, *stroke, scenePosition);
    return true;
}

// Needs the scene lock held by the caller. The new point becomes the dragged one at once, so the
// same press can go on to place it.
void SelectTransformTool::insertPoint(
    Scene &scene, const std::shared_ptr<Scene> &sceneOwner, const Stroke &stroke, const Vector2 &scenePosition)
{
    const Insertion insertion = insertionFor(stroke, scenePosition);
    qCDebug(velloxLoggingCategory, "Insert point at index: %zu with distance: %2f", insertion.index,
        double(insertion.distance));

    m_pressScenePosition = scenePosition;
    m_editPointIndex = int(insertion.index);
    m_editStrokeId = stroke.id();
    m_draggingPoint = true;
    // Left open on purpose: the insertion and the moves of the following drag are undone together.
    // The flag tells closePointMacro that there is a macro to end.
    scene.undoStack()->beginMacro(L"Add Point");
    m_pointMacroOpen = true;
    scene.undoStack()->push(std::make_shared<AddPathPointCommand>(
        sceneOwner, m_editStrokeId, std::uint32_t(insertion.index), scenePosition));
}

void SelectTransformTool::dragPoint(const std::shared_ptr<RenderPanel> &panel, const Vector2 &scenePosition)
{
    // With the magnifier open the point moves slower or faster than the pointer, depending on the
    // zoom: at zoom 1 the factor is 0.5, so 20 units of pointer travel move the target by 10.
    // Zooms below 0.5 count as 0.5, which gives 0.25.
    const float scale = magnifierOpen ? std::max(0.5f, panel->view.zoom) * 0.5f : 1.0f;
    const Vector2 target = m_pressScenePosition + (scenePosition - m_pressScenePosition) * scale;
    {
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> content = scene ? scene->activeContentLayer() : nullptr;
        const auto stroke = content ? std::dynamic_pointer_cast<Stroke>(content->elementById(m_editStrokeId)) : nullptr;
        if (!stroke || m_editPointIndex < 0 || std::uint32_t(m_editPointIndex) >= stroke->m_path.size())
            return;
        // The command moves the point in the stroke's own coordinates.
        stroke->updateTransform();
        // Measured from where the point is now, not from the press, so each command carries only
        // the remaining way to the target and repeated moves don't add up.
        const Vector2 offset = stroke->mapFromScene(target) - stroke->m_path[std::uint32_t(m_editPointIndex)];
        // A NaN or infinite offset would end up in the path, so such a move is dropped.
        if (!offset.isFinite())
            return;
        scene->undoStack()->push(
            std::make_shared<MoveVertexCommand>(scene, m_editStrokeId, std::uint32_t(m_editPointIndex), offset));
    }
    // Runs after the inner block has released the scene lock, as does the signal.
    if (magnifierOpen)
        m_toolManager->moveMagnifier(target);
    emit createdPointDragged();
}

void SelectTransformTool::deletePointUnder(
    const std::shared_ptr<SceneElement> &handle, Scene &scene, const std::shared_ptr<Scene> &sceneOwner)
{
    const std::shared_ptr<ControlPointBase> point = pointHandle(handle);
    const auto manip = point ? std::dynamic_pointer_cast<StrokeEditManip>(handle->parentElement()) : nullptr;
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    if (!manip || !content)
        return;
    const auto stroke = std::dynamic_pointer_cast<Stroke>(content->elementById(manip->strokeId()));
    // A stroke keeps at least two points: with three, one can go; with two, the call does nothing.
    if (!stroke || stroke->m_path.size() <= 2)
        return;
    scene.undoStack()->push(
        std::make_shared<DeleteVertexCommand>(sceneOwner, manip->strokeId(), std::uint32_t(point->userData)));
}

// Can be called at any time: without an open insertion macro it does nothing, so endMacro is
// called once for each beginMacro in insertPoint.
void SelectTransformTool::closePointMacro(Scene &scene)
{
    if (!m_pointMacroOpen)
        return;
    scene.undoStack()->endMacro();
    m_pointMacroOpen = false;
}

} // namespace LibVellox
