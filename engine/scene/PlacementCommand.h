#pragma once

#include "scene/SceneElement.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <string>
#include <utility>

namespace LibVellox {

class Scene;

// One drag of an element's handles as an undo step: where the element stood before and after it. Redo
// sets the placement after the drag, undo the one before; both are whole states, so a step pushed after
// the drag has moved the element already changes nothing when the push redoes it.
//
// Element declares its Placement type (a value) and the operations placement() and setPlacement().
// The element is found by id in the whole scene at every redo and undo, so the step outlives the
// element being taken out and put back; once the element or the scene is gone the step changes nothing.
template<class Element> class PlacementCommand : public UndoCommand
{
public:
    using Placement = typename Element::Placement;

    PlacementCommand(const std::wstring &text, Scene *scene, ElementId elementId, Placement before, Placement after)
        : UndoCommand(text)
        , m_scene(scene)
        , m_elementId(elementId)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    void redo() override { apply(m_after); }
    void undo() override { apply(m_before); }

private:
    void apply(const Placement &placement) const
    {
        if (const std::shared_ptr<Element> element = m_scene.find<Element>(m_elementId))
            element->setPlacement(placement);
    }

    SceneReference m_scene;
    ElementId m_elementId = 0;
    Placement m_before;
    Placement m_after;
};

} // namespace LibVellox
