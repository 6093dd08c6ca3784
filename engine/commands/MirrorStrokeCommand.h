#pragma once

#include "math/Vector2.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class Stroke;

// Reflects every point of a stroke across the line through two scene points ("MirrorStroke"). A
// reflection is its own inverse, so redo and undo both apply it; mirroring twice gives the points back.
// The mirrored stroke (a copy of the source stroke, kept alive by the command) joins the source's
// parent when the source is still in the scene, and the design layer is put back into tooth order.
class MirrorStrokeCommand : public UndoCommand
{
public:
    MirrorStrokeCommand(const std::shared_ptr<Scene> &scene, std::shared_ptr<Stroke> target, int sourceId,
        const Vector2 &axisStart, const Vector2 &axisEnd);
    ~MirrorStrokeCommand() override;

    void redo() override;
    void undo() override;

    void applyMirror();

private:
    SceneReference m_scene;
    std::shared_ptr<Stroke> m_target;
    int m_sourceId = 0;
    Vector2 m_axisStart;
    Vector2 m_axisEnd;
};

} // namespace LibVellox
