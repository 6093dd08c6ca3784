/*
 * Mirrors the mouse and touch events of a watched object into properties. The filter is installed
 * only while it is enabled and has an object, and the two setters can be called in either order.
 * Each event that eventFilter handles updates the state and sends the change signals, then goes on
 * to its receiver.
 */
#include "LMEventFilter.h"

#include <QLoggingCategory>
#include <QSinglePointEvent>
#include <QTouchEvent>

namespace {

// The application's category: the filter belongs to the application's pages.
Q_LOGGING_CATEGORY(eventFilterLog, "lmx")

} // namespace

LMEventFilter::LMEventFilter(QObject *parent)
    : QObject(parent)
{
}

// The last mouse position is kept; the signals go out even if nothing was set.
void LMEventFilter::clearInputState()
{
    m_activeMouse = false;
    m_activeTouches = false;
    m_touchPoints.clear();
    emit activeMouseChanged();
    emit activeTouchesChanged();
    emit touchPointsChanged();
}

void LMEventFilter::setEnabled(bool on)
{
    const bool changed = on != enabled;
    enabled = on;
    // Without a watched object only the flag changes, and setWatchedObject installs the filter
    // later.
    if (m_watchedObject) {
        m_watchedObject->removeEventFilter(this);
        if (on) {
            m_watchedObject->installEventFilter(this);
            if (changed)
                emit enabledChanged();
            return;
        }
    }
    if (!on)
        clearInputState();
    if (changed)
        emit enabledChanged();
}

void LMEventFilter::setWatchedObject(QObject *object)
{
    const bool changed = object != m_watchedObject;
    if (m_watchedObject) {
        m_watchedObject->removeEventFilter(this);
        clearInputState();
    }
    m_watchedObject = object;
    if (object && enabled)
        object->installEventFilter(this);
    if (changed)
        emit watchedObjectChanged();
}

void LMEventFilter::recordMousePosition(QEvent *event)
{
    // The cast holds only for single-point events such as the mouse events, so no other type may
    // be passed here.
    m_mousePos = static_cast<QSinglePointEvent *>(event)->position().toPoint();
    emit mousePosChanged();
}

bool LMEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_activeMouse = true;
        emit activeMouseChanged();
        recordMousePosition(event);
        break;
    case QEvent::MouseMove:
        recordMousePosition(event);
        break;
    case QEvent::MouseButtonRelease:
        recordMousePosition(event);
        m_activeMouse = false;
        emit activeMouseChanged();
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        m_activeTouches = !touch->points().isEmpty();
        // The list is rebuilt from each event, so resting fingers must be included or their
        // markers would vanish. With two fingers, one released and one stationary, one point
        // remains.
        m_touchPoints.clear();
        for (const QEventPoint &point : touch->points()) {
            const QEventPoint::State state = point.state();
            if (state == QEventPoint::Pressed || state == QEventPoint::Updated || state == QEventPoint::Stationary)
                m_touchPoints.append(QVariant::fromValue(point.position()));
        }
        emit activeTouchesChanged();
        emit touchPointsChanged();
        break;
    }
    case QEvent::Gesture:
        qCDebug(eventFilterLog) << "Gesture event intercepted";
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
