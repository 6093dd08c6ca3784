/*
 * Lets one touch drag out a rectangle stroke whose path holds just two opposite corners. The press
 * creates the stroke, puts it into the scene and records the touch id; moves and the release
 * rewrite the second corner, and a cancel takes the stroke out again. m_currentStroke and
 * m_trackedTouchId are set and cleared together, and they decide which later events count.
 */
#include "tools/RectangleTool.h"

#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {
// Meshing type whose two path points are opposite corners.
constexpr int rectangleMeshing = 1;
} // namespace

RectangleTool::RectangleTool(const QString &name, std::weak_ptr<DrawContext> drawContext)
    : AbstractTool(name, std::move(drawContext))
{
}

RectangleTool::~RectangleTool() = default;

int RectangleTool::type() const
{
    return rectangleType;
}

bool RectangleTool::contextActionTriggered(unsigned)
{
    return false;
}

// On false, scenePoint is left unwritten and callers must not use it. The view is read on each
// call, so a corner follows the pan and zoom in force at that event.
bool RectangleTool::trackedScenePoint(const PointList &points, Vector2 &scenePoint) const
{
    if (!m_currentStroke || points.empty() || points.front().id != m_trackedTouchId)
        return false;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return false;
    scenePoint = context->renderPanel()->view.viewToScene(points.front().position);
    return true;
}

void RectangleTool::touchPressEvent(const PointList &points)
{
    // A press that arrives while a rectangle is being drawn is ignored, so the first touch keeps
    // its stroke.
    if (m_trackedTouchId != 0 || m_currentStroke || points.empty())
        return;
    const std::shared_ptr<DrawContext> context = drawContext().lock();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    SceneLock lock(panel->scene);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;

    const TouchPoint &point = points.front();
    m_trackedTouchId = point.id;
    m_currentStroke = std::make_shared<Stroke>(rectangleMeshing);
    m_currentStroke->setBrushColor(context->activeColor);
    m_currentStroke->setBrushRadius(context->brushRadius);
    // The stroke enters the scene before it has corners; the lock, held to the end of the
    // function, covers both steps.
    scene->addElement(m_currentStroke);
    // Both corners start under the press; the path takes them without the stroke's spacing test.
    const Vector2 corner = panel->view.viewToScene(point.position);
    m_currentStroke->m_path.addPoint(corner);
    // Index 1 must exist from the start because moves replace it: a press at (2, 3) dragged to (8,
    // 7) leaves the path (2, 3), (8, 7).
    m_currentStroke->m_path.addPoint(corner);
}

void RectangleTool::touchMoveEvent(const PointList &points)
{
    Vector2 corner;
    if (trackedScenePoint(points, corner))
        m_currentStroke->setPoint(1, corner);
}

void RectangleTool::touchReleaseEvent(const PointList &points)
{
    Vector2 corner;
    if (!trackedScenePoint(points, corner))
        return;
    m_currentStroke->setPoint(1, corner);
    m_currentStroke->invalidateGeometry();
    m_currentStroke.reset();
    m_trackedTouchId = 0;
}

void RectangleTool::touchCancelEvent(const PointList &points)
{
    if (!m_currentStroke || points.empty() || points.front().id != m_trackedTouchId)
        return;
    // A cancel needs no position, so the drawing state is cleared below even when the context or
    // the scene is gone.
    if (const std::shared_ptr<DrawContext> context = drawContext().lock()) {
        SceneLock lock(context->renderPanel()->scene);
        if (const std::shared_ptr<Scene> scene = lock.scene()) {
            std::shared_ptr<SceneElement> stroke = m_currentStroke;
            scene->discardElement(stroke);
        }
    }
    m_currentStroke.reset();
    m_trackedTouchId = 0;
}

} // namespace LibVellox
