/*
 * Draws strokes into the active design layer, either point by point as an outline with editable
 * handles or freehand along a drag. Mouse and touch handlers both end in pressAt, moveTo and
 * releaseAt. The stroke under way is kept as an element id, 0 for none, and looked up again on
 * each use, because an undo may have removed it. One undo macro spans the whole stroke and a
 * second, nested one spans the placing of a point; the inner has to be closed before the outer,
 * which endPress, reset and cancelStroke see to. Finishing a stroke goes through completeLine and
 * hands over to a selection tool.
 */
#include "tools/BrushTool.h"

#include "commands/AddPathPointCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/EditStrokeCommand.h"
#include "commands/MoveVertexCommand.h"
#include "commands/NewElementCommand.h"
#include "commands/StrokeProperties.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>

namespace LibVellox {

namespace {

constexpr int leftButton = 1;
// Pick mode that keeps the nearest element only.
constexpr int nearestPick = 0;
// Fewer than three points enclose no area, so such an outline can be neither accepted nor closed.
constexpr std::uint32_t minimumOutlinePoints = 3;
// The leading ":/" makes this a path into the Qt resources, not the file system.
const char *const anteriorShadeMaterial = ":/SimulationMaterials/LMX-Anteriores";

} // namespace

// The tool manager may be null; the methods that use it check first, and the draw context is then
// empty.
BrushTool::BrushTool(const QString &name, ToolManager *toolManager, int drawMode)
    : AbstractTool(name, toolManager ? toolManager->drawContext() : std::weak_ptr<DrawContext>())
    , m_toolManager(toolManager)
    , m_drawMode(drawMode)
{
}

BrushTool::~BrushTool() = default;

int BrushTool::type() const
{
    return brushType;
}

TouchPoint BrushTool::noPressPoint()
{
    TouchPoint point;
    // An id of -1 marks the point as unset, which switches off the axis locks in
    // constrainedPosition.
    point.id = -1;
    return point;
}

bool BrushTool::isFreehandMode() const
{
    // Every draw mode other than point placement counts as freehand.
    return m_drawMode != pointPlacementMode;
}

Vector2 BrushTool::viewToScene(const Vector2 &viewPosition) const
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    // Without a panel there is no view to convert with, and the position comes back unchanged.
    return panel ? panel->view.viewToScene(viewPosition) : viewPosition;
}

std::shared_ptr<Stroke> BrushTool::currentStroke() const
{
    // Null can mean that no stroke was begun, that an undo removed it, or that another content
    // layer is now active. Callers have to check the result even when m_currentStrokeId is set.
    if (m_currentStrokeId == 0)
        return nullptr;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return nullptr;
    // updateAcceptButton calls this while it holds a lock on the same scene, so the lock has to
    // allow nesting within one thread.
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    return layer ? std::dynamic_pointer_cast<Stroke>(layer->elementById(m_currentStrokeId)) : nullptr;
}

void BrushTool::pushCommand(const std::shared_ptr<UndoCommand> &command)
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    // Without a panel or scene the command is dropped without notice.
    if (!panel)
        return;
    const SceneLock lock(panel->scene);
    if (const std::shared_ptr<Scene> scene = lock.scene())
        scene->undoStack()->push(command);
}

