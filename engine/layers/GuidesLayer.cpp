/*
 * Finds, locks and clears out guides by their element key. No pointer to a guide is kept, so each
 * operation searches the children again and passes over a guide that is absent.
 */
#include "layers/GuidesLayer.h"

#include "layers/ContentLayer.h"

#include <algorithm>

namespace LibVellox {

GuidesLayer::GuidesLayer() = default;

GuidesLayer::~GuidesLayer() = default;

void GuidesLayer::addGuide(const std::shared_ptr<SceneElement> &guide, unsigned key)
{
    if (!guide)
        return;
    guide->setKey(int(key));
    addChild(guide);
}

std::shared_ptr<SceneElement> GuidesLayer::guideByKey(int key)
{
    return findSharedByKey(shared_from_this(), key);
}

void GuidesLayer::setGuidesLocked(bool locked)
{
    if (const std::shared_ptr<SceneElement> proportionGuide = guideByKey(proportionGuideKey))
        proportionGuide->setLocked(locked);
    if (const std::shared_ptr<SceneElement> midline = guideByKey(midlineKey))
        midline->setLocked(locked);
    // Under any other kind of parent the cast is empty and only the locks change.
    if (const auto contentLayer = std::dynamic_pointer_cast<ContentLayer>(parentElement()))
        contentLayer->ensureStackingOrder();
}

bool GuidesLayer::isGuideLocked()
{
    const std::shared_ptr<SceneElement> proportionGuide = guideByKey(proportionGuideKey);
    return proportionGuide && proportionGuide->isLocked();
}

void GuidesLayer::removeRetiredGuides()
{
    // 6 twice: stored scenes hold up to two of them.
    for (const int key : { 8, 6, 13, horizontalLineKey, 6 }) {
        // Searched afresh on each pass, so the second 6 finds the next guide once the first is
        // gone.
        const std::shared_ptr<SceneElement> found = guideByKey(key);
        // The search may also return the layer itself or a deeper descendant, which removeChild
        // must not be given.
        if (found && std::find(_children.begin(), _children.end(), found) != _children.end())
            removeChild(found);
    }
}

} // namespace LibVellox
