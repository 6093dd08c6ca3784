/*
 * Moves a stroke through an inner element command, then refreshes what depends on its position, in
 * the same order for redo and undo.
 */
#include "commands/PathMoveCommand.h"

#include "commands/ElementGeometryCommand.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {

ElementId idOf(const std::shared_ptr<Stroke> &stroke)
{
    return stroke ? stroke->elementId() : 0;
}

} // namespace

PathMoveCommand::PathMoveCommand(
    const std::shared_ptr<Scene> &scene, const std::shared_ptr<Stroke> &stroke, const Vector2 &offset)
    : PathModificationCommand(scene, idOf(stroke), 0)
{
    // The lock is held until the inner command has been built from the raw scene pointer.
    const SceneLock lock(m_scene.weak());
    m_move = std::make_unique<ElementGeometryCommand>(lock.scene().get(), stroke, offset);
}

PathMoveCommand::~PathMoveCommand() = default;

void PathMoveCommand::followMove()
{
    if (const std::shared_ptr<Stroke> stroke = findStroke()) {
        // The world matrix is updated first, so that the manipulators are refreshed against the
        // stroke's new place.
        stroke->updateTransform();
        updateManipulators(*stroke, true);
    }
}

void PathMoveCommand::redo()
{
    m_move->redo();
    followMove();
}

void PathMoveCommand::undo()
{
    m_move->undo();
    followMove();
}

} // namespace LibVellox
