#pragma once

#include "scene/SceneReference.h"
#include "undo/UndoCommand.h"

#include <memory>

namespace LibVellox {

class ContentLayer;
class Scene;
class SceneElement;

// Places an element in the content layer with a photo tag, under the element of that layer with a
// given id when there is one, else directly under the layer. Neither the layer nor the parent is
// held: both are found again at every redo and undo. The command keeps the element alive while it is
// out of the tree. Tools often add the element live before they push: redo then finds it in place.
class NewElementCommand : public UndoCommand
{
public:
    NewElementCommand(Scene *scene, int layerTag, int parentId, std::shared_ptr<SceneElement> element);
    ~NewElementCommand() override;

    void redo() override;
    void undo() override;

private:
    // The parent the element belongs under in that layer: the element with the parent id when it lives
    // in the layer, else the layer itself.
    std::shared_ptr<SceneElement> parentIn(const Scene &scene, const std::shared_ptr<ContentLayer> &layer) const;

    SceneReference m_scene;
    std::shared_ptr<SceneElement> m_element;
    int m_layerTag = 0;
    int m_parentId = 0;
};

} // namespace LibVellox