bool BrushTool::createStroke(int meshingType, bool showAcceptButton)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    const SceneLock lock(context->renderPanel()->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    if (!layer)
        return false;
    const std::vector<std::shared_ptr<DesignLayer>> designLayers = layer->designLayers();
    // The active index can lie outside the list, for example when there are no design layers; no
    // stroke is begun then.
    if (layer->activeDesignLayerIndex() >= designLayers.size())
        return false;
    const std::shared_ptr<DesignLayer> &designLayer = designLayers[layer->activeDesignLayerIndex()];

    auto stroke = std::make_shared<Stroke>(meshingType);
    stroke->setBrushColor(context->activeColor);
    stroke->setStashedBrushColor(context->activeColor);
    stroke->setBrushRadius(context->brushRadius);
    stroke->setBrushLineStyle(Stroke::LineStyle(context->lineStyle));
    designLayer->addChild(stroke);
    // Stays open until reset ends it or cancelStroke drops it. Points, moves and property changes
    // pushed in between fall into it, so that the finished stroke is a single undo step.
    scene->undoStack()->beginAnonymousMacro(
        std::make_shared<NewElementCommand>(scene.get(), layer->tag(), int(designLayer->elementId()), stroke));
    m_strokeMacroOpen = true;

    // Freehand strokes get no manipulator: they end with the release and have no points to edit on
    // the way.
    if (!isFreehandMode()) {
        std::shared_ptr<Texture2D> defaultHandles;
        auto manip = std::make_shared<StrokeEditManip>(stroke->elementId(), drawContext(), defaultHandles);
        layer->addChild(manip);
        manip->initialize();
        // The accept button finishes the stroke in the same way as the tool's context action.
        connect(manip.get(), &StrokeEditManip::accepted, this, &BrushTool::completeLine);
        manip->setAcceptButtonShown(showAcceptButton);
        // This manipulator is no child of the manipulator layer, where the path commands look for
        // one: it follows the stroke's path itself.
        connect(stroke.get(), &Stroke::strokePathModified, manip.get(), &StrokeEditManip::refreshHandles);
        connect(stroke.get(), &Stroke::strokePathModified, this, &BrushTool::updateAcceptButton);
        manip->refreshHandles();
    }
    // Set before updateAcceptButton, which finds the stroke through this id.
    m_currentStrokeId = stroke->elementId();
    // A new path has no points, so for closing strokes this hides the button again, whatever
    // showAcceptButton asked for.
    updateAcceptButton();
    return true;
}

void BrushTool::updateAcceptButton()
{
    // For strokes that stay open the button keeps the state createStroke gave it.
    if (!m_closesStrokes)
        return;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    const std::shared_ptr<Stroke> stroke = currentStroke();
    if (!layer || !stroke)
        return;
    // Runs after each change of the path: the button appears with the third point and goes again
    // when a deletion leaves two. The id check passes over manipulators that belong to other
    // strokes.
    for (const std::shared_ptr<SceneElement> &child : layer->childrenOfType(ElementType::StrokeEditManip)) {
        if (const auto manip = std::dynamic_pointer_cast<StrokeEditManip>(child);
            manip && manip->strokeId() == stroke->elementId())
            manip->setAcceptButtonShown(stroke->m_path.size() >= minimumOutlinePoints);
    }
}

bool BrushTool::cancelStroke()
{
    // There is nothing to cancel in freehand mode or without a stroke; false tells the caller so.
    if (isFreehandMode() || !currentStroke())
        return false;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (m_strokeMacroOpen && panel) {
        // The outline goes for good: its macro (and a point's inside it) is taken back and dropped, so
        // that Redo cannot bring back a half-drawn outline.
        const SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            // The point's macro is the inner one, so it is cancelled first. With a point under way
            // there are two cancels, otherwise one.
            if (m_pointMacroOpen)
                scene->undoStack()->cancelMacro();
            scene->undoStack()->cancelMacro();
        }
        // Both flags are cleared before deactivate, whose endPress and reset would otherwise end
        // macros that are already gone.
        m_pointMacroOpen = false;
        m_strokeMacroOpen = false;
        deactivate();
        return true;
    }
    // With no stroke macro open, the stroke is tidied up first and then taken back like any other
    // undo step.
    deactivate();
    const SceneLock lock(panel->scene);
    if (const std::shared_ptr<Scene> scene = lock.scene())
        scene->undoStack()->undo();
    return true;
}

int BrushTool::pickEditHandle(const Vector2 &scenePosition) const
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context || !currentStroke())
        return -1;
    DrawContext::ElementList picked;
    // Strokes are picked along with the handles, so where the line itself comes first the cast
    // below fails and the press counts as on the line, not on a handle.
    context->pickElements(
        scenePosition, nearestPick, picked, { ElementType::ControlPointVersioned, ElementType::Stroke });
    if (picked.empty())
        return -1;
    const auto handle = std::dynamic_pointer_cast<ControlPointVersioned>(picked.front());
    // userData is the index of the path point; negative values mark handles that stand for none.
    // The parent check refuses control points that belong to other kinds of element.
    if (!handle || handle->userData < 0 || !dynamic_cast<StrokeEditManip *>(handle->parentElement().get()))
        return -1;
    return handle->userData;
}

