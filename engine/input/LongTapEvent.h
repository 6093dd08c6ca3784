#pragma once

#include <QEvent>

#include <memory>

namespace LibVellox {

class SceneElement;

// The Qt event an element posts to its scene when it is long-pressed. It travels through Qt's event
// queue, not through the tool manager; the scene decides what the press means for that element.
class LongTapEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::User;

    LongTapEvent()
        : QEvent(eventType)
    {
    }

    const std::weak_ptr<SceneElement> &element() const { return m_element; }
    void setElement(const std::weak_ptr<SceneElement> &element) { m_element = element; }

private:
    std::weak_ptr<SceneElement> m_element;
};

} // namespace LibVellox
