// The selection tool's edit actions: the context actions Mirror, Duplicate and Delete, closing and
// opening a stroke, the palette's brush changes and snapping a stroke's children onto its path.

#include "tools/SelectTransformTool.h"

#include "base/PackedColor.h"
#include "commands/CloneElementCommand.h"
#include "commands/DeleteElementCommand.h"
#include "commands/EditStrokeCommand.h"
#include "commands/EditStrokeWidthCommand.h"
#include "commands/HideElementCommand.h"
#include "commands/StrokeProperties.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "tools/ToolContextAction.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

namespace LibVellox {

namespace {

using ElementList = std::vector<std::shared_ptr<SceneElement>>;

struct ActionDefinition
{
    const char *text;
    const char *iconName;
};

// In the order of the action indexes.
constexpr ActionDefinition actionDefinitions[] = {
    { QT_TRANSLATE_NOOP("LibVellox::SelectTransformTool", "Mirror"), "Mirror" },
    { QT_TRANSLATE_NOOP("LibVellox::SelectTransformTool", "Duplicate"), "Copy" },
    { QT_TRANSLATE_NOOP("LibVellox::SelectTransformTool", "Delete"), "Delete" },
};

// Closing an outline that has no material yet gives it the anterior teeth's.
const char *const closedOutlineMaterial = ":/SimulationMaterials/LMX-Anteriores";
const Vector2 duplicateOffset { 10.0f, 10.0f };
// The mirror axis is vertical, given by two points this far above and below the axis's x.
constexpr float mirrorAxisReach = 100.0f;

std::shared_ptr<Stroke> asStroke(const std::shared_ptr<SceneElement> &element)
{
    return element && element->type() == ElementType::Stroke ? std::dynamic_pointer_cast<Stroke>(element) : nullptr;
}

// The strokes of the active design layer in child order; none when the active index names no layer.
ElementList designLayerStrokes(Scene &scene)
{
    ElementList strokes;
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    const std::shared_ptr<DesignLayer> design = content ? content->activeDesignLayer() : nullptr;
    if (!design)
        return strokes;
    for (const std::shared_ptr<SceneElement> &child : design->children()) {
        if (child && child->type() == ElementType::Stroke)
            strokes.push_back(child);
    }
    return strokes;
}

// The x of the midline guide's handle in the active content layer's guides layer; 0 without them.
float mirrorAxisX(Scene &scene)
{
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    const auto guides
        = content ? std::dynamic_pointer_cast<GuidesLayer>(content->childByKey(ContentLayer::guidesLayerKey)) : nullptr;
    const auto midline
        = guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)) : nullptr;
    const std::shared_ptr<ControlPointVersioned> handle = midline ? midline->handle() : nullptr;
    return handle ? handle->position().x : 0.0f;
}

// Runs work under the scene lock with a copy of the selection when the panel shows a scene and the
// selection is not empty; answers whether it ran.
bool withSelection(
    const std::shared_ptr<RenderPanel> &panel, const std::function<void(Scene &, const ElementList &)> &work)
{
    if (!panel)
        return false;
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene || scene->selection().empty())
        return false;
    const ElementList selection = scene->selection();
    work(*scene, selection);
    return true;
}

// A tooth outline's copy moves by a quarter of its width towards negative x in the quadrants 1 and 4
// (positive x in the others) and by a quarter of its height towards negative y; any other copy by
// (10, 10).
Vector2 duplicateOffsetFor(const std::shared_ptr<SceneElement> &element)
{
    const std::shared_ptr<Stroke> stroke = asStroke(element);
    if (!stroke || !stroke->m_path.isClosed())
        return duplicateOffset;
    const QString tag = stroke->toothTag();
    const int quadrant = tag.isEmpty() ? -1 : tag.at(0).digitValue();
    if (quadrant <= 0)
        return duplicateOffset;
    const Vector2 halfExtents = stroke->bounds().offset;
    const float side = quadrant == 1 || quadrant == 4 ? -0.5f : 0.5f;
    return { side * halfExtents.x, -0.5f * halfExtents.y };
}

} // namespace

// Context actions ---------------------------------------------------------------------------------

