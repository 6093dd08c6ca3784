#pragma once

#include "scene/SceneElement.h"
#include "undo/UndoCommand.h"

#include <memory>
#include <vector>

namespace LibVellox {

// Sets the line width of several strokes: one EditStrokeCommand child per stroke. A following width
// change for the same strokes, in the same order, folds into this one, so that one undo returns every
// stroke to its width from before the first change.
class EditStrokeWidthCommand : public UndoCommand
{
public:
    explicit EditStrokeWidthCommand(float width);
    ~EditStrokeWidthCommand() override;

    // Once, before the push: a child for each stroke among the elements, in list order; other
    // elements are skipped.
    void addStrokes(const std::vector<std::shared_ptr<SceneElement>> &elements);

    bool mergeWith(const std::shared_ptr<UndoCommand> &next) override;

private:
    float m_width = 0.0f;
};

} // namespace LibVellox
