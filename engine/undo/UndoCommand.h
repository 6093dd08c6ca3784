#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace LibVellox {

// Base of every edit of a scene: redo applies the change, undo takes it back. A plain command with
// children works as a composite: redo runs them in order, undo in reverse order. Commands are always
// owned through std::shared_ptr.
class UndoCommand : public std::enable_shared_from_this<UndoCommand>
{
public:
    using ChildList = std::list<std::shared_ptr<UndoCommand>>;

    UndoCommand();
    explicit UndoCommand(const std::wstring &text);
    UndoCommand(const std::wstring &text, bool open);
    virtual ~UndoCommand();

    UndoCommand(const UndoCommand &) = delete;
    UndoCommand &operator=(const UndoCommand &) = delete;

    // 96 for the command itself plus the cost of every child.
    virtual uint64_t cost() const;
    // Whether this command absorbed the following one; the base never does.
    virtual bool mergeWith(const std::shared_ptr<UndoCommand> &next);
    virtual void redo();
    virtual void undo();
    virtual bool canRedoInside() const;
    virtual bool canUndoInside() const;
    virtual void close();

    const std::wstring &text() const { return m_text; }
    void setText(const std::wstring &text) { m_text = text; }
    void addChild(const std::shared_ptr<UndoCommand> &child) { m_children.push_back(child); }
    std::size_t childCount() const { return m_children.size(); }
    // Whether this command (a macro) still takes the commands pushed on the stack.
    bool isOpen() const { return m_open; }

protected:
    bool m_open = false;
    ChildList m_children; // entries may be empty
    std::wstring m_text;
};

} // namespace LibVellox
