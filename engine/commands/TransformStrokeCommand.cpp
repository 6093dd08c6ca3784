/*
 * Transforms one stroke's points by a matrix or its inverse, with redo and undo sharing apply. No
 * earlier points are kept: undo works on whatever points the stroke has at that moment.
 */
#include "commands/TransformStrokeCommand.h"

#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

namespace LibVellox {

TransformStrokeCommand::TransformStrokeCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, Matrix3x3 transform)
    : m_scene(scene)
    , m_strokeId(strokeId)
    , m_transform(transform)
    , m_invertible(transform.isAffine() && transform.isInvertible())
{
}

TransformStrokeCommand::~TransformStrokeCommand() = default;

void TransformStrokeCommand::apply(const Matrix3x3 &transform)
{
    // Tested for both directions, so redo cannot make a change that undo has no inverse for.
    if (!m_invertible)
        return;
    const SceneLock lock(m_scene.weak());
    if (const std::shared_ptr<Stroke> stroke = m_scene.find<Stroke>(m_strokeId)) {
        stroke->applyTransform(transform);
        stroke->invalidateGeometry();
    }
}

void TransformStrokeCommand::redo()
{
    apply(m_transform);
}

void TransformStrokeCommand::undo()
{
    apply(m_transform.inverse());
}

} // namespace LibVellox
