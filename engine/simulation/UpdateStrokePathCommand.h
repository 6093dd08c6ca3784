#pragma once

#include "scene/SceneReference.h"
#include "strokes/Path.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class Scene;
class Stroke;

// Replaces a tooth outline by another outline shape, typically a smile template's outline of the same
// tooth, undoably. The new shape is fitted to the old outline's size in 1 % steps (always in width;
// in height too for the lower jaw and for premolars and molars), centred on the old outline's box, and
// the tooth's fill is asked to refit itself. Undo puts the outline back exactly as it was.
//
// The scene is held weakly, and the stroke is looked up by id in every content layer, so that an undo
// after the user switched photos still finds it. Without the stroke, redo and undo change nothing.
class UpdateStrokePathCommand : public UndoCommand
{
public:
    UpdateStrokePathCommand(const std::shared_ptr<Scene> &scene, ElementId strokeId, const Path<Vector2> &newPath);
    ~UpdateStrokePathCommand() override;

    void redo() override;
    void undo() override;
    bool canUndoInside() const override;
    bool canRedoInside() const override;

private:
    std::shared_ptr<Stroke> findStroke() const;
    // Fits the outline to the stroke's present outline and puts it in place.
    void applyPath(const Path<Vector2> &path);
    // Replaces the stroke's points, asks its fill to refit and refreshes views of a selected stroke.
    void replacePoints(Stroke &stroke, const Path<Vector2> &points);

    SceneReference m_scene;
    ElementId m_strokeId = 0;
    Path<Vector2> m_newPath;
    // The outline before the last redo; meaningful once a redo found the stroke.
    Path<Vector2> m_previousPath;
    bool m_hasPreviousPath = false;
};

} // namespace LibVellox
