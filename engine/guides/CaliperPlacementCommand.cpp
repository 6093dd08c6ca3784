/*
 * Switches a caliper between two whole placements; redo and undo share one path and differ only in
 * the stored placement they pass.
 */
#include "guides/CaliperPlacementCommand.h"

#include <utility>

namespace LibVellox {

CaliperPlacementCommand::CaliperPlacementCommand(Scene *scene, ElementId caliperId,
    ProportionMeasurmentCaliper::Placement before, ProportionMeasurmentCaliper::Placement after)
    : UndoCommand(L"Proportion Caliper")
    , m_scene(scene)
    , m_caliperId(caliperId)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

void CaliperPlacementCommand::redo()
{
    apply(m_after);
}

void CaliperPlacementCommand::undo()
{
    apply(m_before);
}

void CaliperPlacementCommand::apply(const ProportionMeasurmentCaliper::Placement &placement) const
{
    // Neither stored placement is altered here, so undo and redo can alternate any number of
    // times.
    if (const auto caliper = m_scene.find<ProportionMeasurmentCaliper>(m_caliperId))
        caliper->setPlacement(placement);
}

} // namespace LibVellox
