#pragma once

#include "undo/UndoCommand.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace LibVellox {

class SceneElement;

// Takes an element out of its parent and puts it back, at its former place among its siblings, on
// undo. The parent is the element's parent when the command is made (so the element must be in the
// tree then) and is held weakly; the element is kept alive by the command. Redo leaves the selection
// alone.
class DeleteElementCommand : public UndoCommand
{
public:
    explicit DeleteElementCommand(std::shared_ptr<SceneElement> element);
    ~DeleteElementCommand() override;

    void redo() override;
    void undo() override;

private:
    std::shared_ptr<SceneElement> m_element;
    std::weak_ptr<SceneElement> m_parent;
    // The element's index among its siblings when redo took it out; empty while it is not out.
    std::optional<std::size_t> m_removedAt;
};

} // namespace LibVellox
