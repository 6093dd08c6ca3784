#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class VelloxItem;
Q_MOC_INCLUDE("quick/VelloxItem.h")

namespace LibVellox {
class ToolManager;
}

// The design screen's tool palette: one row per tool of the engine view's tool manager (row = tool
// index), the active tool index with its change signal, tool activation by index, and the shape tool's
// current icon name. Unbound (no rows, active index -1, activations ignored) until setToolManager.
// GUI thread only.
class ToolSelectorModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int activeToolIndex READ getActiveToolIndex WRITE setActiveToolByIndex NOTIFY activeToolIndexDidChange)
    Q_PROPERTY(QString shapeToolIconName READ shapeToolIconName NOTIFY shapeToolIconNameChanged)

public:
    enum Role {
        ToolNameRole = Qt::UserRole + 1,
        IconFilenameRole,
    };

    explicit ToolSelectorModel(QObject *parent = nullptr);
    ~ToolSelectorModel() override;

    QString shapeToolIconName() const { return m_shapeToolIconName; }

    // The value of `role` for row toolIndex; role 0 gives an invalid value.
    Q_INVOKABLE QVariant data(uint toolIndex, int role = 0) const;
    Q_INVOKABLE QVariant toolName(uint index) const;
    Q_INVOKABLE QVariant toolIconName(uint index) const;
    // Binds the model to the item's tool manager, which exists once the item reported
    // rendererInitialized; an item without one leaves the model as it is. Binding again to the same
    // tool manager adds no connection. Views read the rows again.
    Q_INVOKABLE void setToolManager(VelloxItem *item);
    // Asks the tool manager to activate the tool; nothing while unbound.
    Q_INVOKABLE void setActiveToolByIndex(uint index);
    // -1 while unbound or while no tool is active.
    Q_INVOKABLE int getActiveToolIndex() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shapeToolIconNameChanged(QString shapeToolIconName);
    void activeToolIndexDidChange(int index);

private slots:
    // The palette moves its selection back to the tool that stays active.
    void toolActivationDidFail(const QString &reason);
    void updateShapeToolIconInternal();

private:
    void resetRows();
    void setShapeToolIconName(const QString &name);

    QString m_shapeToolIconName;
    QPointer<LibVellox::ToolManager> m_toolManager; // owned by the engine item
    const QHash<int, QByteArray> m_roleNames;
};
