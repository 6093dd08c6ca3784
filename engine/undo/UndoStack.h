#pragma once

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace LibVellox {

class UndoCommand;
class UndoMacroCommand;

// A design's command history. Pushing a command applies it; the stack keeps it for undo and redo,
// groups commands into macros, lets the newest command absorb the next one, and remembers the saved
// position (the clean index). It has no lock: callers hold the scene's lock guard.
class UndoStack : public QObject
{
    Q_OBJECT

public:
    explicit UndoStack(QObject *parent = nullptr);
    ~UndoStack() override;

    void push(const std::shared_ptr<UndoCommand> &command);
    void beginMacro(const std::wstring &text);
    void beginAnonymousMacro(const std::shared_ptr<UndoCommand> &command);
    void endMacro();
    // Closes the innermost open macro, takes back what it applied and drops it from the history: a
    // cancelled gesture leaves no step behind, neither to undo nor to redo. Nothing without an open
    // macro.
    void cancelMacro();

    void undo();
    void redo();
    void setIndex(int target);
    bool canUndo() const;
    bool canRedo() const;

    int index() const { return m_index; }
    int cleanIndex() const { return m_cleanIndex; }
    // Marks the history as saved where it stands. A step still open then (an outline being drawn) that
    // changes after it, by a command pushed into it, taken back or redone inside it or by its close, is
    // no longer clean: the save holds it as it was.
    void setClean() { m_cleanIndex = m_index; }
    bool isClean() const { return m_index == m_cleanIndex; }
    // Changes with every change of the history or of its open step; equal revisions hold the same state.
    std::uint64_t revision() const { return m_revision; }
    void clear();

    int count() const { return int(m_commands.size()); }
    int countLimit() const { return m_countLimit; }
    void setCountLimit(int limit);
    uint64_t memoryLimit() const { return m_memoryLimit; }
    void setMemoryLimit(uint64_t limit);
    // 80 for the stack itself plus each entry's cost as counted when it entered or left the list. A
    // macro that grew after it entered leaves with a larger cost, so the sum can drift below 80 (it is
    // signed so that it never wraps round to a huge value that would purge the history).
    int64_t costTotal() const { return m_costTotal; }

    std::wstring text(int position) const;
    std::wstring undoText() const;
    std::wstring redoText() const;
    std::shared_ptr<UndoCommand> currentCommand() const;
    std::shared_ptr<UndoCommand> command(int position) const;

signals:
    void indexChanged();

private:
    std::shared_ptr<UndoCommand> entryAt(int position) const;
    // The entry at the index when it is a macro that is still open, else null.
    UndoMacroCommand *openMacroAtIndex() const;
    // The step at the index changed in place: a save that held it holds it no longer.
    void openStepChanged();
    void discardEntriesAboveIndex();
    void discardOldest();
    bool applyCountRule();
    bool applyMemoryRule(int64_t addedCost);

    QList<std::shared_ptr<UndoCommand>> m_commands;
    int m_countLimit = 0;
    uint64_t m_memoryLimit = 0;
    int64_t m_costTotal = 80;
    int m_index = -1;
    int m_cleanIndex = -1;
    std::uint64_t m_revision = 0;
    bool m_pushingMacro = false;
};

} // namespace LibVellox
