/*
 * Redo and undo write the same six properties to the stroke, redo from the new set and undo from
 * the values read at construction.
 */
#include "commands/EditStrokeCommand.h"

#include "strokes/Stroke.h"

namespace LibVellox {

// The old values are read through m_stroke because the parameter is empty once moved from. This
// relies on m_stroke being declared before m_oldProperties, as members are initialized in
// declaration order.
EditStrokeCommand::EditStrokeCommand(std::shared_ptr<Stroke> stroke, const StrokeProperties &newProperties)
    : m_stroke(std::move(stroke))
    , m_oldProperties(m_stroke)
    , m_newProperties(newProperties)
{
}

EditStrokeCommand::~EditStrokeCommand() = default;

void EditStrokeCommand::redo()
{
    if (!m_stroke)
        return;
    const StrokeProperties &p = m_newProperties;
    m_stroke->setBrushColor(p.brushColor);
    m_stroke->setStashedBrushColor(p.stashedBrushColor);
    m_stroke->setBrushRadius(p.brushRadius);
    m_stroke->setBrushLineStyle(Stroke::LineStyle(p.brushLineStyle));
    m_stroke->m_path.setClosed(p.isClosed);
    m_stroke->setTemplateBasePath(p.templateBasePath);
}

void EditStrokeCommand::undo()
{
    if (!m_stroke)
        return;
    const StrokeProperties &p = m_oldProperties;
    m_stroke->setBrushColor(p.brushColor);
    m_stroke->setBrushLineStyle(Stroke::LineStyle(p.brushLineStyle));
    m_stroke->setBrushRadius(p.brushRadius);
    m_stroke->setStashedBrushColor(p.stashedBrushColor);
    m_stroke->m_path.setClosed(p.isClosed);
    m_stroke->setTemplateBasePath(p.templateBasePath);
}

} // namespace LibVellox
