/*
 * Runs the engine's two registrations under one once_flag, so concurrent callers return only after
 * both finished.
 */
#include "start/EngineStart.h"

#include "guides/GuideRegistration.h"
#include "layers/LayerRegistration.h"

#include <mutex>

namespace LibVellox {

void registerEngineParts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerLayerMakers();
        registerGuideCarryOver();
    });
}

} // namespace LibVellox
