#include "undo/UndoMacroCommand.h"

#include <iterator>

namespace LibVellox {

UndoMacroCommand::UndoMacroCommand(const std::wstring &text)
    : UndoCommand(text)
{
    m_open = true;
    m_children.push_back(nullptr);
    m_cursor = m_children.begin();
}

UndoMacroCommand *UndoMacroCommand::openMacroAtCursor() const
{
    auto *macro = dynamic_cast<UndoMacroCommand *>(m_cursor->get());
    return macro && macro->isOpen() ? macro : nullptr;
}

void UndoMacroCommand::discardChildrenAfterCursor()
{
    m_children.erase(std::next(m_cursor), m_children.end());
}

void UndoMacroCommand::push(const std::shared_ptr<UndoCommand> &command)
{
    // A command always lands in the innermost open macro.
    if (UndoMacroCommand *inner = openMacroAtCursor()) {
        inner->push(command);
        return;
    }
    if (!cursorOnPlaceholder() && (*m_cursor)->mergeWith(command))
        return;
    discardChildrenAfterCursor();
    m_children.push_back(command);
    m_cursor = std::prev(m_children.end());
}

void UndoMacroCommand::redo()
{
    if (!m_open) {
        UndoCommand::redo();
        m_cursor = std::prev(m_children.end());
        return;
    }
    if (cursorOnLastChild())
        return;
    if (UndoMacroCommand *inner = openMacroAtCursor()) {
        inner->redo();
        return;
    }
    ++m_cursor;
    if (*m_cursor)
        (*m_cursor)->redo();
}

void UndoMacroCommand::undo()
{
    if (!m_open) {
        UndoCommand::undo();
        m_cursor = m_children.begin();
        return;
    }
    if (cursorOnPlaceholder())
        return;
    if (UndoMacroCommand *inner = openMacroAtCursor(); inner && inner->canUndoInside()) {
        inner->undo();
        if (!inner->canUndoInside())
            --m_cursor;
        return;
    }
    auto undone = m_cursor;
    --m_cursor;
    if (*undone)
        (*undone)->undo();
}

bool UndoMacroCommand::canRedoInside() const
{
    return !cursorOnLastChild();
}

bool UndoMacroCommand::canUndoInside() const
{
    return !cursorOnPlaceholder();
}

void UndoMacroCommand::close()
{
    if (UndoMacroCommand *inner = openMacroAtCursor()) {
        inner->close();
        return;
    }
    // Children after the cursor were undone inside the macro. Once closed, the macro undoes and
    // redoes all of its children at once, so keeping them would take them back a second time on
    // undo (and replay them on redo): they go, as a push would have dropped them.
    discardChildrenAfterCursor();
    m_open = false;
}

bool UndoMacroCommand::cancelInnermostMacro()
{
    UndoMacroCommand *inner = openMacroAtCursor();
    if (!inner)
        return false;
    if (inner->cancelInnermostMacro())
        return true;
    inner->close();
    inner->undo();
    const ChildList::iterator cancelled = m_cursor;
    --m_cursor;
    m_children.erase(cancelled, m_children.end());
    return true;
}

} // namespace LibVellox
