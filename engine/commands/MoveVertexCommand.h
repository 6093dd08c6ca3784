#pragma once

#include "commands/PathModificationCommand.h"
#include "math/Vector2.h"

namespace LibVellox {

// Moves one path point by an offset in the stroke's own coordinates ("MoveVertex"). Successive moves of
// the same point of the same stroke merge, so that one drag is one undo step.
class MoveVertexCommand : public PathModificationCommand
{
public:
    MoveVertexCommand(
        const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex, const Vector2 &offset);

    bool mergeWith(const std::shared_ptr<UndoCommand> &next) override;
    void redo() override;
    void undo() override;

private:
    void moveBy(const Vector2 &offset);

    Vector2 m_offset;
};

} // namespace LibVellox
