/*
 * Gives several strokes one width through a child EditStrokeCommand for each. A following width
 * command for the same strokes can be merged in, so that both count as one step.
 */
#include "commands/EditStrokeWidthCommand.h"

#include "commands/EditStrokeCommand.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {

// Gives 0 for a child that is no stroke edit or has no stroke.
ElementId strokeIdOf(const std::shared_ptr<UndoCommand> &child)
{
    const auto edit = std::dynamic_pointer_cast<EditStrokeCommand>(child);
    return edit && edit->stroke() ? edit->stroke()->elementId() : 0;
}

} // namespace

EditStrokeWidthCommand::EditStrokeWidthCommand(float width)
    : m_width(width)
{
}

EditStrokeWidthCommand::~EditStrokeWidthCommand() = default;

void EditStrokeWidthCommand::addStrokes(const std::vector<std::shared_ptr<SceneElement>> &elements)
{
    for (const auto &element : elements) {
        if (!element || element->type() != ElementType::Stroke)
            continue;
        // Other classes share the stroke's type code: only real strokes have a width to change.
        const auto stroke = std::dynamic_pointer_cast<Stroke>(element);
        if (!stroke)
            continue;
        // Starts from the stroke's current values, so the edit changes nothing but the radius.
        StrokeProperties properties(stroke);
        properties.brushRadius = m_width;
        addChild(std::make_shared<EditStrokeCommand>(stroke, properties));
    }
}

bool EditStrokeWidthCommand::mergeWith(const std::shared_ptr<UndoCommand> &next)
{
    const auto other = std::dynamic_pointer_cast<EditStrokeWidthCommand>(next);
    // Equal counts keep both iterators in range below.
    if (!other || other->childCount() != childCount())
        return false;
    // The ids are compared pairwise, in order, before anything is written, so a refused merge
    // leaves this command unchanged.
    for (auto mine = m_children.begin(), theirs = other->m_children.begin(); mine != m_children.end();
         ++mine, ++theirs) {
        if (strokeIdOf(*mine) != strokeIdOf(*theirs))
            return false;
    }
    for (auto mine = m_children.begin(), theirs = other->m_children.begin(); mine != m_children.end();
         ++mine, ++theirs) {
        const auto edit = std::dynamic_pointer_cast<EditStrokeCommand>(*mine);
        const auto later = std::dynamic_pointer_cast<EditStrokeCommand>(*theirs);
        // The old values stay: merging 2 to 3 with 3 to 5 gives 2 to 5.
        if (edit && later)
            edit->newProperties().brushRadius = later->newProperties().brushRadius;
    }
    return true;
}

} // namespace LibVellox
