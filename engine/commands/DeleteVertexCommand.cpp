/*
 * Copies one path point at construction, erases it on redo and inserts the copy on undo.
 */
#include "commands/DeleteVertexCommand.h"

#include "strokes/Stroke.h"

namespace LibVellox {

DeleteVertexCommand::DeleteVertexCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex)
    : PathModificationCommand(L"DeleteVertex", scene, strokeId, pointIndex)
{
    // Erasing loses the point's value, so it is saved here; otherwise m_hasPoint stays false and
    // redo does nothing.
    if (const std::shared_ptr<Stroke> stroke = findStroke(); stroke && pointIndex < stroke->m_path.size()) {
        m_point = stroke->m_path[pointIndex];
        m_hasPoint = true;
    }
}

DeleteVertexCommand::~DeleteVertexCommand() = default;

void DeleteVertexCommand::redo()
{
    if (!m_hasPoint)
        return;
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke || m_pointIndex >= stroke->m_path.size())
        return;
    stroke->erasePoint(m_pointIndex);
    m_erased = true;
    updateManipulators(*stroke, true);
}

void DeleteVertexCommand::undo()
{
    if (!m_erased)
        return;
    const std::shared_ptr<Stroke> stroke = findStroke();
    // An index equal to the size is accepted, since the erased point may have been the last:
    // erasing index 4 of five leaves a size of 4.
    if (!stroke || m_pointIndex > stroke->m_path.size())
        return;
    stroke->insertPoint(m_pointIndex, m_point);
    m_erased = false;
    updateManipulators(*stroke, true);
}

} // namespace LibVellox
