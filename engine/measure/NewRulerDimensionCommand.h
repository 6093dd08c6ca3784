#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class RulerDimension;
class Scene;

// Adds a ruler to the measures layer of the photo that is active when it is redone, and takes it out
// again on undo. The measures layer is looked up at every redo, so a redo after a switch of photo
// lands in the new photo's layer. The command keeps the ruler alive while it is out of the scene.
class NewRulerDimensionCommand : public UndoCommand
{
public:
    NewRulerDimensionCommand(Scene *scene, std::shared_ptr<RulerDimension> dimension);
    ~NewRulerDimensionCommand() override;

    void redo() override;
    void undo() override;

private:
    SceneReference m_scene;
    std::shared_ptr<RulerDimension> m_dimension;
};

} // namespace LibVellox
