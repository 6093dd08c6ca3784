/*
 * Turns touch and mouse input into selection changes, selection drags and box selections on the
 * active scene, with one manipulator kept over whatever is selected. A press picks under the
 * pointer and sets the state that tells the following moves what to do; the release records a drag
 * as an undo step and clears that state. Mouse events are wrapped as single-point touches and take
 * the same path. Selection changes come back through the scene's signal, which tears down the old
 * manipulator and puts up the fitting one. Picking must happen before the scene lock is taken, and
 * a drag must be recorded before its summed offset is reset.
 */
#include "tools/SelectTransformTool.h"

#include "commands/ElementGeometryCommand.h"
#include "commands/PathMoveCommand.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "manip/StrokeEditManip.h"
#include "manip/TransformManip.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "tools/OutlinePicking.h"
#include "tools/SelectionBox.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

using ElementList = std::vector<std::shared_ptr<SceneElement>>;

// The touch id under which the mouse pointer drives the tool.
constexpr int mouseTouchId = 1;
// A new box's moving corner starts this many view pixels up and left of the press.
constexpr float boxStartOffset = 2.0f;
// Symmetric scale handles: both pairs of corners and both pairs of edges.
constexpr int allSymmetricHandles = 0xDD;
// The gesture type of events that carry no gesture Qt names.
constexpr int unnamedGesture = 6;
// A press this many points from an outline's line picks it.
constexpr float outlinePickTolerance = 6.0f;

// An element passes on its own selectable state. A stroke that is not selectable still passes
// while it has an active simulation component, because a press on that component is redirected to
// the stroke.
bool isPickable(const SceneElement &element)
{
    if (element.isSelectable())
        return true;
    // The component's activity is the final answer here, so an inactive one is refused without
    // reaching the stroke test.
    if (element.type() == ElementType::SimulationComponent)
        return element.isActive();
    const auto *stroke = dynamic_cast<const Stroke *>(&element);
    return stroke && stroke->hasActiveSimulationComponent();
}

// The relative order of the remaining hits is kept, so the front element is still the first
// pickable one. Null entries go too, which lets the press handler dereference the front without a
// check.
void removeUnpickable(ElementList &elements)
{
    elements.erase(std::remove_if(elements.begin(), elements.end(),
                       [](const std::shared_ptr<SceneElement> &element) { return !element || !isPickable(*element); }),
        elements.end());
}

// A stroke of the content layer's design layers, or the fill of one.
bool isDesignOutline(ContentLayer &layer, const std::shared_ptr<SceneElement> &element)
{
    std::shared_ptr<SceneElement> outline = element;
    // A fill is judged by the stroke that owns it. If it has no parent the pointer becomes null,
    // the cast below yields null and the answer is false.
    if (outline && outline->type() == ElementType::SimulationComponent)
        outline = outline->parentElement();
    const auto *stroke = dynamic_cast<const Stroke *>(outline.get());
    return stroke && OutlinePicking::isDesignStroke(layer, *stroke);
}

bool isTwoPointStroke(const SceneElement &element)
{
    const auto *stroke = dynamic_cast<const Stroke *>(&element);
    // The type is tested besides the cast because a smile curve guide is a Stroke object too. A
    // guide with two points therefore fails here and gets the transform frame instead of the
    // stroke edit manipulator.
    return element.type() == ElementType::Stroke && stroke && stroke->m_path.size() == 2;
}

// A tooth outline whose colour the simulation made transparent and whose only child is its live fill.
bool isSimulatedTooth(const Stroke &stroke)
{
    return stroke.m_brushColor == 0 && stroke.children().size() == 1 && stroke.hasActiveSimulationComponent();
}

// Compares pointers, so it finds the very same object and not another one with equal content.
bool isSelected(const Scene &scene, const std::shared_ptr<SceneElement> &element)
{
    const ElementList &selection = scene.selection();
    return std::find(selection.begin(), selection.end(), element) != selection.end();
}

