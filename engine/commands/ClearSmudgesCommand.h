#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>
#include <vector>

namespace LibVellox {

class Scene;

// Removes every smudge stroke of one photo element at once ("Remove Smudges") and puts them back on
// undo, after the photo's other children and in their former order among themselves. The photo is
// found by id in the whole scene at every redo and undo, so switching photos in between changes
// nothing; an id that names no element changes nothing. The scene is held weakly; the removed smudges
// are kept alive by the command while it is done.
class ClearSmudgesCommand : public UndoCommand
{
public:
    ClearSmudgesCommand(Scene *scene, int elementId);
    ~ClearSmudgesCommand() override;

    void redo() override;
    void undo() override;

private:
    SceneReference m_scene;
    int m_elementId = 0;
    std::vector<std::shared_ptr<SceneElement>> m_removedSmudges;
};

} // namespace LibVellox
