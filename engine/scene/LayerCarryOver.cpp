/*
 * Keeps one function pointer in an atomic, so that setting and reading it need no lock.
 */
#include "scene/LayerCarryOver.h"

#include <atomic>

namespace LibVellox {

namespace {

std::atomic<GuideCarryOver> registeredGuideCarryOver { nullptr };

} // namespace

void setGuideCarryOver(GuideCarryOver carry)
{
    registeredGuideCarryOver.store(carry);
}

GuideCarryOver guideCarryOver()
{
    return registeredGuideCarryOver.load();
}

} // namespace LibVellox
