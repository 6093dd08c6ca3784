#pragma once

#include "math/Vector2.h"
#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>
#include <string>

namespace LibVellox {

class Scene;
class SceneElement;

// A change of one element's position, angle and scale, recorded as deltas: redo moves by the
// translation, turns by the rotation and multiplies the scale by the factor; undo does the inverse.
// The element is found again by id in the whole scene at every redo and undo, so the command
// survives the element being taken out and put back by other commands, and a switch of the active
// photo.
//
// A transform that cannot be undone (a scale factor with a zero component, or any non-finite value)
// is refused: such a command never changes anything.
class ElementGeometryCommand : public UndoCommand
{
public:
    // "MoveRotateScaleElement"
    ElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element, const Vector2 &translation,
        const Vector2 &scaleFactor, float rotation);
    // "MoveRotateElement", scale factor (1, 1)
    ElementGeometryCommand(
        Scene *scene, const std::shared_ptr<SceneElement> &element, const Vector2 &translation, float rotation);
    // "MoveElement", scale factor (1, 1), rotation 0
    ElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element, const Vector2 &translation);
    ~ElementGeometryCommand() override;

    void redo() override;
    void undo() override;

protected:
    ElementGeometryCommand(const std::wstring &text, Scene *scene, const std::shared_ptr<SceneElement> &element,
        const Vector2 &translation, const Vector2 &scaleFactor, float rotation);

    virtual std::shared_ptr<SceneElement> findTarget() const;

    SceneReference m_scene;
    ElementId m_elementId = 0;

private:
    Vector2 m_translation;
    Vector2 m_scaleFactor { 1.0f, 1.0f };
    float m_rotation = 0.0f;
    bool m_invertible = false;
};

// The same change for an element found as a direct child of a given parent: the parent is found by
// id in the whole scene, then its first child with the element's id. When the parent no longer has
// that child, redo and undo change nothing.
class ChildElementGeometryCommand : public ElementGeometryCommand
{
public:
    ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
        const std::shared_ptr<SceneElement> &parent, const Vector2 &translation, const Vector2 &scaleFactor,
        float rotation);
    ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
        const std::shared_ptr<SceneElement> &parent, const Vector2 &translation, float rotation);
    ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
        const std::shared_ptr<SceneElement> &parent, const Vector2 &translation);
    ~ChildElementGeometryCommand() override;

protected:
    std::shared_ptr<SceneElement> findTarget() const override;

private:
    ElementId m_parentId = 0;
};

} // namespace LibVellox