// Builds a list of one point with a fixed id. Press and move thus carry the same id, which the
// move handler compares with the one stored at the press before it moves the selection.
TouchInputEvent::PointList mousePoint(const std::shared_ptr<MouseInputEvent> &event, int kind)
{
    TouchPoint point;
    point.id = mouseTouchId;
    point.position = event->data().position;
    point.kind = kind;
    point.drawContext = event->drawContext();
    return { point };
}

} // namespace

// The manager is dereferenced for the base class before the body runs, so it must not be null. It
// is kept as a plain pointer that the tool does not own, and has to outlive the tool.
SelectTransformTool::SelectTransformTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager->drawContext())
    , m_toolManager(toolManager)
{
}

SelectTransformTool::~SelectTransformTool() = default;

int SelectTransformTool::type() const
{
    return selectionType;
}

std::shared_ptr<Layer> SelectTransformTool::manipLayerOf(Scene &scene)
{
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    return content ? content->manipLayer() : nullptr;
}

// Looks at the first child of the manipulator layer alone. This works as long as that layer holds
// one manipulator at a time, which is why the show and remove methods clear the old one before
// another goes up.
std::shared_ptr<TransformManip> SelectTransformTool::transformManipOf(Scene &scene)
{
    const std::shared_ptr<Layer> layer = manipLayerOf(scene);
    if (!layer || layer->children().empty() || layer->children().front()->type() != ElementType::TransformManip)
        return nullptr;
    return std::dynamic_pointer_cast<TransformManip>(layer->children().front());
}

bool SelectTransformTool::hasManipulator(Scene &scene)
{
    if (transformManipOf(scene))
        return true;
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    if (!content)
        return false;
    // A stroke edit manipulator can sit directly in the content layer or at the front of its
    // manipulator layer, so both places are searched, as they are on removal.
    if (!content->childrenOfType(ElementType::StrokeEditManip).empty())
        return true;
    const std::shared_ptr<Layer> layer = content->manipLayer();
    return layer && !layer->children().empty() && layer->children().front()->type() == ElementType::StrokeEditManip;
}

// Activation ----------------------------------------------------------------------------------------

void SelectTransformTool::activate()
{
    m_movingSelection = false;
    setContextActionsEnabled(false);
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    SceneLock lock(panel->scene);
    // The unique connection makes a repeated activation harmless: the slot still runs once per
    // selection change.
    if (const std::shared_ptr<Scene> scene = lock.scene())
        connect(scene.get(), &Scene::selectionChanged, this, &SelectTransformTool::onSceneSelectionChanged,
            Qt::UniqueConnection);
}

void SelectTransformTool::deactivate()
{
    if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
        removeStrokeEditManip();
        removeTransformManip();
        m_layerPlacementMode = false;
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            // Disconnected before the selection is cleared, so that a change signal raised by the
            // clearing no longer reaches the slot and cannot touch manipulators during the
            // teardown.
            disconnect(scene.get(), &Scene::selectionChanged, this, &SelectTransformTool::onSceneSelectionChanged);
            scene->clearSelection();
        }
    }
    m_movingSelection = false;
    m_addRemoveMode = false;
}

