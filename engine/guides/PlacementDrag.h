#pragma once

#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

#include <memory>
#include <utility>

namespace LibVellox {

// Ends a handle drag of an element (a guide, a caliper, a calibration line) whose whole placement one undo
// step restores: when the drag changed the element's placement, pushes
// Command(leading..., scene, id, dragStart, now) and takes now as the next drag's start; a drag that moved
// nothing, or an element out of its scene, records nothing. The drag has already applied the placement:
// the push's redo sets the same placement once more. Every placement drag's undo step is recorded here.
template<class Command, class Element, class... Leading>
void recordPlacementDrag(Element &element, typename Element::Placement &dragStart, Leading &&...leading)
{
    Scene *owner = element.scene();
    if (!owner)
        return;
    const typename Element::Placement now = element.placement();
    if (now == dragStart)
        return;
    const SceneLock lock(owner->weak_from_this());
    owner->undoStack()->push(
        std::make_shared<Command>(std::forward<Leading>(leading)..., owner, element.id(), dragStart, now));
    dragStart = now;
}

} // namespace LibVellox
