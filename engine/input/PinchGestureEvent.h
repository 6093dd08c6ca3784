#pragma once

#include "input/GestureEvent.h"

namespace LibVellox {

// A pinch: a gesture record of type Pinch whose position is the pinch centre.
class PinchGestureEvent : public GestureEvent
{
public:
    // The phase of a pinch as elements see it.
    enum PinchState : int {
        NoPinch = -1,
        Begin = 0,
        Update = 1,
        End = 2,
        Cancel = 3,
    };

    // What an element reads of a pinch.
    struct PinchData
    {
        Vector2 centre { 0.0f, 0.0f };
        int state = NoPinch;
        std::weak_ptr<DrawContext> drawContext;
    };

    explicit PinchGestureEvent(std::weak_ptr<DrawContext> drawContext)
        : GestureEvent(Pinch, std::move(drawContext))
    {
    }

    // The pinch's scale relative to its start: 1 when made.
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    void resetScale() { m_scale = 1.0f; }

    // The centre, the gesture state as a pinch phase (started begins, updated updates, finished ends,
    // canceled cancels; no gesture is no phase) and the draw context.
    PinchData pinchData() const
    {
        int state = NoPinch;
        switch (gestureState()) {
        case Started:
            state = Begin;
            break;
        case Updated:
            state = Update;
            break;
        case Finished:
            state = End;
            break;
        case Canceled:
            state = Cancel;
            break;
        default:
            break;
        }
        return { position(), state, drawContext() };
    }

private:
    float m_scale = 1.0f;
};

} // namespace LibVellox