// Doubles as the general abort: touch cancel and gesture cancel call it as well. It agrees to the
// switch in every case, after recording an unfinished drag, resetting the drag and point state and
// removing manipulators and box.
bool SelectTransformTool::canDeactivate()
{
    // A drag cut short by a tool switch or a cancel keeps the elements where it left them, as one step.
    if (m_movingSelection) {
        // Has to come before the resets below, since the undo step is built from the summed offset
        // that they set to zero.
        if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
            SceneLock lock(panel->scene);
            if (const std::shared_ptr<Scene> scene = lock.scene())
                pushSelectionMove(*scene, scene);
        }
    }
    m_addRemoveMode = false;
    m_movingSelection = false;
    m_pressScenePosition = m_lastScenePosition = { 0.0f, 0.0f };
    m_appliedOffset = { 0.0f, 0.0f };
    m_editPointIndex = 0;
    m_editStrokeId = 0;
    m_draggingPoint = false;
    m_pendingPointDelete = false;
    removeStrokeEditManip();
    removeTransformManip();
    removeSelectionBox();
    m_toolManager->hideMagnifier();
    // An "Add Point" step left open would take in commands that belong to later interactions, so
    // it is closed before the tool lets go.
    if (m_pointMacroOpen) {
        if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
            SceneLock lock(panel->scene);
            if (const std::shared_ptr<Scene> scene = lock.scene())
                closePointMacro(*scene);
        }
    }
    return true;
}

void SelectTransformTool::setLayerPlacementMode(bool on)
{
    m_layerPlacementMode = on;
    if (!on) {
        removeTransformManip();
        removeStrokeEditManip();
    }
}

// Manipulators --------------------------------------------------------------------------------------

void SelectTransformTool::onSceneSelectionChanged()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    // The methods called below take the scene lock again while this one is held, so the code
    // depends on the lock being re-entrant within one thread. The same holds for a selection
    // change made by a handler that already has the lock.
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;
    updateContextActions(scene->selection().size());
    // Both kinds are removed before a new one is chosen, because a stroke edit refuses to start
    // while a transform frame is up.
    removeStrokeEditManip();
    removeTransformManip();
    showManipulatorForSelection(*scene);
}

void SelectTransformTool::showManipulatorForSelection(Scene &scene)
{
    const ElementList &selection = scene.selection();
    if (selection.empty())
        return;
    // One two-point stroke gets the stroke edit manipulator. Two such strokes, a stroke of three
    // points or a single sprite get the transform frame.
    if (selection.size() == 1 && selection.front() && isTwoPointStroke(*selection.front()))
        startStrokeEdit();
    else
        showTransformManip(false);
}

void SelectTransformTool::showTransformManip(bool acceptButtonShown)
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<Layer> layer = scene ? manipLayerOf(*scene) : nullptr;
    if (!layer || scene->selection().empty())
        return;
    // Replacing a frame reports transform mode off and then on again, so listeners see both
    // signals.
    if (transformManipOf(*scene))
        removeTransformManip();

    const ElementList selection = scene->selection();
    const auto manip = std::make_shared<TransformManip>(selection, m_toolManager);
    connect(manip.get(), &TransformManip::interactionStarted, this, &SelectTransformTool::selectionBoundsChanged);
    connect(manip.get(), &TransformManip::interactionUpdated, this, &SelectTransformTool::selectionBoundsChanged);
    connect(manip.get(), &TransformManip::interactionFinished, this, &SelectTransformTool::selectionBoundsChanged);
    connect(manip.get(), &TransformManip::accepted, this, &SelectTransformTool::transformAccepted);
    manip->setAcceptButtonShown(acceptButtonShown);

    const bool single = selection.size() == 1;
    const int singleType = single && selection.front() ? selection.front()->type() : 0;
    const bool singleSprite = singleType == ElementType::Sprite;
    // Two or more elements, one sprite or one smile curve guide get the symmetric handles; one
    // ordinary stroke gets 0. A null single element has type 0 here and is handled like the other
    // single types.
    manip->symmetricHandles
        = (!single || singleSprite || singleType == ElementType::SmileCurveGuide) ? allSymmetricHandles : 0;
    manip->setEdgeHandlesVisible(!singleSprite);
    manip->setParentElement(std::weak_ptr<SceneElement>(layer), true);

    // Only frames over simulated teeth alone keep the loupe away from their scale handles.
    const bool anyPlainStroke = std::any_of(selection.begin(), selection.end(), [](const auto &element) {
        // One ordinary stroke among simulated teeth is enough to allow the loupe. A selection
        // without strokes, such as a lone sprite, yields false.
        const auto *stroke = dynamic_cast<const Stroke *>(element.get());
        return stroke && !isSimulatedTooth(*stroke);
    });
    manip->setScaleHandlesAllowMagnifier(anyPlainStroke);
    emit transformModeChanged(true);
}

