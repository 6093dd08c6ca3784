/*
 * Shows a tool manager's tools as rows, reading names and icons from the tools at each request;
 * only the shape tool's icon name is kept as a copy. Binding swaps the manager inside a model
 * reset and connects to its signals. Activation is passed to the manager, whose own signal then
 * reports the new index. The manager is held weakly, so the model turns empty when it is
 * destroyed.
 */
#include "models/ToolSelectorModel.h"

#include "models/ToolManagerBinding.h"
#include "platform/LMLogging.h"
#include "tools/AbstractTool.h"
#include "tools/ToolManager.h"

using LibVellox::AbstractTool;
using LibVellox::ToolManager;

ToolSelectorModel::ToolSelectorModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { ToolNameRole, "toolName" }, { IconFilenameRole, "iconFilename" }, { Qt::ToolTipRole, "toolTip" } }
{
    // This name stands until a bound shape tool signals a change of its icon.
    setShapeToolIconName(QStringLiteral("Curve"));
    announceRolesOnLanguageChange(this, { ToolNameRole, Qt::ToolTipRole });
}

ToolSelectorModel::~ToolSelectorModel() = default;

void ToolSelectorModel::setToolManager(VelloxItem *item)
{
    // Must run before m_toolManager is overwritten, since the old manager is needed to disconnect
    // from it.
    ToolManager *manager = toolManagerToBind(item, m_toolManager, this);
    if (!manager)
        return;
    beginResetModel();
    m_toolManager = manager;
    endResetModel();
    // Qt::UniqueConnection does not work with lambdas, so the targets of these connections must
    // stay member functions or signals.
    connect(manager, &ToolManager::activeToolChanged, this, &ToolSelectorModel::activeToolIndexDidChange,
        Qt::UniqueConnection);
    connect(manager, &ToolManager::toolActivationFailed, this, &ToolSelectorModel::toolActivationDidFail,
        Qt::UniqueConnection);
    // The slot holds no tool while the engine lacks the shape tool.
    if (const std::shared_ptr<AbstractTool> shapeTool = manager->toolAt(ToolManager::ShapeToolIndex)) {
        connect(shapeTool.get(), &AbstractTool::iconNameChanged, this, &ToolSelectorModel::updateShapeToolIconInternal,
            Qt::UniqueConnection);
    }
    // An item that makes a new view replaces its tool manager: the rows then go with the old one.
    connect(manager, &QObject::destroyed, this, &ToolSelectorModel::resetRows, Qt::UniqueConnection);
}

void ToolSelectorModel::resetRows()
{
    // Qt clears a QPointer before it emits destroyed, so rowCount() already gives 0 when the views
    // read again.
    beginResetModel();
    endResetModel();
}

void ToolSelectorModel::setActiveToolByIndex(uint index)
{
    if (m_toolManager)
        m_toolManager->setActiveTool(int(index));
}

int ToolSelectorModel::getActiveToolIndex() const
{
    return m_toolManager ? m_toolManager->activeToolIndex() : -1;
}

void ToolSelectorModel::toolActivationDidFail(const QString &reason)
{
    qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Tool activation failed: ") + reason;
    // Sent even when the index is unchanged: a view that has already moved its highlight gets no
    // other cue to read it again.
    emit activeToolIndexDidChange(getActiveToolIndex());
}

void ToolSelectorModel::updateShapeToolIconInternal()
{
    if (!m_toolManager)
        return;
    if (const std::shared_ptr<AbstractTool> shapeTool = m_toolManager->toolAt(ToolManager::ShapeToolIndex))
        setShapeToolIconName(shapeTool->iconName());
}

void ToolSelectorModel::setShapeToolIconName(const QString &name)
{
    if (name == m_shapeToolIconName)
        return;
    m_shapeToolIconName = name;
    emit shapeToolIconNameChanged(name);
}

QVariant ToolSelectorModel::data(uint toolIndex, int role) const
{
    // index() gives an invalid index for a row outside rowCount(), so a toolIndex past the end
    // yields an empty value.
    return data(index(int(toolIndex)), role);
}

QVariant ToolSelectorModel::toolName(uint index) const
{
    return data(index, ToolNameRole);
}

QVariant ToolSelectorModel::toolIconName(uint index) const
{
    return data(index, IconFilenameRole);
}

int ToolSelectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_toolManager ? 0 : m_toolManager->toolCount();
}

int ToolSelectorModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ToolSelectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_toolManager)
        return {};
    // The shared pointer keeps the tool alive while it is read. An empty slot still counts as a
    // row, with empty values, so that row numbers and tool indexes stay equal.
    const std::shared_ptr<AbstractTool> tool = m_toolManager->toolAt(unsigned(index.row()));
    if (!tool)
        return {};
    switch (role) {
    case ToolNameRole:
    case Qt::ToolTipRole:
        return tool->name();
    case IconFilenameRole:
        return tool->iconName();
    default:
        return {};
    }
}

QHash<int, QByteArray> ToolSelectorModel::roleNames() const
{
    return m_roleNames;
}
