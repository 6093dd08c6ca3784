#pragma once

#include "commands/PathModificationCommand.h"
#include "math/Vector2.h"

#include <cstdint>
#include <optional>

namespace LibVellox {

// Inserts a point, given in scene coordinates, before a path index, or appends it when the index is
// at or past the end ("AddPathPoint"); an appended point that lies too close to the last one is
// dropped, as the stroke's addPoint does. Undo removes exactly the point redo added, wherever it went.
class AddPathPointCommand : public PathModificationCommand
{
public:
    AddPathPointCommand(
        const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex, const Vector2 &point);

    void redo() override;
    void undo() override;

private:
    Vector2 m_point;
    // Where the last redo put the point, in the stroke's coordinates; empty when it added none.
    std::optional<std::uint32_t> m_addedAt;
    Vector2 m_addedPoint;
};

} // namespace LibVellox
