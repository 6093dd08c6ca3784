#pragma once

#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class SceneElement;

// Places an element under a given parent element, inheriting the parent's transform and active with
// its children. The parent is held weakly (once it is gone, redo and undo change nothing); the child
// is kept alive by the command.
class NewChildElementCommand : public UndoCommand
{
public:
    NewChildElementCommand(const std::shared_ptr<SceneElement> &parent, std::shared_ptr<SceneElement> child);
    ~NewChildElementCommand() override;

    void redo() override;
    void undo() override;

private:
    std::weak_ptr<SceneElement> m_parent;
    std::shared_ptr<SceneElement> m_child;
};

} // namespace LibVellox