std::uint32_t BrushTool::insertPointNear(const Vector2 &scenePosition)
{
    const std::shared_ptr<Stroke> stroke = currentStroke();
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!stroke || !context)
        return 0;
    // Starts as the end of the path, so a press away from the line appends its point.
    std::uint32_t index = stroke->m_path.size();
    DrawContext::ElementList picked;
    context->pickElements(scenePosition, nearestPick, picked, { ElementType::Stroke });
    // A press on the line puts the point into the nearest segment. With four points and a press
    // nearest to the segment between points 1 and 2, i is 1 and the index becomes 2, so the old
    // point 2 moves up to 3. The gap between the last and the first point is not tried, and of
    // equally near segments the first wins.
    if (!picked.empty() && picked.front() == stroke && stroke->m_path.size() >= 2) {
        float best = 999999.0f;
        for (std::uint32_t i = 0; i + 1 < stroke->m_path.size(); ++i) {
            const float distance = distanceToSegment(
                stroke->mapToScene(stroke->m_path[i]), stroke->mapToScene(stroke->m_path[i + 1]), scenePosition);
            if (distance < best) {
                best = distance;
                index = i + 1;
            }
        }
    }

    const SceneLock lock(context->renderPanel()->scene);
    if (const std::shared_ptr<Scene> scene = lock.scene()) {
        // Opened before the point is added, so the moves of a drag that follows join the same
        // step. endPress closes it, and touchCancelEvent drops it.
        scene->undoStack()->beginMacro(L"Insert point");
        m_pointMacroOpen = true;
        // Path points are stored in the stroke's own coordinates, hence the conversion from the
        // scene.
        scene->undoStack()->push(std::make_shared<AddPathPointCommand>(
            scene, m_currentStrokeId, index, stroke->mapFromScene(scenePosition)));
    }
    return index;
}

void BrushTool::pressAt(const Vector2 &viewPosition, const TouchPoint *touchPoint)
{
    const Vector2 scenePosition = viewToScene(viewPosition);
    if (const std::shared_ptr<Stroke> stroke = currentStroke()) {
        // A freehand stroke already under way grows by moves, not by presses.
        if (isFreehandMode())
            return;
        m_pressScenePosition = scenePosition;
        const int handle = pickEditHandle(scenePosition);
        if (handle >= 0) {
            m_editedPointIndex = std::uint32_t(handle);
            // Remembered for the release: if no move comes in between, releaseAt deletes this
            // point.
            m_pressedOnHandle = true;
        } else {
            m_editedPointIndex = insertPointNear(scenePosition);
        }
        return;
    }
    // In freehand mode a press alone draws nothing; the first move begins the stroke. In point
    // placement the press makes the stroke and its first point at once.
    if (isFreehandMode() || !createStroke(Meshing::CMRSpline, true))
        return;
    // Only touches leave a press point here, so the axis locks have no reference point for a mouse
    // press.
    if (touchPoint) {
        m_pressPoint = *touchPoint;
        m_editedPointIndex = 0;
    }
    // Drags of the first point are measured from it as from any other press.
    m_pressScenePosition = scenePosition;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    const SceneLock lock(panel->scene);
    if (const std::shared_ptr<Scene> scene = lock.scene()) {
        // Nested in the stroke macro that createStroke has just opened.
        scene->undoStack()->beginMacro(L"Add Point");
        m_pointMacroOpen = true;
        scene->undoStack()->push(std::make_shared<AddPathPointCommand>(scene, m_currentStrokeId, 0, scenePosition));
    }
}

