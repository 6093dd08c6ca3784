#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Watches the mouse and touch input of another object without taking any of it: installed as an
// event filter on the watched object, it publishes whether a mouse button is down and where the
// pointer is, and where the touch points that are down are, in the watched object's coordinates.
// The presenter mode's touch visualiser draws markers from these properties. GUI thread only.
class LMEventFilter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QObject *watchedObject READ watchedObject WRITE setWatchedObject NOTIFY watchedObjectChanged)
    Q_PROPERTY(bool activeMouse READ activeMouse NOTIFY activeMouseChanged)
    Q_PROPERTY(QPoint mousePos READ mousePos NOTIFY mousePosChanged)
    Q_PROPERTY(bool activeTouches READ activeTouches NOTIFY activeTouchesChanged)
    Q_PROPERTY(QVariantList touchPoints READ touchPoints NOTIFY touchPointsChanged)

public:
    explicit LMEventFilter(QObject *parent = nullptr);

    bool isEnabled() const { return enabled; }
    // Installs the filter on the watched object when on; off clears the input state.
    void setEnabled(bool on);
    QObject *watchedObject() const { return m_watchedObject; }
    // Leaves the previous object (clearing the input state) and watches the new one while enabled.
    // A watched object that is destroyed is forgotten.
    void setWatchedObject(QObject *object);

    bool activeMouse() const { return m_activeMouse; }
    QPoint mousePos() const { return m_mousePos; }
    bool activeTouches() const { return m_activeTouches; }
    QVariantList touchPoints() const { return m_touchPoints; }

    // Records the event and always lets it through.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void enabledChanged();
    void watchedObjectChanged();
    void activeMouseChanged();
    void mousePosChanged();
    void activeTouchesChanged();
    void touchPointsChanged();

private:
    void clearInputState();
    void recordMousePosition(QEvent *event);

    bool enabled = false;
    QPointer<QObject> m_watchedObject;
    bool m_activeMouse = false;
    QPoint m_mousePos;
    bool m_activeTouches = false;
    QVariantList m_touchPoints;
};
