#pragma once

#include "commands/PathModificationCommand.h"
#include "math/Vector2.h"

namespace LibVellox {

// Removes one path point ("DeleteVertex") and inserts it again at its index on undo. The point is read
// when the command is made; a command made for a stroke or point that does not exist changes nothing.
class DeleteVertexCommand : public PathModificationCommand
{
public:
    DeleteVertexCommand(const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex);
    ~DeleteVertexCommand() override;

    void redo() override;
    void undo() override;

private:
    Vector2 m_point;
    bool m_hasPoint = false;
    // Whether the last redo removed the point, so that undo puts back only what it took.
    bool m_erased = false;
};

} // namespace LibVellox