// Does nothing when no frame is up, so callers need not check first, and the mode signal goes out
// just when a frame was really removed.
void SelectTransformTool::removeTransformManip()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<TransformManip> manip = scene ? transformManipOf(*scene) : nullptr;
    if (!manip)
        return;
    manipLayerOf(*scene)->removeChild(manip);
    emit transformModeChanged(false);
}

void SelectTransformTool::startStrokeEdit()
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel)
        return;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<Layer> layer = scene ? manipLayerOf(*scene) : nullptr;
    // Needs exactly one selected element and no transform frame. A caller that wants to swap the
    // frame for point handles has to remove the frame first.
    if (!layer || scene->selection().size() != 1 || transformManipOf(*scene))
        return;
    const std::shared_ptr<SceneElement> element = scene->selection().front();
    const auto stroke = std::dynamic_pointer_cast<Stroke>(element);
    if (!stroke || (element->type() != ElementType::Stroke && element->type() != ElementType::SmileCurveGuide))
        return;

    std::shared_ptr<Texture2D> handleTexture;
    const auto manip = std::make_shared<StrokeEditManip>(element->id(), context, handleTexture);
    manip->setParentElement(std::weak_ptr<SceneElement>(layer), true);
    // A line of two points has no accept button; from three points on it is shown.
    manip->setAcceptButtonShown(stroke->m_path.size() > 2);
    manip->refreshHandles();
    connect(manip.get(), &StrokeEditManip::accepted, this, &SelectTransformTool::strokeEditAccepted);

    // A closed outline is framed so that its height spans two thirds of the view.
    if (stroke->m_path.isClosed() && panel->viewBounds.height > 0) {
        const BoundingBox box = stroke->m_path.aabb();
        // A flat outline has no height to divide by, so the view stays as it is.
        if (box.offset.y > 0.0f) {
            SceneView view = panel->view;
            // With a view 1000 high, a box offset of 50 and a scale factor of 1, the zoom is 1 /
            // (2 * 330 / 50) = 1 / 13.2, about 0.076. An outline twice as high doubles the value:
            // here a larger zoom shows more of the scene.
            view.setZoom(
                context->contentScaleFactor / (2.0f * (0.33f * float(panel->viewBounds.height) / box.offset.y)), true);
            view.setPosition(box.center, true);
            panel->setViewBounds(view);
        }
    }
    if (element->type() == ElementType::SmileCurveGuide)
        manip->setSymmetryButtonShown(true);
}

// Clears both places where the manipulator can live, and is harmless when neither holds one.
// Unlike the removal of the transform frame it sends no mode signal.
void SelectTransformTool::removeStrokeEditManip()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> content = scene ? scene->activeContentLayer() : nullptr;
    if (!content)
        return;
    const auto drawn = content->childrenOfType(ElementType::StrokeEditManip);
    if (!drawn.empty()) {
        std::shared_ptr<SceneElement> manip = drawn.front();
        scene->discardElement(manip);
    }
    const std::shared_ptr<Layer> layer = content->manipLayer();
    if (layer && !layer->children().empty() && layer->children().front()->type() == ElementType::StrokeEditManip)
        layer->removeChild(layer->children().front());
}

void SelectTransformTool::removeSelectionBox()
{
    if (!m_selectionBox)
        return;
    m_selectionBox->setActive(false, true);
    if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
        SceneLock lock(panel->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            std::shared_ptr<SceneElement> box = m_selectionBox;
            scene->discardElement(box);
        }
    }
    // Reset even when the panel or the scene is gone, because a non-null pointer is what marks a
    // box drag as running for the move, release and open-gesture checks.
    m_selectionBox.reset();
}

