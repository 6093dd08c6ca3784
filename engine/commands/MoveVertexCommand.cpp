/*
 * Adds an offset to one path point on redo and subtracts it on undo, both through moveBy, with the
 * stroke lookup and manipulator refresh taken from the base class.
 */
#include "commands/MoveVertexCommand.h"

#include "strokes/Stroke.h"

namespace LibVellox {

MoveVertexCommand::MoveVertexCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex, const Vector2 &offset)
    : PathModificationCommand(L"MoveVertex", scene, strokeId, pointIndex)
    , m_offset(offset)
{
}

bool MoveVertexCommand::mergeWith(const std::shared_ptr<UndoCommand> &next)
{
    const auto other = std::dynamic_pointer_cast<MoveVertexCommand>(next);
    if (!other || other->m_strokeId != m_strokeId || other->m_pointIndex != m_pointIndex)
        return false;
    // Offsets add up: (2, 0) followed by (1, 3) becomes (3, 3), which one undo takes back.
    m_offset += other->m_offset;
    return true;
}

void MoveVertexCommand::moveBy(const Vector2 &offset)
{
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke || m_pointIndex >= stroke->m_path.size())
        return;
    const Vector2 moved = stroke->m_path[m_pointIndex] + offset;
    if (!moved.isFinite())
        return;
    // The point is written first, so that the geometry and the manipulators are refreshed from its
    // new position.
    stroke->setPoint(m_pointIndex, moved);
    stroke->invalidateGeometry();
    updateManipulators(*stroke, true);
}

void MoveVertexCommand::redo()
{
    moveBy(m_offset);
}

void MoveVertexCommand::undo()
{
    moveBy(-m_offset);
}

} // namespace LibVellox