void SelectTransformTool::buildContextActions()
{
    for (const ActionDefinition &definition : actionDefinitions) {
        auto action = std::make_shared<ToolContextAction>(
            QCoreApplication::translate("LibVellox::SelectTransformTool", definition.text), false,
            QString::fromLatin1(definition.iconName));
        action->setSourceText("LibVellox::SelectTransformTool", definition.text);
        addContextAction(action);
    }
}

void SelectTransformTool::setContextActionsEnabled(bool enabled)
{
    for (const std::shared_ptr<ToolContextAction> &action : contextActions())
        action->setEnabled(enabled);
}

void SelectTransformTool::updateContextActions(std::size_t selectionSize)
{
    const ContextActionList &actions = contextActions();
    actions[mirrorAction]->setEnabled(selectionSize > 0);
    actions[duplicateAction]->setEnabled(selectionSize == 1);
    actions[deleteAction]->setEnabled(selectionSize > 0);
}

bool SelectTransformTool::contextActionTriggered(unsigned index)
{
    switch (index) {
    case mirrorAction:
        mirrorSelection();
        return true;
    case duplicateAction:
        duplicateSelection();
        return true;
    case deleteAction:
        deleteSelection();
        return true;
    default:
        return false;
    }
}

// Copies ------------------------------------------------------------------------------------------

void SelectTransformTool::mirrorSelection()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    float axisX = 0.0f;
    {
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            return;
        axisX = mirrorAxisX(*scene);
    }
    cloneSelection({ 0.0f, 0.0f }, { axisX, mirrorAxisReach }, { axisX, -mirrorAxisReach });
}

void SelectTransformTool::duplicateSelection()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    Vector2 offset = duplicateOffset;
    {
        SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        if (!scene)
            return;
        if (!scene->selection().empty())
            offset = duplicateOffsetFor(scene->selection().front());
    }
    // Equal axis points: no mirroring.
    cloneSelection(offset, { 0.0f, 0.0f }, { 0.0f, 0.0f });
}

void SelectTransformTool::cloneSelection(const Vector2 &offset, const Vector2 &axisA, const Vector2 &axisB)
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return;
    ElementList selection;
    ElementList strokesBefore;
    std::shared_ptr<Scene> scene;
    {
        SceneLock lock(panel->scene);
        scene = lock.scene();
        if (!scene || scene->selection().empty())
            return;
        selection = scene->selection();
        strokesBefore = designLayerStrokes(*scene);
        removeStrokeEditManip();
        removeTransformManip();
        scene->undoStack()->beginMacro(L"Clone Selected Elements");
        scene->clearSelection();
    }

    // Each push takes the scene lock again; the scene is held, so the macro closes where it opened.
    const std::weak_ptr<Scene> heldScene = scene;
    std::shared_ptr<Stroke> lastSource;
    int copied = 0;
    for (const std::shared_ptr<SceneElement> &element : selection) {
        const std::shared_ptr<Stroke> stroke = asStroke(element);
        if (!stroke)
            continue;
        {
            SceneLock lock(heldScene);
            scene->undoStack()->push(std::make_shared<CloneElementCommand>(scene, stroke, offset, axisA, axisB));
        }
        lastSource = stroke;
        ++copied;
        emit strokeMirrored();
    }

    unsigned int newStrokeId = 0;
    {
        SceneLock lock(heldScene);
        scene->undoStack()->endMacro();
        const ElementList strokesAfter = designLayerStrokes(*scene);
        ElementList copies;
        std::copy_if(strokesAfter.begin(), strokesAfter.end(), std::back_inserter(copies),
            [&strokesBefore](const std::shared_ptr<SceneElement> &stroke) {
                return std::find(strokesBefore.begin(), strokesBefore.end(), stroke) == strokesBefore.end();
            });
        if (!copies.empty())
            newStrokeId = copies.back()->id();
        scene->clearSelection();
        removeTransformManip();
        scene->setSelection(copies);
        // While the tool listens, the selection change has put up the manipulator already; a second
        // one would stack a stroke edit manipulator on the same stroke.
        if (!hasManipulator(*scene)) {
            if (copied == 1 && lastSource->m_path.size() == 2)
                startStrokeEdit();
            else
                showTransformManip(false);
        }
    }
    emit strokeDuplicated(newStrokeId);
}

