// The content layer's part of loading older scenes: class versions 0 and 1 stored the scene as a flat
// list of elements, and scenes before version 5 still held parts that are no longer kept.

#include "layers/ContentLayer.h"

#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"
#include "strokes/Stroke.h"

namespace LibVellox {

namespace {

// Keys the migrations look for.
constexpr unsigned legacyPrimaryPhotoKey = 1;
constexpr unsigned legacySecondaryPhotoKey = 2;
constexpr unsigned lipMaskToolLayerKey = 14;

void attachSubtree(const std::shared_ptr<SceneElement> &element, Scene *scene)
{
    element->setScene(scene, false);
    for (const auto &child : SceneElement::ChildList(element->children())) {
        if (!child)
            continue;
        child->setParentElement(element.get(), true);
        child->setScene(scene, false);
        attachSubtree(child, scene);
    }
}

} // namespace

void ContentLayer::adoptLegacyElements(const ChildList &elements, Scene *scene)
{
    for (const auto &element : elements) {
        if (element)
            addChild(element);
    }
    for (const auto &child : ChildList(children())) {
        const auto photo = std::dynamic_pointer_cast<Sprite>(child);
        if (!photo)
            continue;
        if (unsigned(photo->key()) == legacyPrimaryPhotoKey)
            setPrimaryPhoto(photo);
        else if (unsigned(photo->key()) == legacySecondaryPhotoKey)
            setSecondaryPhoto(photo);
    }
    for (const auto &element : elements) {
        if (element)
            attachSubtree(element, scene);
    }

    for (const auto &dimension : childrenOfType(ElementType::RulerDimension)) {
        const std::shared_ptr<Layer> measures = measuresLayer();
        removeElement(dimension);
        measures->addChild(dimension);
        dimension->setParentElement(measures.get(), true);
    }

    // The special children, each brought on top of the ones before it.
    if (const auto simulation = childByKey(simulationLayerKey)) {
        simulation->setKey(int(simulationLayerKey));
        bringToFront(simulation);
    }
    bringToFront(lipMaskLayer());
    if (const auto lipMaskToolLayer = childByKey(lipMaskToolLayerKey)) {
        lipMaskToolLayer->setKey(int(lipMaskToolLayerKey));
        bringToFront(lipMaskToolLayer);
    }
    // Guides still in the older layout are moved into their layer by the upgrade of loaded scenes,
    // which only runs where no guides layer exists yet.
    const std::shared_ptr<GuidesLayer> guides = keepsGuidesInOlderLayout() ? nullptr : guidesLayer();
    if (guides) {
        guides->setKey(int(guidesLayerKey));
        bringToFront(guides);
    }
    const std::shared_ptr<Layer> measures = measuresLayer();
    measures->setKey(int(measuresLayerKey));
    bringToFront(measures);
}

void ContentLayer::dropPartsRetiredInVersion5()
{
    if (const auto simulation = childByKey(simulationLayerKey))
        removeChild(simulation);
    for (const std::shared_ptr<Sprite> &photo : { primaryPhoto(), secondaryPhoto() }) {
        if (!photo)
            continue;
        for (const auto &child : ChildList(photo->children())) {
            if (child && child->type() == ElementType::DistortionStroke)
                photo->removeChild(child);
        }
    }
    if (const auto lipMaskToolLayer = childByKey(lipMaskToolLayerKey))
        removeChild(lipMaskToolLayer);
    designLayers().front()->setActive(true, true);
}

void ContentLayer::removeDegenerateStrokes()
{
    for (const auto &design : designLayers()) {
        for (const auto &child : ChildList(design->children())) {
            if (!child || child->type() != ElementType::Stroke)
                continue;
            const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
            if (!stroke)
                continue;
            const Path<Vector2> &path = stroke->m_path;
            if (path.size() < 2 || (path.isClosed() && path.size() <= 2))
                design->removeChild(child);
        }
    }
}

void ContentLayer::showPrimaryPhoto()
{
    if (const std::shared_ptr<Sprite> primary = primaryPhoto())
        primary->setActive(true, false);
    if (const std::shared_ptr<Sprite> secondary = secondaryPhoto())
        secondary->setActive(false, false);
}

} // namespace LibVellox