void BrushTool::moveTo(Vector2 viewPosition, const TouchPoint *touchPoint)
{
    // Tells releaseAt that this was a drag and not a click on a handle.
    m_moved = true;
    std::shared_ptr<Stroke> stroke = currentStroke();
    if (!stroke) {
        // The first move of a freehand drag begins the stroke. In point placement a move without a
        // stroke does nothing.
        if (!isFreehandMode() || !createStroke(Meshing::CMRSpline, true))
            return;
        stroke = currentStroke();
        if (!stroke)
            return;
        if (touchPoint)
            m_pressPoint = *touchPoint;
    }
    if (isFreehandMode()) {
        // Added straight to the path without a command of its own; the stroke's macro covers the
        // whole line.
        stroke->addPoint(stroke->mapFromScene(viewToScene(viewPosition)));
        return;
    }

    // Done in view coordinates, before the conversion below, because the press point is stored in
    // them.
    if (touchPoint || stroke->m_path.size() >= 2)
        constrainedPosition(viewPosition);
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    const Vector2 scenePosition = panel->view.viewToScene(viewPosition);
    // Measured from the press and not from the last move, so the steps of a long drag do not add
    // up rounding errors.
    Vector2 offset = scenePosition - m_pressScenePosition;
    // Under the loupe the point follows the pointer at half speed or slower.
    if (magnifierOpen)
        offset = offset * (std::max(0.5f, panel->view.zoom) * 0.5f);
    // Under the loupe a pull of 40 units moves the point by 10 at zoom 0.4 (0.5 * 0.5 = 0.25) and
    // by 20 at zoom 1 (factor 0.5). Without it the point gets the full 40.
    const Vector2 target = m_pressScenePosition + offset;
    // The point may no longer exist, for example after an undo during the drag.
    if (m_editedPointIndex < stroke->m_path.size()) {
        // Each command carries the step from where the point is now, not from the press. A point
        // at x 10 with target 14 gets +4, and with the next target 17 it gets +3.
        pushCommand(std::make_shared<MoveVertexCommand>(panel->scene.sharedScene(), m_currentStrokeId,
            m_editedPointIndex, stroke->mapFromScene(target) - stroke->m_path[m_editedPointIndex]));
    }
    // The loupe follows the pointer itself, not the slowed-down point.
    if (magnifierOpen && m_toolManager)
        m_toolManager->moveMagnifier(scenePosition);
}

void BrushTool::releaseAt(Vector2 viewPosition, const TouchPoint *touchPoint)
{
    if (m_toolManager)
        m_toolManager->hideMagnifier();
    if (const std::shared_ptr<Stroke> stroke = currentStroke()) {
        // A freehand stroke takes its last point and ends. In point placement the press and the
        // moves have already done the work, so nothing is left to do. A press on a handle without
        // a move goes to the other branch and deletes that point.
        if (m_moved || !m_pressedOnHandle) {
            if (isFreehandMode()) {
                if (touchPoint)
                    constrainedPosition(viewPosition);
                stroke->addPoint(stroke->mapFromScene(viewToScene(viewPosition)));
                // The freehand stroke ends here, and with it its undo step.
                reset();
            }
        } else {
            // Not checked for null, because currentStroke above finds a stroke only through a
            // panel.
            const std::shared_ptr<RenderPanel> panel = renderPanel();
            pushCommand(std::make_shared<DeleteVertexCommand>(
                panel->scene.sharedScene(), m_currentStrokeId, m_editedPointIndex));
        }
    }
    // Runs without a stroke as well, so that the flags and the followed touch never outlast the
    // press.
    endPress();
}

void BrushTool::closePointMacro()
{
    if (m_pointMacroOpen) {
        if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
            const SceneLock lock(panel->scene);
            if (const std::shared_ptr<Scene> scene = lock.scene())
                scene->undoStack()->endMacro();
        }
    }
    // Cleared even if no scene was there to end the macro on, so the tool does not try again
    // later.
    m_pointMacroOpen = false;
}

void BrushTool::endPress()
{
    closePointMacro();
    m_moved = false;
    m_pressedOnHandle = false;
    // 0 means no touch is followed, which lets the next touch press in.
    m_trackedTouchId = 0;
}

void BrushTool::constrainedPosition(Vector2 &viewPosition)
{
    // The press point is set only when a touch begins a stroke, so other presses pass through
    // unchanged.
    if (m_pressPoint.id == -1 || !m_toolManager)
        return;
    // A locked axis keeps the coordinate of the press. Pressed at (120, 80) with X locked, a
    // pointer at (150, 95) gives (120, 95); with both axes locked the position stays at the press.
    if (m_toolManager->isXLocked())
        viewPosition.x = m_pressPoint.position.x;
    if (m_toolManager->isYLocked())
        viewPosition.y = m_pressPoint.position.y;
}

