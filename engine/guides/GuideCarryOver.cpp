/*
 * Carries the midline and the proportion guide of one content layer over to another, locking each
 * target guide it has set. The two are handled independently, and a guide found in only one of the
 * layers is skipped.
 */
#include "guides/GuideCarryOver.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "primitives/ControlPointVersioned.h"

#include <memory>

namespace LibVellox {

namespace {

// Null when the guides layer or the guide is absent or of another type, so callers need one check.
template<class Guide> std::shared_ptr<Guide> guideIn(ContentLayer &layer, int key)
{
    const auto guides = std::dynamic_pointer_cast<GuidesLayer>(layer.childByKey(ContentLayer::guidesLayerKey));
    return guides ? std::dynamic_pointer_cast<Guide>(guides->guideByKey(key)) : nullptr;
}

} // namespace

void carryGuidesOver(ContentLayer &source, ContentLayer &target)
{
    const auto sourceMidline = guideIn<GuideLine>(source, GuidesLayer::midlineKey);
    const auto targetMidline = guideIn<GuideLine>(target, GuidesLayer::midlineKey);
    // Without a source handle there is no position to carry; the target midline is then neither
    // moved nor locked.
    if (sourceMidline && targetMidline && sourceMidline->handle()) {
        targetMidline->setHandlePosition(sourceMidline->handle()->position());
        targetMidline->setLocked(true);
    }

    const auto sourceGuide = guideIn<ProportionGuide>(source, GuidesLayer::proportionGuideKey);
    const auto targetGuide = guideIn<ProportionGuide>(target, GuidesLayer::proportionGuideKey);
    if (!sourceGuide || !targetGuide)
        return;
    // Only points 0 and 1 are carried. With a shorter source path the target keeps its own, yet
    // the values below are still copied.
    if (sourceGuide->m_path.size() >= 2) {
        targetGuide->beginPathEdit();
        targetGuide->setPoint(0, sourceGuide->m_path[0]);
        targetGuide->setPoint(1, sourceGuide->m_path[1]);
        targetGuide->endPathEdit();
    }
    targetGuide->setPosition(sourceGuide->SceneElement::position());
    targetGuide->setMidlineBasePoint(sourceGuide->midlineBasePoint());
    targetGuide->setHalfWidth(sourceGuide->halfWidth());
    targetGuide->setGuideLengthValue(sourceGuide->guideLengthValue());
    // Runs after the setters so that it works on the complete set of carried values.
    targetGuide->updateTransform();
    targetGuide->invalidateGeometry();
    targetGuide->setLocked(true);
    targetGuide->UpdateGuideLines();
}

} // namespace LibVellox
