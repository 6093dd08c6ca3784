/*
 * Turns a pointer drag into a distortion stroke that is a child of the shown photo. The first move
 * creates an empty stroke and opens an undo macro, a later move lays the first segment and sets up
 * the brush, and further moves append points until the release closes the macro. Between events
 * the stroke is known only by its element id and is looked up again under the scene lock, so it
 * can vanish without leaving a stale pointer. Touch and mouse input share this path and differ in
 * the point id, the axis locks and how the last point is added.
 */
#include "tools/SmudgeTool.h"

#include "commands/NewChildElementCommand.h"
#include "input/MouseInputEvent.h"
#include "layers/ContentLayer.h"
#include "math/Matrix4x4.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/DistortionStroke.h"
#include "strokes/BrushDefinitionV2.h"
#include "strokes/Meshing.h"
#include "strokes/MeshingStroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace LibVellox {

namespace {

// The result points into the given list, so it is valid only as long as that list; null when no
// entry has the id.
const TouchPoint *findPointer(const AbstractTool::PointList &points, int id)
{
    const auto found = std::find_if(points.begin(), points.end(), [id](const TouchPoint &p) { return p.id == id; });
    return found == points.end() ? nullptr : &*found;
}

} // namespace

SmudgeTool::SmudgeTool(const QString &name, ToolManager *toolManager)
    : AbstractTool(name, toolManager->drawContext())
    , m_toolManager(toolManager)
{
}

SmudgeTool::~SmudgeTool() = default;

int SmudgeTool::type() const
{
    return brushType;
}

bool SmudgeTool::filterTouchEvent(const PointList &)
{
    return true;
}

bool SmudgeTool::filterMouseEvent(const std::shared_ptr<MouseInputEvent> &)
{
    return true;
}

// The smudge brush has no context actions.
bool SmudgeTool::contextActionTriggered(unsigned)
{
    return false;
}

bool SmudgeTool::gestureStartedEvent(const std::shared_ptr<GestureEvent> &)
{
    return false;
}

std::shared_ptr<Sprite> SmudgeTool::photo(const Scene &scene) const
{
    const std::shared_ptr<ContentLayer> content = scene.activeContentLayer();
    if (!content)
        return nullptr;
    // Without a photo for the active tag the strokes go onto the primary photo.
    const std::shared_ptr<Sprite> tagged = content->photoByTag(scene.activePhotoTag());
    return tagged ? tagged : content->primaryPhoto();
}

// Searches below the photo that is shown now, so a stroke that was removed, or that lies on
// another photo after the active tag changed, yields null just like an id of -1.
std::shared_ptr<DistortionStroke> SmudgeTool::currentStroke() const
{
    if (m_strokeId < 0)
        return nullptr;
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel)
        return nullptr;
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<Sprite> shown = scene ? photo(*scene) : nullptr;
    if (!shown)
        return nullptr;
    return std::dynamic_pointer_cast<DistortionStroke>(SceneElement::findById(shown, ElementId(m_strokeId)));
}

// Leaves m_strokeId alone: callers that drop the stroke reset the id themselves.
void SmudgeTool::clearDragState()
{
    m_macroOpen = false;
    m_moved = false;
    m_activePointerId = 0;
    m_pressPoint.id = -1;
}

void SmudgeTool::activate()
{
    clearDragState();
    m_strokeId = -1;
}

void SmudgeTool::deactivate()
{
    // A stroke whose release never came is finished where the pointer last was.
    if (m_macroOpen || currentStroke())
        finishStroke(std::nullopt, true);
    if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
        const SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> content = scene ? scene->activeContentLayer() : nullptr;
        SceneElement::ChildList manipulators
            = content ? content->childrenOfType(ElementType::StrokeEditManip) : SceneElement::ChildList();
        if (!manipulators.empty())
            scene->discardElement(manipulators.front());
    }
    m_toolManager->hideMagnifier();
}

// Pointer records ---------------------------------------------------------------------------------

void SmudgeTool::touchPressEvent(const PointList &points)
{
    // While a finger with a positive id is held, further fingers are ignored; 0 stands for no held
    // pointer.
    if (m_activePointerId > 0 || points.empty())
        return;
    m_activePointerId = points.front().id;
    if (currentStroke())
        return;
    m_pressPoint = { points.front().id, points.front().position };
}

