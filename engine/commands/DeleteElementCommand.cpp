/*
 * Redo records the element's index among its siblings and removes it; undo inserts it there and
 * clears the record, so a removal is undone once.
 */
#include "commands/DeleteElementCommand.h"

#include "scene/SceneElement.h"

#include <algorithm>

namespace LibVellox {

DeleteElementCommand::DeleteElementCommand(std::shared_ptr<SceneElement> element)
    : m_element(std::move(element))
    , m_parent(m_element ? m_element->parentElement() : nullptr)
{
}

DeleteElementCommand::~DeleteElementCommand() = default;

void DeleteElementCommand::redo()
{
    const std::shared_ptr<SceneElement> parent = m_parent.lock();
    if (!parent || !m_element)
        return;
    const auto &siblings = parent->children();
    const auto it = std::find(siblings.begin(), siblings.end(), m_element);
    if (it == siblings.end())
        return;
    // Worked out before the removal, which may invalidate the iterator: the third of five children
    // gives 2, and undo makes it third again.
    const std::size_t index = std::size_t(it - siblings.begin());
    parent->removeChild(m_element);
    m_removedAt = index;
}

void DeleteElementCommand::undo()
{
    const std::shared_ptr<SceneElement> parent = m_parent.lock();
    // Only what redo took out goes back: an element that was already gone stays gone.
    if (!parent || !m_element || !m_removedAt)
        return;
    parent->insertChildAt(m_element, unsigned(*m_removedAt));
    m_removedAt.reset();
}

} // namespace LibVellox
