#pragma once

#include "input/EngineEvent.h"
#include "math/Vector2.h"

#include <memory>

namespace LibVellox {

// One touching point of a touch input event.
struct TouchPoint
{
    // Stable for the life of one touch; the tool manager keys element grabs by it.
    int id = 0;
    // View (device) pixels, the same space as MouseInputData::position.
    Vector2 position { 0.0f, 0.0f };
    // Carried with the record; no handler reads them.
    Vector2 auxiliaryVector { 0.0f, 0.0f };
    float auxiliaryValue = 0.0f;
    // An InputKind code.
    int kind = InputKind::Press;
    // Element handlers map position into the scene through this context's first render panel.
    std::weak_ptr<DrawContext> drawContext;
};

} // namespace LibVellox