void SmudgeTool::touchMoveEvent(const PointList &points)
{
    // Only the finger that began the drag extends the stroke; a record without it changes nothing.
    const TouchPoint *point = findPointer(points, m_activePointerId);
    if (!point)
        return;
    m_moved = true;
    extendStroke({ point->id, point->position });
}

void SmudgeTool::touchReleaseEvent(const PointList &points)
{
    const TouchPoint *point = findPointer(points, m_activePointerId);
    if (!point)
        return;
    finishStroke(point->position, false);
}

void SmudgeTool::touchCancelEvent(const PointList &)
{
    if (const std::shared_ptr<RenderPanel> panel = renderPanel()) {
        const SceneLock lock(panel->scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        // The stroke leaves with its macro, for good; the saved position of the history is not touched.
        if (scene && m_macroOpen)
            scene->undoStack()->cancelMacro();
        // Looked up only after the macro is cancelled, so it finds a stroke only if one is still
        // below the photo. The id must therefore be reset after this, not before.
        if (const std::shared_ptr<DistortionStroke> stroke = currentStroke())
            stroke->invalidateGeometry();
    }
    clearDragState();
    m_strokeId = -1;
}

// Host mouse events --------------------------------------------------------------------------------

void SmudgeTool::mousePressEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // The id -1 marks a mouse press; finishStroke applies the axis locks only to other ids.
    if (!currentStroke())
        m_pressPoint = { -1, event->data().position };
}

void SmudgeTool::mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    m_moved = true;
    extendStroke({ -1, event->data().position });
}

void SmudgeTool::mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event)
{
    // finishStroke clears the drag state, including the held finger's id, which a mouse release
    // must not forget.
    const int pointer = m_activePointerId;
    finishStroke(event->data().position, true);
    m_activePointerId = pointer;
}

// Strokes ------------------------------------------------------------------------------------------

void SmudgeTool::extendStroke(const PointerPoint &point)
{
    const std::shared_ptr<DistortionStroke> stroke = currentStroke();
    if (!stroke) {
        // The press point moves up to this first move, so the smudge starts here and not where the
        // pointer went down. If creation is refused, the next move tries again from its own
        // position.
        createStroke();
        m_pressPoint = point;
        return;
    }
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<Sprite> shown = scene ? photo(*scene) : nullptr;
    if (!shown)
        return;
    if (stroke->m_path.isEmpty()) {
        layFirstSegment(*stroke, *shown, point);
        return;
    }
    const SceneView &view = panel->view;
    // Stored points are in the photo's local space and are taken back to view space, so the
    // spacing is measured on the screen: zooming in gives points that lie closer together in the
    // photo.
    const Vector2 last = view.sceneToView(Matrix4x4::mapPoint(shown->worldMatrix(), stroke->m_path.lastPoint()));
    if ((point.position - last).length() >= pointSpacing)
        stroke->addPoint(Matrix4x4::mapPoint(shown->inverseWorldMatrix(), view.viewToScene(point.position)));
}

void SmudgeTool::layFirstSegment(DistortionStroke &stroke, const Sprite &shown, const PointerPoint &point)
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    const SceneView &view = panel->view;
    const Vector2 a = view.viewToScene(m_pressPoint.position);
    const Vector2 b = view.viewToScene(point.position);
    // Until the drag is long enough the path stays empty and the next move comes here again. The
    // return also keeps very short segments away from the division by the length below.
    if ((b - a).length() < pointSpacing)
        return;
    const float photoScale = shown.scale().x;
    // The sample's size in photo pixels: the brush's size on the screen.
    const float diameter = std::round(
        view.zoom * float(m_brushSize) * view.pixelScale * (context ? context->contentScaleFactor : 1.0f) / photoScale);
    const float n = std::max(1.0f, diameter);
    const float radius = n * 0.5f;
    const Vector2 d = (b - a) / (b - a).length();
    // The path begins one radius behind the press point. The radius is in photo pixels, so it is
    // scaled to scene units: a diameter of 160 at a photo scale of 0.5 gives radius 80 and a step
    // back of 40.
    const Vector2 s = a - d * (radius * photoScale);

    const Matrix4x4 &toLocal = shown.inverseWorldMatrix();
    // Five evenly spaced points: a run from 0 to 100 gives 0, 25, 50, 75 and 100. The path is then
    // no longer empty, so later moves append single points.
    for (const Vector2 &p : { s, Vector2::lerp(s, b, 0.25f), Vector2::lerp(s, b, 0.5f), Vector2::lerp(s, b, 0.75f), b })
        stroke.addPoint(Matrix4x4::mapPoint(toLocal, p));

    auto brush = std::make_shared<BrushDefinitionV2>();
    brush->IsSampledTextureBrush = true;
    // The sample is centred on the press point itself, not on the set-back start of the path.
    brush->texParams.center = Matrix4x4::mapPoint(toLocal, a);
    // The angle of the reversed drag direction less a quarter turn, wrapped to be non-negative. A
    // drag along +x gives half a turn less a quarter, about 1.57; one along +y gives -3.14,
    // wrapped to about 3.14.
    double rotation = double(std::atan2(-d.y, -d.x) - 1.5707964f);
    if (rotation < 0.0)
        rotation += 2.0 * std::numbers::pi;
    brush->texParams.rotation = float(rotation);
    brush->texParams.zoom = 1.0f / photoScale;
    brush->texParams.texWidth = std::uint32_t(n);
    brush->texParams.texHeight = std::uint32_t(n);
    stroke.setBrush(brush);
    stroke.setBrushRadius(radius);
}