// Input ---------------------------------------------------------------------------------------------

void SelectTransformTool::touchPressEvent(const PointList &points)
{
    // Cleared ahead of every early return, so a press that is ignored or goes to point editing is
    // not reported as a pure selection change.
    m_pressChangedOnlySelection = false;
    // A further press during a selection drag is ignored, which keeps the drag's start position,
    // touch id and summed offset intact.
    if (m_movingSelection || points.empty())
        return;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel)
        return;
    const TouchPoint &point = points.front();
    const Vector2 scenePoint = panel->view.viewToScene(point.position);
    if (m_addRemoveMode) {
        handleTapAddRemove(context.get(), scenePoint);
        return;
    }

    // Picks take the draw context's state mutex, which comes before the scene lock.
    ElementList hits;
    context->pickElements(scenePoint, DrawContext::pickAll, hits);
    removeUnpickable(hits);

    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;

    // The design's outlines are picked by the line they draw and by their inside, topmost first, unless
    // something else (a handle, a measurement) lies on top where the press went.
    if (const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer()) {
        if (hits.empty() || isDesignOutline(*layer, hits.front())) {
            // Multiplying by the zoom turns the tolerance from view size into scene units, so it
            // feels the same at each zoom. With a scale factor of 2 and a zoom of 0.5 it is 6 * 2
            // * 0.5 = 6 units.
            const float tolerance = outlinePickTolerance * context->contentScaleFactor * panel->view.zoom;
            if (const std::shared_ptr<Stroke> outline = OutlinePicking::strokeAt(
                    *layer, scenePoint, tolerance, [](const Stroke &stroke) { return isPickable(stroke); }))
                hits.insert(hits.begin(), outline);
        }
    }

    if (hits.empty()) {
        // While a photo is placed its selection and frame stay: no box either, which would take them.
        if (m_layerPlacementMode)
            return;
        if (const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer()) {
            const float tolerance = outlinePickTolerance * context->contentScaleFactor * panel->view.zoom;
            if (const std::shared_ptr<Stroke> unpickable = OutlinePicking::strokeAt(
                    *layer, scenePoint, tolerance, [](const Stroke &stroke) { return !isPickable(stroke); }))
                emit unpickableOutlinePressed(unpickable->id());
        }
        // With the manipulators gone first, a change signal raised by the clearing finds none to
        // remove, and it puts up none for an empty selection.
        removeStrokeEditManip();
        removeTransformManip();
        scene->clearSelection();
        // A selection box is an element of the scene.
        m_pressChangedOnlySelection = !m_boxSelectionEnabled;
        if (!m_selectionBox && m_boxSelectionEnabled) {
            // The box starts inactive and is activated by the first move, so a plain tap on empty
            // canvas never turns it on. Point 0 stays at the press as the anchor, and point 1 is
            // the corner that follows the pointer.
            m_selectionBox = std::make_shared<SelectionBox>();
            m_selectionBox->setActive(false, true);
            scene->addElement(m_selectionBox);
            m_selectionBox->m_path.addPoint(scenePoint);
            m_selectionBox->m_path.addPoint(
                panel->view.viewToScene(point.position - Vector2 { boxStartOffset, boxStartOffset }));
        }
        return;
    }

    const std::shared_ptr<SceneElement> &first = hits.front();
    std::shared_ptr<SceneElement> candidate = first;
    const std::shared_ptr<SceneElement> parent = first->parentElement();
    // A hit on a part stands for its owner: a point handle for its stroke edit manipulator, a
    // simulation component for its stroke. A component without a parent leaves no candidate, and
    // the press ends below.
    if ((first->type() == ElementType::ControlPoint && parent && parent->type() == ElementType::StrokeEditManip)
        || first->type() == ElementType::SimulationComponent)
        candidate = parent;
    if (!candidate)
        return;

    // While a transform frame is up, a press reaching this point starts no drag here; it drops the
    // frame if the candidate is not part of it and goes on to select. Without a frame, as with a
    // two-point stroke under its edit handles, a press on a selected element starts the move.
    if (const std::shared_ptr<TransformManip> manip = transformManipOf(*scene)) {
        if (!manip->containsElement(candidate))
            removeTransformManip();
    } else if (isSelected(*scene, first)) {
        // Nothing moves before the drag does.
        m_movingSelection = true;
        m_lastScenePosition = scenePoint;
        m_appliedOffset = { 0.0f, 0.0f };
        m_moveTouchId = point.id;
        m_pressChangedOnlySelection = true;
        return;
    }

    // Sent before the selection is set and while the scene lock is held, so a listener still finds
    // the previous selection. It goes out in layer placement mode too, where the selection then
    // stays unchanged.
    if (candidate->type() == ElementType::Stroke && candidate->children().size() == 1)
        emit singleStrokeSelected(candidate->id());
    if (!m_layerPlacementMode)
        scene->setSelection({ candidate });
    m_pressChangedOnlySelection = true;
}