bool BrushTool::pressBelongsToTool(const Vector2 &viewPosition)
{
    // Has to come first: point handles are children of the outline's manipulator, and the walk up
    // the parents below would turn them away.
    if (pickEditHandle(viewToScene(viewPosition)) >= 0)
        return true;
    // Only the outline's own manipulator (its accept button and move handle) takes a press from the tool:
    // the handles of guides and measurements under the pointer stay put while an outline is drawn.
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    DrawContext::ElementList picked;
    context->pickElements(viewToScene(viewPosition), DrawContext::pickAcceptingInput, picked);
    // Takes the first picked element that is active and accepts input; inactive ones in front of
    // it are passed over.
    const auto element = std::find_if(picked.begin(), picked.end(), [](const std::shared_ptr<SceneElement> &candidate) {
        return candidate && candidate->isActive() && candidate->acceptsInput();
    });
    // Nothing under the pointer competes for the press, so there is no need to claim it.
    if (element == picked.end())
        return false;
    // The picked element may be a part deep inside the manipulator, so its owners are checked up
    // to the root.
    for (std::shared_ptr<SceneElement> owner = *element; owner; owner = owner->parentElement()) {
        if (owner->type() == ElementType::StrokeEditManip)
            return false;
    }
    return true;
}

bool BrushTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // Only left button presses in point placement are claimed; moves, releases and freehand
    // drawing take the usual way.
    if (!event || event->data().kind != InputKind::Press || event->data().button != leftButton || isFreehandMode())
        return false;
    return pressBelongsToTool(event->data().position);
}

bool BrushTool::filterTouchEvent(const PointList &points)
{
    // The first point decides for the whole list.
    if (points.empty() || points.front().kind != InputKind::Press || isFreehandMode())
        return false;
    return pressBelongsToTool(points.front().position);
}

void BrushTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // The null touch point marks the input as coming from the mouse.
    if (event && event->data().button == leftButton)
        pressAt(event->data().position, nullptr);
}

void BrushTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event)
        moveTo(event->data().position, nullptr);
}

void BrushTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    if (event && event->data().button == leftButton)
        releaseAt(event->data().position, nullptr);
}

bool BrushTool::isFollowed(const PointList &points) const
{
    // Only the first point of the list is compared. An id of 0 is never followed, because 0 stands
    // for no touch.
    return !points.empty() && m_trackedTouchId > 0 && points.front().id == m_trackedTouchId;
}

void BrushTool::touchPressEvent(const PointList &points)
{
    // While one finger is followed, presses of further fingers are ignored, so they cannot add
    // points.
    if (m_trackedTouchId > 0 || points.empty())
        return;
    const TouchPoint &point = points.front();
    m_trackedTouchId = point.id;
    pressAt(point.position, &point);
}

void BrushTool::touchMoveEvent(const PointList &points)
{
    if (!isFollowed(points))
        return;
    const TouchPoint &point = points.front();
    moveTo(point.position, &point);
}

void BrushTool::touchReleaseEvent(const PointList &points)
{
    if (!isFollowed(points))
        return;
    const TouchPoint &point = points.front();
    releaseAt(point.position, &point);
    // Cleared after releaseAt, which still needs it to apply the axis locks to the last freehand
    // point.
    m_pressPoint = noPressPoint();
}

void BrushTool::touchCancelEvent(const PointList &)
{
    const std::shared_ptr<Stroke> stroke = currentStroke();
    // No stroke means nothing to take back; letting go of the touch is enough for the next press
    // to work.
    if (!stroke) {
        m_trackedTouchId = 0;
        return;
    }
    if (m_pointMacroOpen) {
        const SceneLock lock(renderPanel()->scene);
        // The point just placed goes, for good; what was saved stays marked as saved.
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->undoStack()->cancelMacro();
        // Cleared before endPress, which would otherwise end the macro just cancelled.
        m_pointMacroOpen = false;
    }
    stroke->invalidateGeometry();
    endPress();
    m_pressPoint = noPressPoint();
}

bool BrushTool::gestureStartedEvent(const std::shared_ptr<GestureEvent> &event)
{
    if (!event || event->gestureType() != GestureEvent::TapAndHold)
        return false;
    if (!isFreehandMode() && m_toolManager) {
        // The drag is measured from the place of the hold from now on, so the slower movement
        // under the loupe starts at zero offset.
        m_pressScenePosition = viewToScene(event->position());
        m_toolManager->showMagnifier(m_pressScenePosition);
    }
    // In freehand mode the hold is also reported as taken, though no loupe is shown.
    return true;
}