void SmudgeTool::createStroke()
{
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!panel || !context)
        return;
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> content = scene ? scene->activeContentLayer() : nullptr;
    if (!content)
        return;
    const std::shared_ptr<Sprite> target = photo(*scene);
    const bool fallback = !content->photoByTag(scene->activePhotoTag());
    // A photo without scale has no pixels to smudge.
    if (!target || !(std::isfinite(target->scale().x) && target->scale().x != 0.0f))
        return;
    // Reached only once a usable primary photo stands in for the missing tagged one; it is made
    // opaque before the macro opens.
    if (fallback) {
        target->setColor(Sprite::opaqueWhiteColor, false);
        emit activePhotoOpacityChanged();
    }

    auto stroke = std::make_shared<DistortionStroke>(Meshing::CMRSpline);
    stroke->setSelectable(false, true);
    stroke->setBrushColor(packColor(255, 255, 255, 255));
    stroke->setBrushLineStyle(Stroke::LineStyle(context->lineStyle));
    target->addChild(stroke);
    // The stroke follows the photo's transform, which is why its points are mapped through the
    // photo's inverse world matrix.
    stroke->setInheritParentTransform(true);
    stroke->setActive(true, true);
    stroke->setParentElement(target, false);
    // The macro stays open across events; finishStroke or touchCancelEvent must close it. The
    // stroke has neither points nor a brush yet: layFirstSegment supplies both.
    scene->undoStack()->beginAnonymousMacro(std::make_shared<NewChildElementCommand>(target, stroke));
    m_macroOpen = true;
    m_strokeId = int(stroke->elementId());
}

void SmudgeTool::finishStroke(std::optional<Vector2> finalPosition, bool hostEvent)
{
    m_toolManager->hideMagnifier();
    const std::shared_ptr<RenderPanel> panel = renderPanel();
    if (!panel) {
        clearDragState();
        return;
    }
    const SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    // A press without a move made no stroke, so only the drag state is cleared.
    if (m_moved) {
        // The locks hold the release to the drag's start, for touch only. With x locked, a start
        // at (100, 50) and a release at (130, 90) end at (100, 90).
        if (finalPosition && !hostEvent && m_pressPoint.id != -1) {
            if (m_toolManager->isXLocked())
                finalPosition->x = m_pressPoint.position.x;
            if (m_toolManager->isYLocked())
                finalPosition->y = m_pressPoint.position.y;
        }
        const std::shared_ptr<DistortionStroke> stroke = currentStroke();
        const std::shared_ptr<Sprite> shown = scene ? photo(*scene) : nullptr;
        if (stroke && shown) {
            const Vector2 local = finalPosition
                ? Matrix4x4::mapPoint(shown->inverseWorldMatrix(), panel->view.viewToScene(*finalPosition))
                : Vector2();
            // A path that has reached the length limit gets no closing point but is still
            // finished. Without a final position, as on deactivation, the stroke ends at its last
            // point.
            if (finalPosition && stroke->meshing().pathLength < lengthLimit * m_lengthFactor) {
                if (hostEvent)
                    stroke->addPoint(local);
                else
                    stroke->m_path.addPoint(local);
            }
            stroke->invalidateGeometry();
            m_strokeId = -1;
        }
    }
    // Runs even when the stroke was not found, so that a macro opened by createStroke does not
    // swallow later commands.
    if (m_macroOpen && scene)
        scene->undoStack()->endMacro();
    clearDragState();
}

} // namespace LibVellox
