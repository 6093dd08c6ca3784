#pragma once

#include "commands/PathModificationCommand.h"
#include "math/Vector2.h"

#include <memory>

namespace LibVellox {

class ElementGeometryCommand;

// Moves a whole stroke by an offset through an element move ("MoveElement") of its own, then brings the
// stroke's world matrix and its manipulators up to date.
class PathMoveCommand : public PathModificationCommand
{
public:
    PathMoveCommand(const std::shared_ptr<Scene> &scene, const std::shared_ptr<Stroke> &stroke, const Vector2 &offset);
    ~PathMoveCommand() override;

    void redo() override;
    void undo() override;

private:
    void followMove();

    std::unique_ptr<ElementGeometryCommand> m_move;
};

} // namespace LibVellox
