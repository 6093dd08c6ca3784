#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IOBuffer;

namespace LibVellox {

class Scene;
class SceneElement;

// What a scene needs of one of its content layers (one per photo of the case): the layer as an element,
// its tag, the element operations the scene forwards to the active layer, its queries, and the steps of
// activation and loading that reach into the layer's own children. The scene holds, walks and returns its
// layers through this; ContentLayer (layers/) is the one implementation, and code above scene/ that
// needs more of a layer reaches the concrete class with a static cast (Scene::activeContentLayer).
class SceneContentLayer
{
public:
    using ElementList = std::vector<std::shared_ptr<SceneElement>>;

    // Keys of the children the scene itself looks for.
    static constexpr unsigned measuresLayerKey = 16;
    static constexpr unsigned manipLayerKey = 24;

    virtual ~SceneContentLayer() = default;

    // The layer itself as the element it is.
    virtual SceneElement &layerElement() = 0;
    virtual const SceneElement &layerElement() const = 0;

    virtual int tag() const = 0;
    // True when an effect chain draws the layer's children together: its manipulator layer is then drawn
    // with them rather than in a pass of its own.
    virtual bool drawsChildrenTogether() const = 0;

    virtual std::shared_ptr<SceneElement> childByKey(unsigned key) const = 0;
    // The element with that id anywhere below the layer, as the layer's id index knows it.
    virtual std::shared_ptr<SceneElement> elementById(unsigned id) const = 0;
    // The element at that position of a pre-order walk of the layer's subtree, the layer excluded.
    virtual std::shared_ptr<SceneElement> descendantAt(int index) const = 0;
    // The measures layer, made on first use.
    virtual std::shared_ptr<SceneElement> measuresLayerElement() = 0;

    virtual void insertElementAfter(
        const std::shared_ptr<SceneElement> &element, const std::shared_ptr<SceneElement> &after)
        = 0;
    virtual void addElement(const std::shared_ptr<SceneElement> &element) = 0;
    virtual void removeElement(const std::shared_ptr<SceneElement> &element) = 0;
    virtual void bringToFront(const std::shared_ptr<SceneElement> &child) = 0;

    virtual std::uint32_t strokeFacetCount() const = 0;
    virtual bool exportStrokesSTL(IOBuffer *buffer, const char *header) const = 0;

    // Photos, design layers and the special layers in their drawing order.
    virtual void ensureStackingOrder() = 0;
    // Each design layer's own children in their drawing order, as the layer becomes active.
    virtual void ensureDesignLayersStackingOrder() = 0;
    // The scale calipers of the layer that was active come along into this one's measures layer.
    virtual void takeScaleCalipersFrom(SceneContentLayer &previous) = 0;

    // Loading. Scenes of class versions 0 and 1 stored a flat list of elements: they become this layer's
    // children, set into the layer's places, every subtree attached to the scene.
    virtual void adoptLegacyElements(const ElementList &elements, Scene *scene) = 0;
    // Scenes before version 5 held parts that are no longer kept.
    virtual void dropPartsRetiredInVersion5() = 0;
    // Strokes of the design layers that have too few points to be drawn.
    virtual void removeDegenerateStrokes() = 0;
    // The primary photo shown, the secondary one hidden.
    virtual void showPrimaryPhoto() = 0;

protected:
    SceneContentLayer() = default;
    SceneContentLayer(const SceneContentLayer &) = default;
    SceneContentLayer &operator=(const SceneContentLayer &) = default;
};

} // namespace LibVellox
