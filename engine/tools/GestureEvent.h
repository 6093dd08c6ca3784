/*
 * Carries one gesture to its consumer as plain data: a kind fixed at construction, a phase and an
 * optional position that the producer fills in through the setters.
 */
#pragma once

#include "math/Vector2.h"
#include "tools/EngineEvent.h"

namespace LibVellox {

// A gesture record, numbered as Qt numbers its gesture types and states.
class GestureEvent : public EngineEvent
{
public:
    enum GestureType : int {
        Tap = 1,
        TapAndHold = 2,
        Pan = 3,
        Pinch = 4,
    };

    enum GestureState : int {
        NoGesture = 0,
        Started = 1,
        Updated = 2,
        Finished = 3,
        Canceled = 4,
    };

    // A new record starts in state NoGesture and without a position, so the producer has to set
    // both before they mean anything.
    GestureEvent(int gestureType, std::weak_ptr<DrawContext> drawContext)
        : EngineEvent(Gesture, std::move(drawContext))
        , m_gestureType(gestureType)
    {
    }

    int gestureType() const { return m_gestureType; }
    int gestureState() const { return m_gestureState; }
    void setGestureState(int state) { m_gestureState = state; }

    // View (device) pixels.
    const Vector2 &position() const { return m_position; }
    bool hasPosition() const { return m_hasPosition; }
    void setPosition(const Vector2 &position)
    {
        m_position = position;
        m_hasPosition = true;
    }
    // The old coordinates stay in m_position; only hasPosition tells whether position() may be
    // used.
    void clearPosition() { m_hasPosition = false; }

private:
    int m_gestureType;
    int m_gestureState = NoGesture;
    Vector2 m_position { 0.0f, 0.0f };
    bool m_hasPosition = false;
};

} // namespace LibVellox