void BrushTool::activate()
{
    // Sets up the state of a press only. The stroke id and the stroke macro are left alone here;
    // clearing them is the work of reset.
    m_pointMacroOpen = false;
    m_moved = false;
    m_pressedOnHandle = false;
    m_trackedTouchId = 0;
    m_pressPoint = noPressPoint();
}

void BrushTool::deactivate()
{
    if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
        const SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (layer) {
            // Takes the first manipulator in the layer. It goes before reset runs, while the
            // stroke it edits is still the current one.
            const SceneElement::ChildList manipulators = layer->childrenOfType(ElementType::StrokeEditManip);
            if (!manipulators.empty()) {
                std::shared_ptr<SceneElement> manip = manipulators.front();
                scene->discardElement(manip);
            }
        }
    }
    if (m_toolManager)
        m_toolManager->hideMagnifier();
    // A press whose release never came ends here, its point kept; so does a freehand stroke.
    endPress();
    m_pressPoint = noPressPoint();
    reset();
}

void BrushTool::reset()
{
    // The point macro of a press under way lies inside the stroke's: it closes first.
    closePointMacro();
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    // Looked up before the id is cleared at the end, after which it could not be found.
    const std::shared_ptr<Stroke> stroke = currentStroke();
    if (stroke && panel) {
        stroke->invalidateGeometry();
        const SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr) {
            const std::vector<std::shared_ptr<DesignLayer>> designLayers = layer->designLayers();
            if (layer->activeDesignLayerIndex() < designLayers.size())
                designLayers[layer->activeDesignLayerIndex()]->ensureStackingOrder();
        }
    }
    // Also when an undo took the stroke away meanwhile: its macro is still the tool's to close.
    if (m_strokeMacroOpen && panel) {
        const SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene())
            scene->undoStack()->endMacro();
    }
    // Asked before the fields are cleared, and the signal is sent after that, so its listeners
    // find the tool already idle.
    const bool wasOpen = hasOpenGesture();
    m_strokeMacroOpen = false;
    // With the id and both macro flags cleared, a second reset finds nothing to close. deactivate
    // can therefore follow finishDrawing without harm.
    m_currentStrokeId = 0;
    m_editedPointIndex = 0;
    // Completed or given up from the tool bar or a key, not only by input.
    if (wasOpen)
        emit gestureMayHaveEnded();
}

void BrushTool::completeStroke()
{
    const std::shared_ptr<Stroke> stroke = currentStroke();
    // An outline that is too short stays open and can be drawn further.
    if (!stroke || stroke->m_path.size() < minimumOutlinePoints)
        return;
    StrokeProperties properties(stroke);
    properties.isClosed = true;
    properties.templateBasePath = anteriorShadeMaterial;
    // Pushed while the stroke's macro is still open, so that one undo takes back the closing
    // together with the drawing.
    pushCommand(std::make_shared<EditStrokeCommand>(stroke, properties));
    // Kept for the signal, since finishDrawing clears the current stroke.
    const uint strokeId = stroke->elementId();
    finishDrawing();
    emit closedStrokeCreated(strokeId);
}

void BrushTool::finishDrawing()
{
    // Comes before the change of tool, so the macros are closed by the time another tool can work
    // on the undo stack. The manipulator is not removed here but in deactivate.
    reset();
    if (!m_toolManager)
        return;
    const std::vector<std::shared_ptr<AbstractTool>> selectionTools = m_toolManager->toolsOfType(selectionType);
    // Without a selection tool no tool stays active.
    m_toolManager->setActiveToolById(selectionTools.empty() ? -1 : selectionTools.front()->toolId());
}

void BrushTool::completeLine()
{
    // Closing strokes need three points to finish; open ones end with however many they have.
    if (m_closesStrokes)
        completeStroke();
    else
        finishDrawing();
}

bool BrushTool::contextActionTriggered(unsigned index)
{
    // The tool has a single action, at index 0. True is returned even when the outline was too
    // short to be completed.
    if (index != 0)
        return false;
    completeLine();
    return true;
}

} // namespace LibVellox
