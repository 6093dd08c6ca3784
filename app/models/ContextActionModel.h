#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class VelloxItem;
Q_MOC_INCLUDE("quick/VelloxItem.h")

namespace LibVellox {
class AbstractTool;
class ToolManager;
} // namespace LibVellox

// The context actions of the engine view's active tool, for the design editor's action bar. Every read
// goes to the tool manager's active tool; the model keeps only its binding to the tool manager and the
// connections that report the state changes of the actions of the tool last loaded. GUI thread only.
class ContextActionModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int activeToolIndex READ activeToolIndex NOTIFY toolIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY toolIndexChanged)

public:
    enum Role {
        ActionNameRole = Qt::UserRole + 1,
        ActionIconFilenameRole,
        IsToggleableRole,
        CheckedRole,
        IsEnabledRole,
    };

    explicit ContextActionModel(QObject *parent = nullptr);
    ~ContextActionModel() override;

    // -1 while unbound.
    int activeToolIndex() const;
    int count() const { return rowCount(); }

    // Runs action `index` of the active tool; nothing while unbound, without an active tool or for an
    // index the tool does not have.
    Q_INVOKABLE void invokeContextAction(uint index);
    // Binds the model to the item's tool manager, which exists once the item reported
    // rendererInitialized; an item without one leaves the model as it is. Binding again to the same
    // tool manager adds no connection.
    Q_INVOKABLE void setToolManager(VelloxItem *item);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    // Follows the actions of tool `index` and has views read every row again.
    void setCurrentTool(int index);

signals:
    void toolIndexChanged();

private slots:
    void contextActionEnable(bool on);
    void contextActionToggle(bool toggled);
    void unbind();

private:
    std::shared_ptr<LibVellox::AbstractTool> activeTool() const;
    // Announces one role of every row; nothing when there are no rows.
    void announceRole(int role);
    void resetAndAnnounce();
    void dropActionConnections();

    QPointer<LibVellox::ToolManager> m_toolManager; // owned by the engine item
    QList<QMetaObject::Connection> m_actionConnections;
    const QHash<int, QByteArray> m_roleNames;
};
