/*
 * Redo moves the DistortionStroke children of one element into m_removedSmudges and undo adds them
 * back in list order, each looking the element up by id anew.
 */
#include "commands/ClearSmudgesCommand.h"

#include "scene/SceneElement.h"
#include "simulation/DistortionStroke.h"

namespace LibVellox {

ClearSmudgesCommand::ClearSmudgesCommand(Scene *scene, int elementId)
    : UndoCommand(L"Remove Smudges")
    , m_scene(scene)
    , m_elementId(elementId)
{
}

ClearSmudgesCommand::~ClearSmudgesCommand() = default;

void ClearSmudgesCommand::redo()
{
    const std::shared_ptr<SceneElement> photo = m_scene.elementById(ElementId(m_elementId));
    if (photo) {
        // A copy of the list, since removeChild changes the element's own list while the loop
        // runs.
        const SceneElement::ChildList children = photo->children();
        for (const auto &child : children) {
            if (!dynamic_cast<const DistortionStroke *>(child.get()))
                continue;
            photo->removeChild(child);
            m_removedSmudges.push_back(child);
        }
    }
    UndoCommand::redo();
}

void ClearSmudgesCommand::undo()
{
    UndoCommand::undo();
    const std::shared_ptr<SceneElement> photo = m_scene.elementById(ElementId(m_elementId));
    if (!photo)
        return;
    for (const auto &smudge : m_removedSmudges)
        photo->addChild(smudge);
    // Emptied so that the next redo collects afresh and a repeated undo adds nothing twice.
    m_removedSmudges.clear();
}

} // namespace LibVellox
