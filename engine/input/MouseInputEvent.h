#pragma once

#include "input/EngineEvent.h"
#include "math/Vector2.h"

namespace LibVellox {

// The single pointer of a mouse event. The tool manager treats the mouse as touch id 0.
struct MouseInputData
{
    // View (device) pixels: the item point times the draw context's content scale factor.
    Vector2 position { 0.0f, 0.0f };
    // Carried with the record; no handler reads it.
    Vector2 auxiliaryVector { 0.0f, 0.0f };
    float pressure = 1.0f;
    // An InputKind code.
    int kind = InputKind::Press;
    // Qt mouse button value: 1 left, 2 right, 4 middle.
    int button = 0;
    std::weak_ptr<DrawContext> drawContext;
};

class MouseInputEvent : public EngineEvent
{
public:
    // Zero position, kind press, no draw context.
    MouseInputEvent()
        : EngineEvent(MouseInput, {})
    {
    }
    explicit MouseInputEvent(const MouseInputData &data)
        : EngineEvent(MouseInput, data.drawContext)
        , m_data(data)
    {
    }

    const MouseInputData &data() const { return m_data; }

private:
    MouseInputData m_data;
};

} // namespace LibVellox
