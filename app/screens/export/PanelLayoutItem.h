#pragma once

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

// One panel of an export layout: its rectangle as fractions of the render item's size, y measured from
// the bottom edge, and where the page puts the panel's button (same fractions; the controller never
// reads it). Read-only from QML.
class PanelLayoutItem : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float x READ x CONSTANT)
    Q_PROPERTY(float y READ y CONSTANT)
    Q_PROPERTY(float width READ width CONSTANT)
    Q_PROPERTY(float height READ height CONSTANT)
    Q_PROPERTY(QPointF buttonPos READ buttonPos CONSTANT)

public:
    // The whole item, (0, 0, 1, 1).
    PanelLayoutItem();
    PanelLayoutItem(QObject *parent, float x, float y, float width, float height);
    // The rectangle without parent or button position.
    PanelLayoutItem(const PanelLayoutItem &other);
    // Copies the rectangle only.
    PanelLayoutItem &operator=(const PanelLayoutItem &other);
    ~PanelLayoutItem() override;

    float x() const { return m_x; }
    float y() const { return m_y; }
    float width() const { return m_width; }
    float height() const { return m_height; }
    QPointF buttonPos() const { return m_buttonPos; }
    void setButtonPos(const QPointF &position) { m_buttonPos = position; }

private:
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = 1.0f;
    float m_height = 1.0f;
    QPointF m_buttonPos;
};
