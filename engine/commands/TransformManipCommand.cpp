/*
 * Moves a selection of elements by one matrix, forwards on redo and by the inverse on undo, both
 * through applyToTargets. Under the scene lock it first moves the frame of the manipulator now on
 * the canvas, then walks the ids: strokes get new points, other elements a new placement. The
 * steps are relative, so redo and undo must alternate for the elements to return to where they
 * were.
 */
#include "commands/TransformManipCommand.h"

#include "commands/PathModificationCommand.h"
#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

#include <QMetaObject>

#include <cmath>

namespace LibVellox {

// The order of the tests matters: the inverse is computed only for a matrix already known to be
// affine and invertible. That inverse must be invertible as well.
TransformManipCommand::TransformManipCommand(const std::shared_ptr<Scene> &scene,
    const std::vector<ElementId> &elementIds, int manipulatorId, const Matrix3x3 &transform, float rotationDelta)
    : UndoCommand(L"FreeTransform")
    , m_scene(scene)
    , m_elementIds(elementIds)
    , m_manipulatorId(manipulatorId)
    , m_transform(transform)
    , m_rotationDelta(rotationDelta)
    , m_invertible(transform.isAffine() && transform.isInvertible() && transform.inverse().isInvertible()
          && std::isfinite(rotationDelta))
{
    const SceneLock lock(m_scene.weak());
    for (const ElementId id : m_elementIds) {
        // A repeated id keeps its first path command.
        if (m_pathCommands.count(id) != 0)
            continue;
        if (m_scene.find<Stroke>(id))
            m_pathCommands.emplace(id, std::make_unique<PathModificationCommand>(scene, id, 0));
    }
}

TransformManipCommand::~TransformManipCommand() = default;

void TransformManipCommand::redo()
{
    applyToTargets(m_transform, m_rotationDelta);
}

void TransformManipCommand::undo()
{
    applyToTargets(m_transform.inverse(), -m_rotationDelta);
}

void TransformManipCommand::applyToTargets(const Matrix3x3 &transform, float rotationDelta)
{
    // Redo is refused along with undo, so no change is made that could not be taken back.
    if (!m_invertible)
        return;
    const SceneLock lock(m_scene.weak());
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return;

    // The manipulator that made the command, or the one the owner made since, lives as the first child
    // of the manipulator layer; another one than the maker re-frames itself on its own targets.
    std::shared_ptr<SceneElement> manipulator;
    if (const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer()) {
        const SceneElement::ChildList manipulators = layer->manipLayer()->children();
        if (!manipulators.empty() && manipulators.front()
            && manipulators.front()->type() == ElementType::TransformManip)
            manipulator = manipulators.front();
    }
    // The direct connection runs the call at once, inside the lock and before any target has
    // moved. The method is found by name and its result is ignored, so an element without it
    // simply keeps its frame.
    if (manipulator) {
        QMetaObject::invokeMethod(manipulator.get(), "applyCommandTransform", Qt::DirectConnection,
            Q_ARG(Matrix3x3, transform), Q_ARG(float, rotationDelta));
    }
    // With a maker id of 7, a present manipulator 9 gives true; manipulator 7, or none, gives
    // false.
    const bool refitManipulator = manipulator && int(manipulator->elementId()) != m_manipulatorId;

    for (const ElementId id : m_elementIds) {
        const std::shared_ptr<SceneElement> element = m_scene.elementById(id);
        if (!element)
            continue;
        if (const auto stroke = std::dynamic_pointer_cast<Stroke>(element)) {
            stroke->applyTransform(transform);
            stroke->invalidateGeometry();
            // The stroke is passed on after its points have changed, so the refresh sees the new
            // path.
            const auto pathCommand = m_pathCommands.find(id);
            if (pathCommand != m_pathCommands.end())
                pathCommand->second->updateManipulators(*stroke, refitManipulator);
            continue;
        }
        // The placement (rotation and scale, then translation) with the transform applied after it.
        Matrix3x3 placement = Matrix3x3::fromPlacement(element->angle(), element->scale(), element->position());
        // Example: an element at (10, 0) with scale 1, under a doubling about the origin, ends at
        // (20, 0) with scale 2.
        placement *= transform;
        element->setPosition(placement.translation());
        element->setAngle(placement.angle());
        element->setScale(placement.scale());
        element->invalidateGeometry();
    }
}

} // namespace LibVellox
