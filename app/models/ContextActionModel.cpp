/*
 * Presents the active tool's context actions as list rows that are read from the tool on request.
 * Binding a tool manager loads the select tool, and from then on the activeToolChanged signal
 * brings setCurrentTool, which swaps the action connections and resets the rows. Between resets,
 * an action's enabled or toggled signal leads to dataChanged for the matching role. Invoking an
 * action goes the other way, from a row number to the tool, followed by a fresh announcement of
 * that row.
 */
#include "models/ContextActionModel.h"

#include "models/ToolManagerBinding.h"
#include "tools/AbstractTool.h"
#include "tools/ToolContextAction.h"
#include "tools/ToolManager.h"

using LibVellox::AbstractTool;
using LibVellox::ToolContextAction;
using LibVellox::ToolManager;

ContextActionModel::ContextActionModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { ActionNameRole, "actionName" }, { ActionIconFilenameRole, "actionIconFilename" },
        { IsToggleableRole, "isToggleable" }, { CheckedRole, "checked" }, { IsEnabledRole, "isEnabled" },
        { Qt::ToolTipRole, "toolTip" } }
{
    announceRolesOnLanguageChange(this, { ActionNameRole, Qt::ToolTipRole });
}

ContextActionModel::~ContextActionModel()
{
    dropActionConnections();
}

void ContextActionModel::setToolManager(VelloxItem *item)
{
    ToolManager *manager = toolManagerToBind(item, m_toolManager, this);
    if (!manager)
        return;
    m_toolManager = manager;
    // m_toolManager has to be set before this call, which fetches the tool through it and makes
    // views read their rows from it.
    setCurrentTool(ToolManager::SelectToolIndex);
    connect(manager, &ToolManager::activeToolChanged, this, &ContextActionModel::setCurrentTool, Qt::UniqueConnection);
    // An item that makes a new view replaces its tool manager: the rows then go with the old one.
    connect(manager, &QObject::destroyed, this, &ContextActionModel::unbind, Qt::UniqueConnection);
}

void ContextActionModel::dropActionConnections()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_actionConnections))
        disconnect(connection);
    m_actionConnections.clear();
}

void ContextActionModel::setCurrentTool(int index)
{
    // The previous tool's actions may outlive the switch; without this, their signals would go on
    // announcing changes for rows that now show another tool. Loading the same tool twice would
    // likewise report its changes twice.
    dropActionConnections();
    // unbind passes -1, which the sign check stops before the cast to unsigned would turn it into
    // a huge tool index.
    const std::shared_ptr<AbstractTool> tool
        = m_toolManager && index >= 0 ? m_toolManager->toolAt(unsigned(index)) : nullptr;
    if (tool) {
        for (const std::shared_ptr<ToolContextAction> &action : tool->contextActions()) {
            m_actionConnections.append(connect(
                action.get(), &ToolContextAction::enabledChanged, this, &ContextActionModel::contextActionEnable));
            m_actionConnections.append(connect(
                action.get(), &ToolContextAction::toggledChanged, this, &ContextActionModel::contextActionToggle));
        }
    }
    // Also without a tool: the rows of the tool that was active are gone.
    resetAndAnnounce();
}

void ContextActionModel::unbind()
{
    // The tool manager is gone already.
    setCurrentTool(-1);
}

void ContextActionModel::resetAndAnnounce()
{
    beginResetModel();
    // Sent inside the reset, so bindings on count and activeToolIndex read their new values before
    // views are told to fetch the rows again.
    emit toolIndexChanged();
    endResetModel();
}

int ContextActionModel::activeToolIndex() const
{
    return m_toolManager ? m_toolManager->activeToolIndex() : -1;
}

std::shared_ptr<AbstractTool> ContextActionModel::activeTool() const
{
    return m_toolManager ? m_toolManager->activeTool() : nullptr;
}

void ContextActionModel::announceRole(int role)
{
    // Zero rows need the guard, because index(rows - 1) would then be the invalid index(-1). With
    // three actions the range runs from row 0 to row 2.
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1), { role });
}

void ContextActionModel::contextActionEnable(bool)
{
    // The signal does not say which action sent it, so the role is announced for the whole list
    // and data reads the states anew.
    announceRole(IsEnabledRole);
}

void ContextActionModel::contextActionToggle(bool)
{
    announceRole(CheckedRole);
}

void ContextActionModel::invokeContextAction(uint index)
{
    const std::shared_ptr<AbstractTool> tool = activeTool();
    // The unsigned comparison also covers a negative number from QML: -1 arrives as 4294967295 and
    // fails it.
    if (!tool || index >= tool->contextActions().size())
        return;
    tool->contextActionTriggered(index);
    // The action may have toggled or disabled itself.
    const QModelIndex row = this->index(int(index));
    emit dataChanged(row, row, { CheckedRole, IsEnabledRole });
}

int ContextActionModel::rowCount(const QModelIndex &parent) const
{
    // A list: rows have no children.
    const std::shared_ptr<AbstractTool> tool = parent.isValid() ? nullptr : activeTool();
    return tool ? int(tool->contextActions().size()) : 0;
}

int ContextActionModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ContextActionModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1 and no model, so it stops here, before the row is cast to an
    // unsigned size.
    if (index.row() < 0 || index.column() < 0 || index.model() != this)
        return {};
    const std::shared_ptr<AbstractTool> tool = activeTool();
    if (!tool || std::size_t(index.row()) >= tool->contextActions().size())
        return {};
    const ToolContextAction &action = *tool->contextActions()[std::size_t(index.row())];
    switch (role) {
    case ActionNameRole:
    case Qt::ToolTipRole:
        return action.text();
    case ActionIconFilenameRole:
        return action.iconName();
    case IsToggleableRole:
        return action.isToggleable();
    case CheckedRole:
        return action.isToggled();
    case IsEnabledRole:
        return action.isEnabled();
    default:
        return {};
    }
}

Qt::ItemFlags ContextActionModel::flags(const QModelIndex &index) const
{
    const std::shared_ptr<AbstractTool> tool = activeTool();
    if (!tool || index.row() < 0 || std::size_t(index.row()) >= tool->contextActions().size())
        return Qt::NoItemFlags;
    const ToolContextAction &action = *tool->contextActions()[std::size_t(index.row())];
    // The two flags are independent: a disabled toggleable action keeps ItemIsUserCheckable
    // without ItemIsEnabled.
    Qt::ItemFlags result = Qt::NoItemFlags;
    if (action.isEnabled())
        result |= Qt::ItemIsEnabled;
    if (action.isToggleable())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QHash<int, QByteArray> ContextActionModel::roleNames() const
{
    return m_roleNames;
}
