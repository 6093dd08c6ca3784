#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <cstdint>
#include <memory>
#include <string>

namespace LibVellox {

class Scene;
class Stroke;

// Base of the commands that edit one stroke's point path. The stroke is named by its id and found
// again, anywhere in the scene, at every redo and undo; point indices are full width and checked
// against the path each time, so an index the path no longer has changes nothing. A plain command of
// this class changes nothing: the transform manipulator command uses one for updateManipulators.
//
// updateManipulators reaches the on-canvas manipulators of the stroke's content layer through their
// meta-objects, so the commands need no manipulator class: a point-editing manipulator (type code 9)
// publishes its stroke's id as the property "strokeId" and the invokable "refreshHandles()"; a
// transform manipulator (type code 8) publishes the invokables
// "containsElement(std::shared_ptr<LibVellox::SceneElement>)" and "refreshFromTargets()". Qt matches the
// argument by its spelled type, so the declaration names it fully qualified, even inside the namespace.
class PathModificationCommand : public UndoCommand
{
public:
    PathModificationCommand(const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex);
    ~PathModificationCommand() override;

    // The stroke with the command's id in the scene, under the scene lock; empty when the scene has
    // gone or the id names no stroke.
    std::shared_ptr<Stroke> findStroke() const;
    // After a path change, under the scene lock: the first point-editing manipulator in the stroke's
    // manipulator layer moves or rebuilds its handles when it edits this stroke; with
    // refitTransformManip set, a transform manipulator that is that layer's first child and frames
    // the stroke re-frames itself on its targets.
    void updateManipulators(Stroke &stroke, bool refitTransformManip) const;

protected:
    PathModificationCommand(
        const std::wstring &text, const std::shared_ptr<Scene> &scene, ElementId strokeId, std::uint32_t pointIndex);

    SceneReference m_scene;
    ElementId m_strokeId = 0;
    std::uint32_t m_pointIndex = 0;
};

} // namespace LibVellox
