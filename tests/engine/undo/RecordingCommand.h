#pragma once

#include "undo/UndoCommand.h"

#include <memory>
#include <string>
#include <vector>

// A command that writes "redo:<name>" and "undo:<name>" into a shared journal, so tests can check
// what ran and in which order. With a merge group set, it absorbs a following command of its group.
class RecordingCommand : public LibVellox::UndoCommand
{
public:
    using Journal = std::vector<std::string>;

    RecordingCommand(std::string name, std::shared_ptr<Journal> journal, int mergeGroup = 0)
        : UndoCommand(std::wstring(name.begin(), name.end()))
        , m_name(std::move(name))
        , m_journal(std::move(journal))
        , m_mergeGroup(mergeGroup)
    {
    }

    static std::shared_ptr<RecordingCommand> make(
        const std::string &name, const std::shared_ptr<Journal> &journal, int mergeGroup = 0)
    {
        return std::make_shared<RecordingCommand>(name, journal, mergeGroup);
    }

    void redo() override
    {
        m_journal->push_back("redo:" + m_name);
        UndoCommand::redo();
    }
    void undo() override
    {
        m_journal->push_back("undo:" + m_name);
        UndoCommand::undo();
    }
    bool mergeWith(const std::shared_ptr<LibVellox::UndoCommand> &next) override
    {
        const auto *other = dynamic_cast<const RecordingCommand *>(next.get());
        if (m_mergeGroup == 0 || !other || other->m_mergeGroup != m_mergeGroup)
            return false;
        m_journal->push_back("merge:" + m_name + "<-" + other->m_name);
        ++m_merged;
        return true;
    }

    int mergedCount() const { return m_merged; }

private:
    std::string m_name;
    std::shared_ptr<Journal> m_journal;
    int m_mergeGroup = 0;
    int m_merged = 0;
};