void SelectTransformTool::touchMoveEvent(const PointList &points)
{
    if (points.empty())
        return;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    const TouchPoint &point = points.front();
    const Vector2 scenePoint = panel->view.viewToScene(point.position);
    // Any move, however small, turns the tap into something else, so the release will no longer
    // delete the point.
    m_pendingPointDelete = false;

    // The selection follows just the touch that started the drag; a move led by another touch id
    // does not shift it.
    if (m_movingSelection && point.id == m_moveTouchId) {
        Vector2 step = scenePoint - m_lastScenePosition;
        // Stored unscaled, so each step is measured from the pointer's real last position.
        // Movement damped by the loupe or dropped by an axis lock is not caught up later.
        m_lastScenePosition = scenePoint;
        if (magnifierOpen)
            step = step * (std::max(0.5f, panel->view.zoom) * 0.5f);
        if (m_toolManager->isXLocked())
            step.x = 0.0f;
        if (m_toolManager->isYLocked())
            step.y = 0.0f;
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            return;
        for (const std::shared_ptr<SceneElement> &element : scene->selection())
            element->moveBy(step);
        // Summed after scaling and locking, so the total equals what the elements really moved and
        // can serve as the undo offset.
        m_appliedOffset = m_appliedOffset + step;
        return;
    }
    if (m_draggingPoint)
        dragPoint(panel, scenePoint);
    else if (m_selectionBox)
        updateBoxSelection(panel, scenePoint);
}

