#include "layers/ContentLayer.h"

#include "layers/DesignLayer.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace LibVellox {

ContentLayer::ContentLayer() = default;

ContentLayer::~ContentLayer() = default;

int ContentLayer::type() const
{
    return ElementType::ContentLayer;
}

void ContentLayer::insertChild(const std::shared_ptr<SceneElement> &child, std::size_t position)
{
    if (!child)
        return;
    SceneElement::insertChild(child, position);
    if (child->key() != 0)
        addKeyedChild(child, unsigned(child->key()));
    m_idIndex.insert(child->id(), child);
}

void ContentLayer::removeChild(const std::shared_ptr<SceneElement> &child)
{
    if (!child)
        return;
    removeKeyedChild(child, true);
    SceneElement::removeChild(child);
}

int ContentLayer::designLayerCount() const
{
    return int(std::count_if(_children.begin(), _children.end(),
        [](const std::shared_ptr<SceneElement> &child) { return child && child->type() == ElementType::DesignLayer; }));
}

void ContentLayer::addDesignLayer()
{
    addChild(std::make_shared<DesignLayer>());
    m_activeDesignLayerIndex = unsigned(designLayerCount() - 1);
}

std::vector<std::shared_ptr<DesignLayer>> ContentLayer::designLayers()
{
    if (designLayerCount() == 0)
        addDesignLayer();
    std::vector<std::shared_ptr<DesignLayer>> layers;
    for (const auto &child : _children) {
        if (child && child->type() == ElementType::DesignLayer) {
            if (auto layer = std::dynamic_pointer_cast<DesignLayer>(child))
                layers.push_back(layer);
        }
    }
    return layers;
}

std::shared_ptr<Layer> ContentLayer::measuresLayer()
{
    return keyedLayer(measuresLayerKey);
}

std::shared_ptr<Layer> ContentLayer::manipLayer()
{
    return keyedLayer(manipLayerKey);
}

std::shared_ptr<Layer> ContentLayer::keyedLayer(unsigned key)
{
    if (const std::shared_ptr<SceneElement> existing = m_keyIndex.value(key))
        return std::static_pointer_cast<Layer>(existing);
    auto layer = std::make_shared<Layer>();
    layer->setKey(int(key));
    addChild(layer);
    return layer;
}

void ContentLayer::bringToFront(const std::shared_ptr<SceneElement> &child)
{
    if (!child || std::find(_children.begin(), _children.end(), child) == _children.end())
        return;
    const std::shared_ptr<SceneElement> keep = child;
    removeChild(keep);
    addChild(keep);
}

void ContentLayer::addKeyedChild(const std::shared_ptr<SceneElement> &element, unsigned key)
{
    if (!element)
        return;
    if (key != 0) {
        element->setKey(int(key));
        m_keyIndex.insert(key, element);
    }
    // Keyed descendants are found through keyed ancestors only: an unkeyed child hides its subtree.
    for (const auto &child : element->children()) {
        if (child && child->key() != 0)
            addKeyedChild(child, unsigned(child->key()));
    }
}

void ContentLayer::removeKeyedChild(const std::shared_ptr<SceneElement> &element, bool recursive)
{
    if (!element)
        return;
    m_keyIndex.remove(unsigned(element->key()));
    if (!recursive)
        return;
    for (const auto &child : element->children())
        removeKeyedChild(child, true);
}

std::shared_ptr<SceneElement> ContentLayer::elementById(unsigned id) const
{
    if (const std::shared_ptr<SceneElement> indexed = m_idIndex.value(id))
        return indexed;
    for (const auto &child : _children) {
        if (std::shared_ptr<SceneElement> found = findById(child, id))
            return found;
    }
    return nullptr;
}

std::shared_ptr<SceneElement> ContentLayer::childByKey(unsigned key) const
{
    return m_keyIndex.value(key);
}

SceneElement::ChildList ContentLayer::childrenOfType(int typeCode) const
{
    ChildList matching;
    std::copy_if(_children.begin(), _children.end(), std::back_inserter(matching),
        [typeCode](const std::shared_ptr<SceneElement> &child) { return child && child->type() == typeCode; });
    return matching;
}

std::shared_ptr<SceneElement> ContentLayer::descendantAt(int index) const
{
    if (index < 0)
        return nullptr;
    int remaining = index;
    const std::function<std::shared_ptr<SceneElement>(const ChildList &)> walk
        = [&](const ChildList &children) -> std::shared_ptr<SceneElement> {
        for (const auto &child : children) {
            if (!child)
                continue;
            if (remaining == 0)
                return child;
            --remaining;
            if (std::shared_ptr<SceneElement> found = walk(child->children()))
                return found;
        }
        return nullptr;
    };
    return walk(_children);
}

bool ContentLayer::isDirectChild(const std::shared_ptr<SceneElement> &element) const
{
    return std::find(_children.begin(), _children.end(), element) != _children.end();
}

void ContentLayer::insertElementAfter(
    const std::shared_ptr<SceneElement> &element, const std::shared_ptr<SceneElement> &after)
{
    if (!element)
        return;
    if (isDirectChild(element)) {
        // Already ours: only its place changes. Listing it a second time would draw it twice and
        // leave a copy behind when it is removed.
        _children.erase(std::find(_children.begin(), _children.end(), element));
        _children.insert(insertionPointAfter(after), element);
    } else {
        // Elements the id index still remembers after a removeChild, or that live deeper in the
        // tree, are adopted like new ones, so that their parent and scene links are right.
        addKeyedChild(element, unsigned(element->key()));
        m_idIndex.insert(element->id(), element);
        _children.insert(insertionPointAfter(after), element);
        // The previous parent lets go of the element; our own addChild then finds it listed already.
        element->setParentElement(weak_from_this(), true);
        element->setScene(_scene, false);
        element->invalidateGeometry();
    }
    bringMeasuresLayerToFront(element);
}

SceneElement::ChildList::iterator ContentLayer::insertionPointAfter(const std::shared_ptr<SceneElement> &after)
{
    if (after) {
        const auto found = std::find(_children.begin(), _children.end(), after);
        if (found != _children.end())
            return found + 1;
    }
    return _children.end();
}

void ContentLayer::bringMeasuresLayerToFront(const std::shared_ptr<SceneElement> &inserted)
{
    // Measurements stay on top of new design elements; an opened loupe goes over everything.
    if (inserted->type() == ElementType::MagnifierLoupe)
        return;
    if (const std::shared_ptr<SceneElement> measures = m_keyIndex.value(measuresLayerKey))
        bringToFront(measures);
}

void ContentLayer::addElement(const std::shared_ptr<SceneElement> &element)
{
    if (!element || m_idIndex.contains(element->id()) || isDirectChild(element))
        return;
    if (const std::shared_ptr<SceneElement> oldParent = element->parentElement())
        oldParent->removeChild(element);
    element->setParentElement(weak_from_this(), false);
    element->setScene(_scene, false);
    element->invalidateGeometry();
    _children.insert(_children.begin(), element);
    if (element->key() != 0)
        addKeyedChild(element, unsigned(element->key()));
    m_idIndex.insert(element->id(), element);
}

void ContentLayer::removeElement(const std::shared_ptr<SceneElement> &element)
{
    const auto it = std::find(_children.begin(), _children.end(), element);
    if (!element || it == _children.end())
        return;
    const std::shared_ptr<SceneElement> keep = element;
    _children.erase(it);
    keep->setParentElement(static_cast<SceneElement *>(nullptr), true);
    keep->setScene(nullptr, true);
    removeKeyedChild(keep, true);
    m_idIndex.remove(keep->id());
}

} // namespace LibVellox
