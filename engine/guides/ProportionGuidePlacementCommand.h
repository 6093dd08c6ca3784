#pragma once

#include "guides/ProportionGuide.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

namespace LibVellox {

class Scene;

// One drag of the proportion guide's handles: redo sets the placement after it, undo the one before. The
// guide is found by id in the whole scene at every redo and undo, so the command outlives the guide being
// taken out and put back; once the guide is gone it changes nothing.
class ProportionGuidePlacementCommand : public UndoCommand
{
public:
    ProportionGuidePlacementCommand(
        Scene *scene, ElementId guideId, ProportionGuide::Placement before, ProportionGuide::Placement after);

    void redo() override;
    void undo() override;

private:
    void apply(const ProportionGuide::Placement &placement) const;

    SceneReference m_scene;
    ElementId m_guideId = 0;
    ProportionGuide::Placement m_before;
    ProportionGuide::Placement m_after;
};

} // namespace LibVellox