// Runs in two locked phases with the pick between them: the first moves the corner and measures
// the box, the second filters the hits and sets the selection.
void SelectTransformTool::updateBoxSelection(const std::shared_ptr<RenderPanel> &panel, const Vector2 &corner)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    BoundingBox box;
    {
        SceneLock lock(panel->scene);
        if (!lock.scene())
            return;
        m_selectionBox->setPoint(1, corner);
        m_selectionBox->setActive(true, true);
        const Vector2 a = m_selectionBox->m_path[0];
        const Vector2 b = m_selectionBox->m_path[1];
        box.center = (a + b) * 0.5f;
        // The centre stays in scene coordinates while the half sizes are measured in the view.
        // Corners at (10, 40) and (110, 20) there differ by (-100, 20), which gives an offset of
        // (50, 10); the absolute values make the drag direction irrelevant.
        const Vector2 extent = panel->view.sceneToCentered(a) - panel->view.sceneToCentered(b);
        box.offset = { std::abs(extent.x) * 0.5f, std::abs(extent.y) * 0.5f };
    }

    // Picked without the scene lock: the pick takes the state mutex first.
    ElementList hits;
    context->pickElementsInBox(box, hits,
        { ElementType::Stroke, ElementType::Sprite, ElementType::SmileCurveGuide, ElementType::SimulationComponent });

    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    // The lock was released for the pick, so scene and box are checked again before use.
    if (!scene || !m_selectionBox)
        return;
    // The box picks what it encloses, as far as the box reaches on both axes.
    const Vector2 a = m_selectionBox->m_path[0];
    const Vector2 b = m_selectionBox->m_path[1];
    const Vector2 low(std::min(a.x, b.x), std::min(a.y, b.y));
    const Vector2 high(std::max(a.x, b.x), std::max(a.y, b.y));
    const auto enclosed = [&](SceneElement &element) {
        auto *stroke = dynamic_cast<Stroke *>(&element);
        // A stroke is measured by the line it draws, other elements by their own bounds. Touching
        // the edge counts as enclosed: with a box up to x = 100, a centre of 90 and half width 10
        // fit, while half width 11 reaches 101 and does not.
        const BoundingBox bounds = stroke ? OutlinePicking::boundsOf(OutlinePicking::drawnLine(*stroke)) : element.bounds();
        return bounds.valid && bounds.center.x - bounds.offset.x >= low.x && bounds.center.x + bounds.offset.x <= high.x
            && bounds.center.y - bounds.offset.y >= low.y && bounds.center.y + bounds.offset.y <= high.y;
    };
    ElementList selection;
    for (const std::shared_ptr<SceneElement> &hit : hits) {
        if (!hit || hit == m_selectionBox || !isPickable(*hit))
            continue;
        // A hit fill stands for its stroke. When the stroke and its fill are both hit, the search
        // below keeps the stroke from entering the selection twice.
        std::shared_ptr<SceneElement> element
            = hit->type() == ElementType::SimulationComponent ? hit->parentElement() : hit;
        if (element && enclosed(*element) && std::find(selection.begin(), selection.end(), element) == selection.end())
            selection.push_back(element);
    }
    // Replaces the selection on each move, so elements leave it again when the box shrinks and a
    // box around nothing empties it.
    scene->setSelection(selection);
}

void SelectTransformTool::touchReleaseEvent(const PointList &points)
{
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const std::shared_ptr<RenderPanel> panel = context ? context->renderPanel() : nullptr;
    if (!panel)
        return;
    // A tap on a point handle without a move deletes the point under the release.
    std::shared_ptr<SceneElement> tappedHandle;
    if (m_pendingPointDelete && !points.empty()) {
        ElementList hits;
        context->pickElements(panel->view.viewToScene(points.front().position), DrawContext::pickNearest, hits,
            { ElementType::ControlPoint });
        if (!hits.empty())
            tappedHandle = hits.front();
    }
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;

    // Must run before the summed offset is cleared further down.
    if (m_movingSelection)
        pushSelectionMove(*scene, scene);
    // The selection changes of the drag have already put up the fitting manipulator; a selection that
    // did not change still needs one.
    if (m_selectionBox && !hasManipulator(*scene))
        showManipulatorForSelection(*scene);
    m_toolManager->hideMagnifier();
    // The tapped point is deleted while the edit state is still set; the resets of point index and
    // stroke id follow afterwards.
    if (m_pendingPointDelete && tappedHandle)
        deletePointUnder(tappedHandle, *scene, scene);
    m_pendingPointDelete = false;
    removeSelectionBox();
    closePointMacro(*scene);
    m_movingSelection = false;
    m_appliedOffset = { 0.0f, 0.0f };
    m_editPointIndex = 0;
    m_editStrokeId = 0;
    m_draggingPoint = false;
    // Sent for each release that finds a scene, a plain tap included, and with the scene lock
    // still held.
    emit interactionFinished();
}

