#include "case/LoadedSceneUpgrade.h"

#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "scene/Scene.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Path.h"

#include <memory>

using namespace LibVellox;

namespace {

// The guide that older scenes kept under this key is no longer shown.
constexpr unsigned retiredGuideKey = 8;

// Moves the element under the mask layer unless the mask layer lies inside it, as a damaged file can
// arrange: the element would then own itself.
void moveUnderMask(const std::shared_ptr<SceneElement> &element, const std::shared_ptr<MaskLayer> &mask)
{
    if (!element)
        return;
    for (std::shared_ptr<SceneElement> above = mask; above; above = above->parentElement()) {
        if (above == element)
            return;
    }
    element->setParentElement(std::weak_ptr<SceneElement>(mask), true);
}

} // namespace

void migrateGuidesToGuidesLayer(Scene &scene)
{
    const std::shared_ptr<ContentLayer> layer = scene.contentLayerAt(0);
    if (layer->childByKey(ContentLayer::guidesLayerKey))
        return;

    auto guides = std::make_shared<GuidesLayer>();
    layer->addKeyedChild(guides, ContentLayer::guidesLayerKey);
    // Registering alone would leave the layer out of the tree: neither drawn nor saved.
    layer->addChild(guides);

    for (const unsigned key : ContentLayer::olderLayoutGuideKeys) {
        const std::shared_ptr<SceneElement> guide = layer->childByKey(key);
        if (!guide)
            continue;
        scene.removeElement(guide);
        if (key != retiredGuideKey)
            guides->addGuide(guide, key);
    }
}

void migrateLipMaskToMaskLayer(Scene &scene)
{
    const std::shared_ptr<ContentLayer> layer = scene.contentLayerAt(0);
    const std::shared_ptr<MaskLayer> mask = layer->lipMaskLayer();
    const auto simulation = std::dynamic_pointer_cast<SmileSimulationLayer>(layer->simulationLayer());
    if (!simulation || !mask)
        return;

    const Path<Vector2> outline = simulation->maskStrokePath();
    moveUnderMask(SceneElement::findSharedByKey(simulation, MaskLayer::maskSpriteKey), mask);
    moveUnderMask(layer->childByKey(MaskLayer::mouthShadowKey), mask);
    if (!outline.isEmpty())
        mask->setMaskPath(outline);

    layer->insertElementAfter(layer->guidesLayer(), mask);
}
