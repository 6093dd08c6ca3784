#include "simulation/UpdateStrokePathCommand.h"

#include "base/VelloxLogging.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "simulation/SimulationComponent.h"
#include "strokes/Stroke.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {

// How close, in scene units, a fitted half extent must come to the target's.
constexpr float fitTolerance = 0.1f;

// A new open path whose points are scaled about the centre of the path's box.
Path<Vector2> scalePath(const Path<Vector2> &path, float x, float y)
{
    const Vector2 centre = path.aabb().center;
    const Vector2 factor(x, y);
    Path<Vector2> scaled;
    for (const Vector2 &point : path)
        scaled.addPoint(centre + (point - centre) * factor);
    return scaled;
}

// Scales the outline about its box's centre so that its half extent along one axis is the target's, in
// one step whatever the two sizes (a template drawn at many times a small photo's tooth size comes out
// at that tooth's size, not at the size a limited number of small steps reaches); false when the outline
// or the target has no extent along that axis, which leaves the outline as it was.
bool fitExtent(Path<Vector2> &outline, float target, bool heightOnly)
{
    const auto extent = [heightOnly](const Path<Vector2> &path) {
        const BoundingBox box = path.aabb();
        return heightOnly ? box.offset.y : box.offset.x;
    };
    const float current = extent(outline);
    if (std::fabs(current - target) < fitTolerance)
        return true;
    if (!(current > 0.0f) || !(target > 0.0f) || !std::isfinite(current) || !std::isfinite(target))
        return false;
    const float factor = target / current;
    outline = scalePath(outline, heightOnly ? 1.0f : factor, factor);
    outline.markDirty();
    return std::fabs(extent(outline) - target) < fitTolerance;
}

// The integer value of a tag character, 0 for one that is no digit.
int digitValue(QChar c)
{
    return c.isDigit() ? c.digitValue() : 0;
}

} // namespace

UpdateStrokePathCommand::UpdateStrokePathCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, const Path<Vector2> &newPath)
    : m_scene(scene)
    , m_strokeId(strokeId)
    , m_newPath(newPath)
{
}

UpdateStrokePathCommand::~UpdateStrokePathCommand() = default;

bool UpdateStrokePathCommand::canUndoInside() const
{
    return true;
}

bool UpdateStrokePathCommand::canRedoInside() const
{
    return true;
}

std::shared_ptr<Stroke> UpdateStrokePathCommand::findStroke() const
{
    const SceneLock lock(m_scene.weak());
    return m_scene.find<Stroke>(m_strokeId);
}

void UpdateStrokePathCommand::redo()
{
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke)
        return;
    m_previousPath.importPoints(stroke->m_path);
    m_hasPreviousPath = true;
    applyPath(Path<Vector2>(m_newPath));
}

void UpdateStrokePathCommand::undo()
{
    if (!m_hasPreviousPath)
        return;
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke)
        return;
    stroke->m_path.setClosed(m_previousPath.isClosed());
    replacePoints(*stroke, m_previousPath);
}

void UpdateStrokePathCommand::applyPath(const Path<Vector2> &path)
{
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke)
        return;

    const BoundingBox target = stroke->m_path.aabb();
    Path<Vector2> outline(path);

    const QString tag = stroke->toothTag();
    const int quadrant = tag.isEmpty() ? 0 : digitValue(tag.front());
    const int tooth = tag.isEmpty() ? 0 : digitValue(tag.back());

    bool fitted = fitExtent(outline, target.offset.x, false);
    // Upper incisors and canines keep the shape's proportions; the others are fitted in height too.
    const bool fitHeight = quadrant == 3 || quadrant == 4 || tooth >= 4;
    if (fitHeight)
        fitted = fitExtent(outline, target.offset.y, true) && fitted;
    if (!fitted) {
        qCDebug(velloxLoggingCategory).noquote() << "Autoscale failed on tooth " << tag
                                                 << QStringLiteral(" stroke path size: %1").arg(stroke->m_path.size());
    }

    const Vector2 outlineCentre = outline.aabb().center;
    Path<Vector2> placed;
    for (const Vector2 &point : outline)
        placed.addPoint(target.center + (point - outlineCentre));
    replacePoints(*stroke, placed);
}

void UpdateStrokePathCommand::replacePoints(Stroke &stroke, const Path<Vector2> &points)
{
    stroke.m_path.clearPoints();
    for (const Vector2 &point : points)
        stroke.m_path.addPoint(point);
    if (const std::shared_ptr<SimulationComponent> fill = SimulationComponent::ofToothStroke(stroke))
        fill->setNeedsUpdate(true);

    const SceneLock lock(m_scene.weak());
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;
    const Scene::ElementList selection = scene->selection();
    const bool selected = std::any_of(selection.begin(), selection.end(),
        [&stroke](const std::shared_ptr<SceneElement> &element) { return element.get() == &stroke; });
    // Nothing is added: the signal tells selection-dependent views that the outline changed.
    if (selected)
        scene->addToSelection(selection);
}

} // namespace LibVellox
