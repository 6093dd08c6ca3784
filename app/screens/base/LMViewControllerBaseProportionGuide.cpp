// Following the proportion guide: a changed guide is laid out and drawn again, and while it is linked to
// the teeth the tooth outlines of the frontal photo's design are fitted into its sections again.
#include "screens/base/LMViewControllerBase.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "render/DrawContext.h"
#include "screens/base/LMShownScene.h"
#include "screens/base/ToothGuidePlacement.h"
#include "strokes/Stroke.h"

using namespace LibVellox;

void LMViewControllerBase::updateProportionGuide()
{
    onProportionGuideChanged(false);
}

void LMViewControllerBase::forceUpdateProportionGuide()
{
    onProportionGuideChanged(false);
}

void LMViewControllerBase::onProportionGuideChanged(bool)
{
    const std::shared_ptr<ProportionGuide> guide = proportionGuide();
    if (!guide)
        return;
    guide->m_path.markDirty();
    guide->invalidateGeometry();
    // Only a guide linked to the teeth carries them along, and only on screens whose outlines follow it.
    if (!guide->isLinkedToStrokes() || !m_outlinesFollowProportionGuide)
        return;
    const std::vector<BoundingBox> sections = guide->sectionBounds();
    const CurveCoefficients curve = guide->smileCurveCoefficients();

    const LMShownScene shown(drawContext());
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    const std::shared_ptr<DesignLayer> design = layer ? layer->activeDesignLayer() : nullptr;
    // The outlines follow the guide on the frontal photo only.
    if (!design || layer->tag() >= 1)
        return;
    float midlineX = 0.0f;
    if (const std::shared_ptr<GuidesLayer> guides = layer->guidesLayer()) {
        if (const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)))
            midlineX = midline->position();
    }
    for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(design->children())) {
        if (const auto stroke = std::dynamic_pointer_cast<Stroke>(child))
            fitToothToGuide(stroke, sections, curve, midlineX, guide->guideLengthValue(), guide->position().y);
    }
}

void LMViewControllerBase::acceptProportionGuide()
{
    setGuidesLayerLocked(true);
}
