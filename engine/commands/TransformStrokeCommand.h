#pragma once

#include "math/Matrix3x3.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class Scene;

// Applies an affine transform to the points of the stroke with a given id (found anywhere in the
// scene at every redo and undo), and its inverse on undo. A transform without an inverse (a box
// collapsed to zero width or height) or that is not affine is refused: such a command changes nothing.
class TransformStrokeCommand : public UndoCommand
{
public:
    TransformStrokeCommand(const std::shared_ptr<Scene> &scene, ElementId strokeId, Matrix3x3 transform);
    ~TransformStrokeCommand() override;

    void redo() override;
    void undo() override;

private:
    void apply(const Matrix3x3 &transform);

    SceneReference m_scene;
    ElementId m_strokeId = 0;
    Matrix3x3 m_transform;
    bool m_invertible = false;
};

} // namespace LibVellox
