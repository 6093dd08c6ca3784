#pragma once

#include "math/Matrix3x3.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <map>
#include <memory>
#include <vector>

namespace LibVellox {

class PathModificationCommand;
class Scene;

// The undo step of a free transform made with the on-canvas transform manipulator: one affine
// transform and a rotation change applied to a selection of elements. Redo applies the transform to
// the elements' present placement and undo its inverse, so both are relative. Strokes have their
// points transformed; every other element gets a new position, angle and scale.
//
// The targets are held by id and found again, anywhere in the scene, at every redo and undo; ids
// that name nothing are skipped. The manipulator is not held either: the first child of the active
// content layer's manipulator layer, when it publishes "applyCommandTransform(Matrix3x3,float)",
// has its frame moved with the targets. A transform without an inverse, or not affine, or a
// non-finite rotation is refused: such a command changes nothing.
class TransformManipCommand : public UndoCommand
{
public:
    TransformManipCommand(const std::shared_ptr<Scene> &scene, const std::vector<ElementId> &elementIds,
        int manipulatorId, const Matrix3x3 &transform, float rotationDelta);
    ~TransformManipCommand() override;

    void redo() override;
    void undo() override;

private:
    void applyToTargets(const Matrix3x3 &transform, float rotationDelta);

    SceneReference m_scene;
    std::vector<ElementId> m_elementIds;
    int m_manipulatorId = 0;
    Matrix3x3 m_transform;
    float m_rotationDelta = 0.0f;
    bool m_invertible = false;
    // One per target that was a stroke when the command was made, only for their manipulator refresh.
    std::map<ElementId, std::unique_ptr<PathModificationCommand>> m_pathCommands;
};

} // namespace LibVellox
