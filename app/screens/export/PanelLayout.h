#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PanelLayoutItem;

// A panel layout of the export screen: its translated name and its panels in panel order (render
// panel i takes item i). The layout points at items it does not own (the export controller owns them):
// copies share the items, and destroying a layout never deletes one. Always made without a parent.
class PanelLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/export/PanelLayoutItem.h")
    Q_PROPERTY(QVariantList layoutItems READ layoutItems CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)

public:
    PanelLayout();
    explicit PanelLayout(const QString &name, const QList<PanelLayoutItem *> &items = {});
    PanelLayout(const PanelLayout &other);
    PanelLayout &operator=(const PanelLayout &other);
    ~PanelLayout() override;

    QString name() const { return m_name; }
    const QList<PanelLayoutItem *> &items() const { return m_items; }
    int itemCount() const { return int(m_items.size()); }
    void appendItem(PanelLayoutItem *item) { m_items.append(item); }

    // One entry per item, each holding the item's pointer, in panel order.
    QVariantList layoutItems() const;
    // Null for an index at or past the item count.
    Q_INVOKABLE PanelLayoutItem *itemAtIndex(uint index) const;

private:
    QList<PanelLayoutItem *> m_items; // not owned
    QString m_name;
};