// Deletion ----------------------------------------------------------------------------------------

void SelectTransformTool::deleteSelection()
{
    withSelection(renderPanel(), [this](Scene &scene, const ElementList &selection) {
        UndoStack *stack = scene.undoStack();
        stack->beginMacro(L"Delete elements");
        for (const std::shared_ptr<SceneElement> &element : selection) {
            // A smile curve guide is only hidden.
            if (element->type() == ElementType::SmileCurveGuide)
                stack->push(std::make_shared<HideElementCommand>(&scene, int(element->id())));
            else
                stack->push(std::make_shared<DeleteElementCommand>(element));
        }
        stack->endMacro();
        removeStrokeEditManip();
        removeTransformManip();
        scene.clearSelection();
    });
}

// Edits in place ----------------------------------------------------------------------------------

void SelectTransformTool::toggleSelectedStrokeClosed()
{
    unsigned int elementId = 0;
    bool closed = false;
    const bool edited = withSelection(renderPanel(), [&](Scene &scene, const ElementList &selection) {
        elementId = selection.front()->id();
        // Only a stroke opens or closes: any other first element is answered as open, with no step.
        const std::shared_ptr<Stroke> stroke = asStroke(selection.front());
        if (!stroke)
            return;
        StrokeProperties properties(stroke);
        closed = !properties.isClosed;
        properties.isClosed = closed;
        if (closed && properties.templateBasePath.empty())
            properties.templateBasePath = closedOutlineMaterial;
        UndoStack *stack = scene.undoStack();
        stack->beginMacro(L"Close/Open Selected Lines");
        stack->push(std::make_shared<EditStrokeCommand>(stroke, properties));
        stack->endMacro();
    });
    if (edited)
        emit strokeClosedChanged(elementId, closed);
}

namespace {

// One step that edits the properties of every selected stroke; other elements are left alone.
void pushStrokePropertyEdit(
    const std::shared_ptr<RenderPanel> &panel, const std::function<void(StrokeProperties &)> &change)
{
    withSelection(panel, [&change](Scene &scene, const ElementList &selection) {
        const auto edit = std::make_shared<UndoCommand>();
        bool strokes = false;
        for (const std::shared_ptr<SceneElement> &element : selection) {
            if (const std::shared_ptr<Stroke> stroke = asStroke(element)) {
                StrokeProperties properties(stroke);
                change(properties);
                edit->addChild(std::make_shared<EditStrokeCommand>(stroke, properties));
                strokes = true;
            }
        }
        // A selection without strokes leaves no empty step on the undo stack.
        if (strokes)
            scene.undoStack()->push(edit);
    });
}

} // namespace

void SelectTransformTool::brushColorChanged(const std::uint8_t *rgba)
{
    if (!rgba)
        return;
    const PackedColor color = packColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    pushStrokePropertyEdit(renderPanel(), [color](StrokeProperties &properties) {
        properties.brushColor = color;
        properties.stashedBrushColor = color;
    });
}

void SelectTransformTool::brushLineStyleChanged(int lineStyle)
{
    pushStrokePropertyEdit(
        renderPanel(), [lineStyle](StrokeProperties &properties) { properties.brushLineStyle = lineStyle; });
}

void SelectTransformTool::brushWidthChanged(float width)
{
    withSelection(renderPanel(), [width](Scene &scene, const ElementList &selection) {
        if (std::none_of(selection.begin(), selection.end(),
                [](const std::shared_ptr<SceneElement> &element) { return bool(asStroke(element)); }))
            return;
        const auto edit = std::make_shared<EditStrokeWidthCommand>(width);
        edit->addStrokes(selection);
        scene.undoStack()->push(edit);
    });
}

void SelectTransformTool::snapChildrenToPath()
{
    withSelection(renderPanel(), [](Scene &, const ElementList &selection) {
        const std::shared_ptr<Stroke> stroke = asStroke(selection.front());
        if (!stroke)
            return;
        const SceneElement::ChildList children = stroke->children();
        const std::size_t count = std::min<std::size_t>(children.size(), stroke->m_path.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (children[i])
                children[i]->setPosition(stroke->m_path[i]);
        }
    });
}

} // namespace LibVellox