// Records a finished drag as one undo step; the caller holds the scene lock. Steps of (3, 0) and
// (2, 1) have summed to (5, 1), and each command gets that offset. A stroke is recorded as a path
// move, another element as a geometry change.
void SelectTransformTool::pushSelectionMove(Scene &scene, const std::shared_ptr<Scene> &sceneOwner)
{
    UndoStack *stack = scene.undoStack();
    // The commands carry what the drag applied, so that undo returns the elements exactly.
    const Vector2 offset = m_appliedOffset;
    // A tap, or a drag that came back to its start, moved nothing: no step.
    if (offset.x == 0.0f && offset.y == 0.0f)
        return;
    stack->beginMacro(L"Move Selected Elements");
    const ElementList selection = scene.selection();
    for (const std::shared_ptr<SceneElement> &element : selection) {
        std::shared_ptr<UndoCommand> command;
        if (auto stroke = std::dynamic_pointer_cast<Stroke>(element))
            command = std::make_shared<PathMoveCommand>(sceneOwner, stroke, offset);
        else
            command = std::make_shared<ElementGeometryCommand>(&scene, element, offset);
        // Already moved live: undone here, the push's redo puts it back.
        command->undo();
        stack->push(command);
    }
    stack->endMacro();
}

void SelectTransformTool::touchCancelEvent(const PointList &)
{
    // A cancelled touch is not rolled back: the elements stay where the drag left them and the
    // move can be undone.
    canDeactivate();
}

void SelectTransformTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    touchPressEvent(mousePoint(event, InputKind::Press));
    // The record of the previous event is dropped first, so a press that does more than select
    // leaves none behind.
    m_onlySelectionEvent.reset();
    if (m_pressChangedOnlySelection)
        m_onlySelectionEvent = event;
}

bool SelectTransformTool::mouseEventChangedOnlySelection(const std::shared_ptr<MouseInputEvent> &event) const
{
    // Owner-equal only to the very event: the weak reference keeps its control block from being reused.
    return event && !m_onlySelectionEvent.expired() && !m_onlySelectionEvent.owner_before(event)
        && !event.owner_before(m_onlySelectionEvent);
}

void SelectTransformTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    touchMoveEvent(mousePoint(event, InputKind::Move));
}

void SelectTransformTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // A release that ends no box, point edit, loupe or move changes nothing; what the events before it
    // changed their own frames drew.
    const bool onlySelection = !m_selectionBox && !m_pendingPointDelete && !m_draggingPoint && !m_pointMacroOpen
        && !magnifierOpen && m_appliedOffset.x == 0.0f && m_appliedOffset.y == 0.0f;
    touchReleaseEvent(mousePoint(event, InputKind::Release));
    m_onlySelectionEvent.reset();
    if (onlySelection)
        m_onlySelectionEvent = event;
}

// Gestures ------------------------------------------------------------------------------------------

bool SelectTransformTool::handleGestureEvent(const std::shared_ptr<GestureEvent> &event)
{
    // Any gesture ends a box drag, even a type that is declined below, so a second finger does not
    // leave a box behind.
    removeSelectionBox();
    switch (event->gestureType()) {
    case GestureEvent::TapAndHold:
    case GestureEvent::Pan:
    case GestureEvent::Pinch:
    case unnamedGesture:
        return AbstractTool::handleGestureEvent(event);
    default:
        return false;
    }
}

bool SelectTransformTool::gestureNoneEvent(const std::shared_ptr<GestureEvent> &)
{
    return true;
}

bool SelectTransformTool::gestureStartedEvent(const std::shared_ptr<GestureEvent> &)
{
    removeSelectionBox();
    return false;
}

bool SelectTransformTool::gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event)
{
    // Pinch and pan updates are reported as unhandled and other gesture types as handled.
    return event->gestureType() != GestureEvent::Pinch && event->gestureType() != GestureEvent::Pan;
}

bool SelectTransformTool::gestureFinishedEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

bool SelectTransformTool::gestureCanceledEvent(const std::shared_ptr<GestureEvent> &)
{
    // Takes the same way out as a cancelled touch, so a selection drag in progress is kept and
    // recorded.
    canDeactivate();
    return true;
}

} // namespace LibVellox
