#include "commands/AddPathPointCommand.h"

#include "strokes/Stroke.h"

namespace LibVellox {

AddPathPointCommand::AddPathPointCommand(
    const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex, const Vector2 &point)
    : PathModificationCommand(L"AddPathPoint", scene, strokeId, pointIndex)
    , m_point(point)
{
}

void AddPathPointCommand::redo()
{
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke)
        return;
    // The world matrix may lag behind a move made since the last frame.
    stroke->updateTransform();
    const Vector2 local = stroke->mapFromScene(m_point);
    if (!local.isFinite())
        return;
    const std::uint32_t count = stroke->m_path.size();
    m_addedAt.reset();
    if (m_pointIndex < count) {
        stroke->insertPoint(m_pointIndex, local);
        m_addedAt = m_pointIndex;
    } else {
        stroke->addPoint(local);
        if (stroke->m_path.size() > count)
            m_addedAt = count;
    }
    m_addedPoint = local;
    updateManipulators(*stroke, true);
}

void AddPathPointCommand::undo()
{
    const std::shared_ptr<Stroke> stroke = findStroke();
    if (!stroke || !m_addedAt)
        return;
    const std::uint32_t index = *m_addedAt;
    // A path changed behind the command's back no longer holds the point there: leave it alone.
    if (index >= stroke->m_path.size() || stroke->m_path[index] != m_addedPoint)
        return;
    stroke->erasePoint(index);
    m_addedAt.reset();
    updateManipulators(*stroke, true);
}

} // namespace LibVellox
