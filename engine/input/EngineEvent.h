#pragma once

#include <memory>

namespace LibVellox {

class DrawContext;

// The phase of one pointer in a touch point or a mouse record.
namespace InputKind {
enum Code : int {
    Press = 0,
    Move = 1,
    Release = 2,
    Cancel = 3,
};
} // namespace InputKind

// Base of the input records that the Qt Quick host queues for the tool manager. The records are
// plain data: consumers tell them apart by type and cast the shared pointer to the concrete record,
// which is why only the records themselves may set the type. Made, queued and consumed on the GUI
// thread; always held by std::shared_ptr.
class EngineEvent
{
public:
    enum Type : int {
        // A TouchInputEvent.
        TouchInput = 1,
        // A GestureEvent, or a PinchGestureEvent for gesture type Pinch.
        Gesture = 2,
        // A MouseInputEvent.
        MouseInput = 3,
    };

    int type() const { return m_type; }
    // The drawing context of the view that produced the event.
    const std::weak_ptr<DrawContext> &drawContext() const { return m_drawContext; }

protected:
    EngineEvent(int type, std::weak_ptr<DrawContext> drawContext)
        : m_type(type)
        , m_drawContext(std::move(drawContext))
    {
    }

private:
    int m_type;
    std::weak_ptr<DrawContext> m_drawContext;
};

} // namespace LibVellox
