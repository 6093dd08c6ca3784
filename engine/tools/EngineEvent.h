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
// plain data: consumers tell them apart by type and cast the shared pointer to the concrete record.
// Made, queued and consumed on the GUI thread.
class EngineEvent
{
public:
    enum Type : int {
        TouchInput = 1,
        Gesture = 2,
        MouseInput = 3,
    };

    EngineEvent(int type, std::weak_ptr<DrawContext> drawContext)
        : m_type(type)
        , m_drawContext(std::move(drawContext))
    {
    }

    int type() const { return m_type; }
    // The drawing context of the view that produced the event.
    const std::weak_ptr<DrawContext> &drawContext() const { return m_drawContext; }

private:
    int m_type;
    std::weak_ptr<DrawContext> m_drawContext;
};

} // namespace LibVellox
