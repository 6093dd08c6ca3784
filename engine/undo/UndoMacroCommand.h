#pragma once

#include "undo/UndoCommand.h"

namespace LibVellox {

// The container that UndoStack::beginMacro opens and endMacro closes. While open, the commands
// pushed on the stack become its children and can be undone and redone one at a time; once closed
// it is a single undo step.
//
// The child list always starts with an empty placeholder that stands for "no child applied"; the
// cursor marks the last applied child.
class UndoMacroCommand : public UndoCommand
{
public:
    explicit UndoMacroCommand(const std::wstring &text);

    // Adds a command that the stack has already applied.
    void push(const std::shared_ptr<UndoCommand> &command);

    void redo() override;
    void undo() override;
    bool canRedoInside() const override;
    bool canUndoInside() const override;
    void close() override;

    // When an open macro is nested in this one, closes the innermost of them, takes back what it
    // applied and drops it from the children (with anything undone after it), and answers true; false
    // when this macro holds no open macro.
    bool cancelInnermostMacro();

private:
    bool cursorOnPlaceholder() const { return m_cursor == m_children.begin(); }
    bool cursorOnLastChild() const { return std::next(m_cursor) == m_children.end(); }
    // The child at the cursor when it is a macro that is still open, else null.
    UndoMacroCommand *openMacroAtCursor() const;
    void discardChildrenAfterCursor();

    ChildList::iterator m_cursor;
};

} // namespace LibVellox
