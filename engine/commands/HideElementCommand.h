#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

namespace LibVellox {

class Scene;

// Takes an element and its descendants out of view (inactive) and shows them again on undo, where the
// children of a locked element stay hidden. The element is found again by id in the whole scene at
// every redo and undo; an id that names no element changes nothing.
class HideElementCommand : public UndoCommand
{
public:
    HideElementCommand(Scene *scene, int elementId);
    ~HideElementCommand() override;

    void redo() override;
    void undo() override;

private:
    void setTargetActive(bool active);

    SceneReference m_scene;
    int m_elementId = 0;
};

} // namespace LibVellox
