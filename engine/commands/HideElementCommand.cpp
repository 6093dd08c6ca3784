/*
 * Switches an element's active state off on redo and on again on undo, through one shared lookup
 * by id. Undo sets it active whatever it was before redo.
 */
#include "commands/HideElementCommand.h"

#include "scene/SceneElement.h"

namespace LibVellox {

HideElementCommand::HideElementCommand(Scene *scene, int elementId)
    : m_scene(scene)
    , m_elementId(elementId)
{
}

HideElementCommand::~HideElementCommand() = default;

void HideElementCommand::setTargetActive(bool active)
{
    if (const std::shared_ptr<SceneElement> element = m_scene.elementById(ElementId(m_elementId)))
        element->setActive(active, true);
}

void HideElementCommand::redo()
{
    setTargetActive(false);
}

void HideElementCommand::undo()
{
    setTargetActive(true);
}

} // namespace LibVellox
