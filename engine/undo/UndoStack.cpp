#include "undo/UndoStack.h"

#include "undo/UndoCommand.h"
#include "undo/UndoMacroCommand.h"

#include <algorithm>
#include <limits>

namespace LibVellox {

namespace {
constexpr int64_t stackCost = 80;
int64_t costOf(const UndoCommand &command)
{
    return int64_t(std::min<uint64_t>(command.cost(), std::numeric_limits<int64_t>::max()));
}

// Any clean index below -1 means the saved state is no longer in the history.
constexpr int lostCleanIndex = -2;
} // namespace

UndoStack::UndoStack(QObject *parent)
    : QObject(parent)
{
}

UndoStack::~UndoStack() = default;

std::shared_ptr<UndoCommand> UndoStack::entryAt(int position) const
{
    if (position < 0 || position >= m_commands.size())
        return nullptr;
    return m_commands.at(position);
}

UndoMacroCommand *UndoStack::openMacroAtIndex() const
{
    auto *macro = dynamic_cast<UndoMacroCommand *>(entryAt(m_index).get());
    return macro && macro->isOpen() ? macro : nullptr;
}

void UndoStack::openStepChanged()
{
    if (m_cleanIndex == m_index)
        m_cleanIndex = lostCleanIndex;
}

void UndoStack::discardEntriesAboveIndex()
{
    while (m_commands.size() > m_index + 1) {
        const std::shared_ptr<UndoCommand> entry = m_commands.takeLast();
        if (entry)
            m_costTotal -= costOf(*entry);
    }
    if (m_cleanIndex > m_index)
        m_cleanIndex = lostCleanIndex;
}

void UndoStack::discardOldest()
{
    const std::shared_ptr<UndoCommand> entry = m_commands.takeFirst();
    if (entry)
        m_costTotal -= costOf(*entry);
    --m_index;
    --m_cleanIndex;
}

// The limit rules drop only applied history. An undone oldest entry cannot go: the index would fall
// below -1 and the entries after it, made on top of it, would be redone without it. A push drops the
// undone entries first, so there every entry is applied; the limit setters may find undone ones.
bool UndoStack::applyCountRule()
{
    if (m_countLimit == 0 || m_commands.size() != m_countLimit || m_index < 0)
        return false;
    discardOldest();
    emit indexChanged();
    return true;
}

bool UndoStack::applyMemoryRule(int64_t addedCost)
{
    if (m_memoryLimit == 0)
        return false;
    const int64_t limit = int64_t(std::min<uint64_t>(m_memoryLimit, std::numeric_limits<int64_t>::max()));
    bool discarded = false;
    while (m_index >= 0 && m_costTotal + addedCost > limit) {
        discardOldest();
        discarded = true;
    }
    if (discarded)
        emit indexChanged();
    return discarded;
}

void UndoStack::push(const std::shared_ptr<UndoCommand> &command)
{
    if (!command)
        return;
    const std::shared_ptr<UndoCommand> top = entryAt(m_index);
    if (!m_pushingMacro)
        command->redo();
    ++m_revision;

    if (auto *macro = dynamic_cast<UndoMacroCommand *>(top.get()); macro && macro->isOpen()) {
        macro->push(command);
        openStepChanged();
        return;
    }
    // Undone entries above the top go before a merge too: kept, a later redo would replay them over the
    // merged edit.
    discardEntriesAboveIndex();
    if (top && top->mergeWith(command))
        return;
    applyCountRule();
    applyMemoryRule(costOf(*command));

    m_commands.append(command);
    m_costTotal += costOf(*command);
    ++m_index;
    emit indexChanged();
}

void UndoStack::beginMacro(const std::wstring &text)
{
    auto macro = std::make_shared<UndoMacroCommand>(text);
    m_pushingMacro = true;
    push(macro);
    m_pushingMacro = false;
}

void UndoStack::beginAnonymousMacro(const std::shared_ptr<UndoCommand> &command)
{
    beginMacro(L"anonymous");
    push(command);
}

void UndoStack::endMacro()
{
    if (m_commands.isEmpty())
        return;
    const std::shared_ptr<UndoCommand> &newest = m_commands.last();
    if (newest && newest->isOpen()) {
        newest->close();
        ++m_revision;
        if (newest == entryAt(m_index))
            openStepChanged();
    }
}

void UndoStack::cancelMacro()
{
    if (m_commands.isEmpty())
        return;
    auto *newest = dynamic_cast<UndoMacroCommand *>(m_commands.last().get());
    if (!newest || !newest->isOpen())
        return;
    ++m_revision;
    if (newest->cancelInnermostMacro()) {
        if (m_commands.last() == entryAt(m_index))
            openStepChanged();
        return;
    }
    // The newest entry is the innermost open macro itself.
    newest->close();
    if (m_index == int(m_commands.size()) - 1)
        setIndex(m_index - 1);
    discardEntriesAboveIndex();
}

void UndoStack::undo()
{
    if (UndoMacroCommand *macro = openMacroAtIndex(); macro && macro->canUndoInside()) {
        ++m_revision;
        openStepChanged();
        macro->undo();
        // Every child is taken back: the macro as a whole counts as undone (silently, as the
        // steps inside a macro do not move the index).
        if (!macro->canUndoInside())
            --m_index;
        return;
    }
    setIndex(m_index - 1);
}

void UndoStack::redo()
{
    if (UndoMacroCommand *macro = openMacroAtIndex()) {
        ++m_revision;
        openStepChanged();
        macro->redo();
        return;
    }
    setIndex(m_index + 1);
}

void UndoStack::setIndex(int target)
{
    if (target == m_index || m_commands.isEmpty())
        return;
    target = std::clamp(target, -1, int(m_commands.size()) - 1);
    const int start = m_index;
    while (m_index < target) {
        ++m_index;
        if (const auto &entry = m_commands.at(m_index))
            entry->redo();
    }
    while (m_index > target) {
        if (const auto &entry = m_commands.at(m_index))
            entry->undo();
        --m_index;
    }
    if (m_index != start) {
        ++m_revision;
        emit indexChanged();
    }
}

bool UndoStack::canUndo() const
{
    return m_index >= 0;
}

bool UndoStack::canRedo() const
{
    if (const UndoMacroCommand *macro = openMacroAtIndex())
        return macro->canRedoInside();
    return m_index < m_commands.size() - 1;
}

void UndoStack::clear()
{
    m_commands.clear();
    m_index = -1;
    m_cleanIndex = -1;
    ++m_revision;
    m_costTotal = stackCost;
}

void UndoStack::setCountLimit(int limit)
{
    m_countLimit = limit;
    applyCountRule();
}

void UndoStack::setMemoryLimit(uint64_t limit)
{
    m_memoryLimit = limit;
    applyMemoryRule(0);
}

std::wstring UndoStack::text(int position) const
{
    const std::shared_ptr<UndoCommand> entry = entryAt(position);
    return entry ? entry->text() : std::wstring();
}

std::wstring UndoStack::undoText() const
{
    return text(m_index);
}

std::wstring UndoStack::redoText() const
{
    return text(m_index + 1);
}

std::shared_ptr<UndoCommand> UndoStack::currentCommand() const
{
    return entryAt(m_index);
}

std::shared_ptr<UndoCommand> UndoStack::command(int position) const
{
    return entryAt(position);
}

} // namespace LibVellox
