/*
 * Mirrors the points of a stroke across an axis given in scene coordinates, with the same routine
 * for redo and undo. Each point goes from the stroke's own coordinates to the scene, is reflected
 * there and is mapped back. The stroke then joins the source's parent, its geometry is invalidated
 * and the design layer is reordered, all under one scene lock.
 */
#include "commands/MirrorStrokeCommand.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {

// The mirror image of a scene point across the line through start and end: exact for a vertical line
// (x' = 2 start.x - x), which is also the line taken when the two points coincide.
Vector2 reflect(const Vector2 &point, const Vector2 &start, const Vector2 &end)
{
    // Past this test dx is not zero, so the divisor below is above zero.
    if (start.x == end.x)
        return Vector2(2.0f * start.x - point.x, point.y);
    // The foot of the perpendicular, in double precision: the image rounds once, to the nearest float.
    const double dx = double(end.x) - start.x;
    const double dy = double(end.y) - start.y;
    // This is the foot's place along the line, 0 at start and 1 at end, and it may lie outside
    // that range. For the line (0, 0) to (2, 2) and the point (2, 0), t is 4 / 8 = 0.5, the foot
    // is (1, 1) and the image is (0, 2).
    const double t = ((double(point.x) - start.x) * dx + (double(point.y) - start.y) * dy) / (dx * dx + dy * dy);
    const double footX = start.x + t * dx;
    const double footY = start.y + t * dy;
    return Vector2(float(2.0 * footX - point.x), float(2.0 * footY - point.y));
}

} // namespace

MirrorStrokeCommand::MirrorStrokeCommand(const std::shared_ptr<Scene> &scene, std::shared_ptr<Stroke> target,
    int sourceId, const Vector2 &axisStart, const Vector2 &axisEnd)
    : UndoCommand(L"MirrorStroke")
    , m_scene(scene)
    , m_target(std::move(target))
    , m_sourceId(sourceId)
    , m_axisStart(axisStart)
    , m_axisEnd(axisEnd)
{
}

MirrorStrokeCommand::~MirrorStrokeCommand() = default;

void MirrorStrokeCommand::redo()
{
    applyMirror();
}

void MirrorStrokeCommand::undo()
{
    applyMirror();
}

void MirrorStrokeCommand::applyMirror()
{
    const SceneLock lock(m_scene.weak());
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene || !m_axisStart.isFinite() || !m_axisEnd.isFinite())
        return;
    const std::shared_ptr<Stroke> source = m_scene.find<Stroke>(ElementId(m_sourceId));

    if (m_target) {
        // The transform is brought up to date before the two matrices are read, and both are read
        // once, so all points use the same pair.
        m_target->updateTransform();
        const Matrix4x4 toScene = m_target->worldMatrix();
        const Matrix4x4 fromScene = m_target->inverseWorldMatrix();
        for (std::uint32_t i = 0; i < m_target->m_path.size(); ++i) {
            const Vector2 mirrored = reflect(Matrix4x4::mapPoint(toScene, m_target->m_path[i]), m_axisStart, m_axisEnd);
            const Vector2 local = Matrix4x4::mapPoint(fromScene, mirrored);
            // A point whose image is not finite keeps its old position, while the rest are still
            // mirrored.
            if (!local.isFinite())
                continue;
            m_target->setPoint(i, local);
            m_target->syncControlPoint(int(i));
        }
        // The parent changes only after the points are mapped, as the matrices above were read
        // under the parent the stroke had until now.
        if (source)
            m_target->setParentElement(source->parentElement(), true);
        m_target->invalidateGeometry();
    }

    // Without a target, or with one outside a content layer, the scene's active layer is reordered
    // instead.
    std::shared_ptr<ContentLayer> layer
        = m_target ? std::dynamic_pointer_cast<ContentLayer>(m_target->contentLayer()) : nullptr;
    if (!layer)
        layer = scene->activeContentLayer();
    if (const std::shared_ptr<DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr)
        design->ensureStackingOrder();
}

} // namespace LibVellox
