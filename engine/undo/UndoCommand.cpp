/*
 * Default behaviour a command inherits: cost, redo and undo recurse through the child list and
 * skip empty entries, while merging is refused and close only clears the open flag.
 */
#include "undo/UndoCommand.h"

namespace LibVellox {

namespace {
constexpr uint64_t commandCost = 96;
}

UndoCommand::UndoCommand() = default;

UndoCommand::UndoCommand(const std::wstring &text)
    : m_text(text)
{
}

UndoCommand::UndoCommand(const std::wstring &text, bool open)
    : m_open(open)
    , m_text(text)
{
}

UndoCommand::~UndoCommand() = default;

// Summed anew on each call, so it grows with the children: two childless ones give 96 + 96 + 96 =
// 288.
uint64_t UndoCommand::cost() const
{
    uint64_t total = commandCost;
    for (const auto &child : m_children) {
        if (child)
            total += child->cost();
    }
    return total;
}

bool UndoCommand::mergeWith(const std::shared_ptr<UndoCommand> &)
{
    return false;
}

void UndoCommand::redo()
{
    for (const auto &child : m_children) {
        if (child)
            child->redo();
    }
}

void UndoCommand::undo()
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if (*it)
            (*it)->undo();
    }
}

bool UndoCommand::canRedoInside() const
{
    return true;
}

bool UndoCommand::canUndoInside() const
{
    return true;
}

void UndoCommand::close()
{
    m_open = false;
}

} // namespace LibVellox
