#pragma once

#include "input/EngineEvent.h"
#include "math/Vector2.h"

#include <memory>

namespace LibVellox {

class SceneElement;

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

    GestureEvent(int gestureType, std::weak_ptr<DrawContext> drawContext)
        : EngineEvent(Gesture, std::move(drawContext))
        , m_gestureType(gestureType)
    {
    }

    int gestureType() const { return m_gestureType; }
    int gestureState() const { return m_gestureState; }
    void setGestureState(int state) { m_gestureState = state; }

    // Carried with the record; no producer sets it.
    int value() const { return m_value; }
    void setValue(int value) { m_value = value; }

    // The offset of a pan from its start, view (device) pixels.
    const Vector2 &offset() const { return m_offset; }
    void setOffset(const Vector2 &offset) { m_offset = offset; }
    // View (device) pixels.
    const Vector2 &position() const { return m_position; }
    bool hasPosition() const { return m_hasPosition; }
    void setPosition(const Vector2 &position)
    {
        m_position = position;
        m_hasPosition = true;
    }
    void clearPosition() { m_hasPosition = false; }

    // The element the gesture acts on: the tool manager sets the first selected element under the
    // centre of a starting pinch. Copies of the record share it.
    const std::shared_ptr<SceneElement> &element() const { return m_element; }
    void setElement(const std::shared_ptr<SceneElement> &element) { m_element = element; }

private:
    int m_gestureType;
    int m_gestureState = NoGesture;
    int m_value = 0;
    Vector2 m_position { 0.0f, 0.0f };
    Vector2 m_offset { 0.0f, 0.0f };
    bool m_hasPosition = false;
    std::shared_ptr<SceneElement> m_element;
};

} // namespace LibVellox
