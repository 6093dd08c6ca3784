#pragma once

#include "guides/ProportionMeasurmentCaliper.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

namespace LibVellox {

class Scene;

// One drag of the proportion caliper's handles: redo sets the placement after it, undo the one before. The
// caliper is found by id in the whole scene at every redo and undo; once it is gone nothing changes.
class CaliperPlacementCommand : public UndoCommand
{
public:
    CaliperPlacementCommand(Scene *scene, ElementId caliperId, ProportionMeasurmentCaliper::Placement before,
        ProportionMeasurmentCaliper::Placement after);

    void redo() override;
    void undo() override;

private:
    void apply(const ProportionMeasurmentCaliper::Placement &placement) const;

    SceneReference m_scene;
    ElementId m_caliperId = 0;
    ProportionMeasurmentCaliper::Placement m_before;
    ProportionMeasurmentCaliper::Placement m_after;
};

} // namespace LibVellox
