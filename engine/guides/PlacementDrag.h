#pragma once

#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "undo/UndoStack.h"

#include <memory>

namespace LibVellox {

// Ends a handle drag of a guide whose whole placement one undo step restores: when the drag changed the
// guide's placement, pushes Command(scene, id, dragStart, now) and takes now as the next drag's start; a
// drag that moved nothing, or a guide out of its scene, records nothing. The drag has already applied the
// placement: the push's redo sets the same placement once more.
template<class Command, class Guide>
void recordPlacementDrag(Guide &guide, typename Guide::Placement &dragStart)
{
    Scene *owner = guide.scene();
    if (!owner)
        return;
    const typename Guide::Placement now = guide.placement();
    if (now == dragStart)
        return;
    const SceneLock lock(owner->weak_from_this());
    owner->undoStack()->push(std::make_shared<Command>(owner, guide.id(), dragStart, now));
    dragStart = now;
}

} // namespace LibVellox
