/*
 * Gives the scene a callback that runs carryGuidesOver once both layers prove to be ContentLayer
 * objects.
 */
#include "guides/GuideRegistration.h"

#include "guides/GuideCarryOver.h"
#include "layers/ContentLayer.h"
#include "scene/LayerCarryOver.h"

namespace LibVellox {

void registerGuideCarryOver()
{
    setGuideCarryOver([](SceneContentLayer &frontal, SceneContentLayer &target) {
        auto *const from = dynamic_cast<ContentLayer *>(&frontal);
        auto *const to = dynamic_cast<ContentLayer *>(&target);
        // A layer of another kind casts to null, and nothing is carried over.
        if (from && to)
            carryGuidesOver(*from, *to);
    });
}

} // namespace LibVellox
