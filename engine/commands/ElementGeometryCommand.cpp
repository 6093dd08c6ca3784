/*
 * Applies a stored translation, rotation and scale factor to an element on redo, and their
 * inverses on undo. Construction keeps the element's id, not the element, and decides once whether
 * the deltas can be inverted; redo and undo both return early if not. Both reach the element
 * through the virtual findTarget, so the child variant changes only how the element is found and
 * shares the rest.
 */
#include "commands/ElementGeometryCommand.h"

#include "scene/SceneElement.h"

#include <cmath>

namespace LibVellox {

namespace {

const std::wstring moveRotateScaleText = L"MoveRotateScaleElement";

// Redo multiplies by the factor and undo by its reciprocal: both must be finite and non-zero.
bool isUndoableFactor(float factor)
{
    // The reciprocal needs its own test: 1e-39f is finite and not zero, yet 1 / 1e-39 is beyond
    // the largest float, about 3.4e38, and becomes infinite.
    return std::isfinite(factor) && factor != 0.0f && std::isfinite(1.0f / factor);
}

ElementId idOf(const std::shared_ptr<SceneElement> &element)
{
    // A null element gives id 0, the value the id fields also start with.
    return element ? element->elementId() : 0;
}

} // namespace

// The other constructors of both classes end here. The deltas do not change afterwards, so
// m_invertible holds for the life of the command.
ElementGeometryCommand::ElementGeometryCommand(const std::wstring &text, Scene *scene,
    const std::shared_ptr<SceneElement> &element, const Vector2 &translation, const Vector2 &scaleFactor,
    float rotation)
    : UndoCommand(text)
    , m_scene(scene)
    , m_elementId(idOf(element))
    , m_translation(translation)
    , m_scaleFactor(scaleFactor)
    , m_rotation(rotation)
    , m_invertible(translation.isFinite() && std::isfinite(rotation) && isUndoableFactor(scaleFactor.x)
          && isUndoableFactor(scaleFactor.y))
{
}

ElementGeometryCommand::ElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
    const Vector2 &translation, const Vector2 &scaleFactor, float rotation)
    : ElementGeometryCommand(moveRotateScaleText, scene, element, translation, scaleFactor, rotation)
{
}

ElementGeometryCommand::ElementGeometryCommand(
    Scene *scene, const std::shared_ptr<SceneElement> &element, const Vector2 &translation, float rotation)
    : ElementGeometryCommand(L"MoveRotateElement", scene, element, translation, Vector2(1.0f, 1.0f), rotation)
{
}

// The fixed scale and rotation pass the check, so only a non-finite translation makes this form
// refuse.
ElementGeometryCommand::ElementGeometryCommand(
    Scene *scene, const std::shared_ptr<SceneElement> &element, const Vector2 &translation)
    : ElementGeometryCommand(L"MoveElement", scene, element, translation, Vector2(1.0f, 1.0f), 0.0f)
{
}

ElementGeometryCommand::~ElementGeometryCommand() = default;

std::shared_ptr<SceneElement> ElementGeometryCommand::findTarget() const
{
    return m_scene.elementById(m_elementId);
}

void ElementGeometryCommand::redo()
{
    if (!m_invertible)
        return;
    if (const std::shared_ptr<SceneElement> target = findTarget()) {
        target->moveBy(m_translation);
        target->rotateBy(m_rotation);
        target->scaleBy(m_scaleFactor);
    }
}

void ElementGeometryCommand::undo()
{
    if (!m_invertible)
        return;
    // The deltas are negated and the scale factor inverted by component: (2, 0.5) is undone by
    // (0.5, 2). The check above keeps zero out of these divisions.
    if (const std::shared_ptr<SceneElement> target = findTarget()) {
        target->moveBy(-m_translation);
        target->rotateBy(-m_rotation);
        target->scaleBy(Vector2(1.0f / m_scaleFactor.x, 1.0f / m_scaleFactor.y));
    }
}

ChildElementGeometryCommand::ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
    const std::shared_ptr<SceneElement> &parent, const Vector2 &translation, const Vector2 &scaleFactor, float rotation)
    : ElementGeometryCommand(moveRotateScaleText, scene, element, translation, scaleFactor, rotation)
    , m_parentId(idOf(parent))
{
}

ChildElementGeometryCommand::ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
    const std::shared_ptr<SceneElement> &parent, const Vector2 &translation, float rotation)
    : ChildElementGeometryCommand(scene, element, parent, translation, Vector2(1.0f, 1.0f), rotation)
{
}

ChildElementGeometryCommand::ChildElementGeometryCommand(Scene *scene, const std::shared_ptr<SceneElement> &element,
    const std::shared_ptr<SceneElement> &parent, const Vector2 &translation)
    : ChildElementGeometryCommand(scene, element, parent, translation, Vector2(1.0f, 1.0f), 0.0f)
{
}

ChildElementGeometryCommand::~ChildElementGeometryCommand() = default;

std::shared_ptr<SceneElement> ChildElementGeometryCommand::findTarget() const
{
    // Unlike the base class, which finds the element anywhere in the scene, this looks one level
    // below the parent. An element that has since moved under another parent, or deeper, is not
    // followed.
    const std::shared_ptr<SceneElement> parent = m_scene.elementById(m_parentId);
    if (!parent)
        return nullptr;
    for (const auto &child : parent->children()) {
        if (child && child->elementId() == m_elementId)
            return child;
    }
    // A missing child moves nothing: moving the parent in its place would shift everything under it.
    return nullptr;
}

} // namespace LibVellox
