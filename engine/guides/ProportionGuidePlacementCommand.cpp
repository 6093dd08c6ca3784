/*
 * Undo and redo of a handle drag both come down to one setPlacement call on the guide, with the
 * placement from before or after the drag.
 */
#include "guides/ProportionGuidePlacementCommand.h"

#include <utility>

namespace LibVellox {

// Takes the placements by value and moves them in, so the command owns its snapshots.
ProportionGuidePlacementCommand::ProportionGuidePlacementCommand(
    Scene *scene, ElementId guideId, ProportionGuide::Placement before, ProportionGuide::Placement after)
    : UndoCommand(L"Proportion Guide")
    , m_scene(scene)
    , m_guideId(guideId)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

void ProportionGuidePlacementCommand::redo()
{
    apply(m_after);
}

void ProportionGuidePlacementCommand::undo()
{
    apply(m_before);
}

void ProportionGuidePlacementCommand::apply(const ProportionGuide::Placement &placement) const
{
    if (const auto guide = m_scene.find<ProportionGuide>(m_guideId))
        guide->setPlacement(placement);
}

} // namespace LibVellox
