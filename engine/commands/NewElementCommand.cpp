/*
 * Adds an element to a tagged content layer on redo, and on undo deselects it and takes it out.
 * Both find the layer by its tag and then ask parentIn for the parent, so they act on the same one
 * as long as the tree around it is unchanged.
 */
#include "commands/NewElementCommand.h"

#include "layers/ContentLayer.h"
#include "scene/Scene.h"

namespace LibVellox {

NewElementCommand::NewElementCommand(Scene *scene, int layerTag, int parentId, std::shared_ptr<SceneElement> element)
    : m_scene(scene)
    , m_element(std::move(element))
    , m_layerTag(layerTag)
    , m_parentId(parentId)
{
}

NewElementCommand::~NewElementCommand() = default;

std::shared_ptr<SceneElement> NewElementCommand::parentIn(
    const Scene &scene, const std::shared_ptr<ContentLayer> &layer) const
{
    std::shared_ptr<SceneElement> parent = scene.elementById(ElementId(m_parentId));
    // An element with the parent id that lives in another content layer is passed over, so the new
    // element stays in the tagged layer.
    if (parent && parent->contentLayer() == layer)
        return parent;
    return layer;
}

void NewElementCommand::redo()
{
    const std::shared_ptr<Scene> scene = m_scene.lock();
    if (!scene || !m_element)
        return;
    const std::shared_ptr<ContentLayer> layer = scene->contentLayerByTag(m_layerTag);
    if (!layer)
        return;
    const std::shared_ptr<SceneElement> parent = parentIn(*scene, layer);
    // An element that a tool placed elsewhere moves: listed under two parents it would be drawn twice
    // and left behind by the undo.
    if (const std::shared_ptr<SceneElement> oldParent = m_element->parentElement(); oldParent && oldParent != parent)
        oldParent->removeChild(m_element);
    parent->addChild(m_element);
}

void NewElementCommand::undo()
{
    const std::shared_ptr<Scene> scene = m_scene.lock();
    if (!scene || !m_element)
        return;
    // Deselecting comes before the layer lookup, so the element leaves the selection even when no
    // layer has the tag any more.
    scene->deselectElements({ m_element });
    const std::shared_ptr<ContentLayer> layer = scene->contentLayerByTag(m_layerTag);
    if (!layer)
        return;
    parentIn(*scene, layer)->removeChild(m_element);
}

} // namespace LibVellox
