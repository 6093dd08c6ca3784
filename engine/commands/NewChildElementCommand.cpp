/*
 * Puts a child element under a parent on redo and takes it out on undo, doing nothing when either
 * is missing.
 */
#include "commands/NewChildElementCommand.h"

#include "scene/SceneElement.h"

namespace LibVellox {

NewChildElementCommand::NewChildElementCommand(
    const std::shared_ptr<SceneElement> &parent, std::shared_ptr<SceneElement> child)
    : m_parent(parent)
    , m_child(std::move(child))
{
}

NewChildElementCommand::~NewChildElementCommand() = default;

void NewChildElementCommand::redo()
{
    const std::shared_ptr<SceneElement> parent = m_parent.lock();
    if (!parent || !m_child)
        return;
    // Leaving a former parent first keeps the child in one child list only.
    if (const std::shared_ptr<SceneElement> oldParent = m_child->parentElement(); oldParent && oldParent != parent)
        oldParent->removeChild(m_child);
    parent->addChild(m_child);
    m_child->setInheritParentTransform(true);
    m_child->setActive(true, true);
}

void NewChildElementCommand::undo()
{
    // Undo only removes the child from this parent; it does not return it to a former parent that
    // redo took it from.
    if (const std::shared_ptr<SceneElement> parent = m_parent.lock(); parent && m_child)
        parent->removeChild(m_child);
}

} // namespace LibVellox
