#pragma once

#include "commands/StrokeProperties.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class Stroke;

// Swaps a stroke's properties between the values it had when the command was made and a new set. The
// stroke is kept alive and changed directly, in or out of a scene; it is not looked up again.
class EditStrokeCommand : public UndoCommand
{
public:
    EditStrokeCommand(std::shared_ptr<Stroke> stroke, const StrokeProperties &newProperties);
    ~EditStrokeCommand() override;

    void redo() override;
    void undo() override;

    const std::shared_ptr<Stroke> &stroke() const { return m_stroke; }
    // The values redo applies; a width command that absorbs a later one rewrites the radius here.
    StrokeProperties &newProperties() { return m_newProperties; }

private:
    std::shared_ptr<Stroke> m_stroke;
    StrokeProperties m_oldProperties;
    StrokeProperties m_newProperties;
};

} // namespace LibVellox
