/*
 * Turns the design layers of a scene into rows that are worked out afresh on each read through
 * designLayersOf. rowCount, data and setData take the scene lock first and keep it while they use
 * the layers, so a row number is only as good as the moment it is read. Views learn of layers that
 * come or go through the two resets alone; dataChanged covers just a write or a new language.
 */
#include "models/LMLayersModel.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "platform/LMLanguageChangeNotifier.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"

#include <vector>

using namespace LibVellox;

namespace {

// The rows: the design layers among the direct children of the scene's active content layer, in child
// order. The caller holds the scene lock for as long as it uses them.
std::vector<std::shared_ptr<DesignLayer>> designLayersOf(const std::shared_ptr<Scene> &scene)
{
    std::vector<std::shared_ptr<DesignLayer>> layers;
    if (!scene)
        return layers;
    const std::shared_ptr<ContentLayer> contentLayer = scene->activeContentLayer();
    if (!contentLayer)
        return layers;
    for (const auto &child : contentLayer->childrenOfType(ElementType::DesignLayer)) {
        // A child whose C++ type is not DesignLayer is left out, so rows count the layers kept
        // here and no entry is null.
        if (auto layer = std::dynamic_pointer_cast<DesignLayer>(child))
            layers.push_back(std::move(layer));
    }
    return layers;
}

} // namespace

LMLayersModel::LMLayersModel(SynchronizingScene scene, QObject *parent)
    : QAbstractItemModel(parent)
    , m_scene(std::move(scene))
    , m_roleNames { { IdRole, "id" }, { NameRole, "name" }, { PreviewRole, "preview" }, { OpacityRole, "opacity" },
        { IsActiveRole, "isActive" }, { IsLockedRole, "isLocked" }, { Qt::ToolTipRole, "toolTip" } }
{
    // The layers' name is translated as it is read: a new language reads it anew.
    if (LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance()) {
        connect(notifier, &LMLanguageChangeNotifier::languageChanged, this, [this] {
            // With three rows the range runs from row 0 to row 2; without rows there is no valid
            // index to report.
            const int rows = rowCount();
            if (rows > 0)
                emit dataChanged(index(0, 0), index(rows - 1, 0), { NameRole });
        });
    }
}

LMLayersModel::~LMLayersModel() = default;

QModelIndex LMLayersModel::index(int row, int column, const QModelIndex &parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex LMLayersModel::parent(const QModelIndex &) const
{
    return {};
}

int LMLayersModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_scene)
        return 0;
    const SceneLock lock(m_scene);
    return int(designLayersOf(lock.scene()).size());
}

int LMLayersModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant LMLayersModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has no model, so this test refuses it along with indexes of other models.
    // The row is checked again under the lock, because layers may have gone since the index was
    // made.
    if (!m_scene || index.model() != this)
        return {};
    const SceneLock lock(m_scene);
    const auto layers = designLayersOf(lock.scene());
    if (index.row() < 0 || index.row() >= int(layers.size()))
        return {};
    const DesignLayer &layer = *layers[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return QVariant::fromValue(static_cast<unsigned>(layer.elementId()));
    case NameRole:
        return tr("Design");
    case IsActiveRole:
        // A layer without strokes is not see-through, so it reads active.
        return !layer.strokesTransparent();
    default:
        return {};
    }
}

bool LMLayersModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_scene || index.model() != this || role != IsActiveRole)
        return false;
    const SceneLock lock(m_scene);
    const auto layers = designLayersOf(lock.scene());
    if (index.row() < 0 || index.row() >= int(layers.size()))
        return false;
    // The role and the layer's property are opposites: active true stores transparent false, and
    // data negates it again on reading.
    layers[std::size_t(index.row())]->setStrokesTransparent(!value.toBool());
    emit dataChanged(index, index, { IsActiveRole });
    return true;
}

QHash<int, QByteArray> LMLayersModel::roleNames() const
{
    return m_roleNames;
}

void LMLayersModel::setCurrentScene(SynchronizingScene theScene)
{
    // Rows come straight from m_scene, so it has to change between the two reset calls.
    beginResetModel();
    m_scene = std::move(theScene);
    endResetModel();
}

void LMLayersModel::setLayerActive(int row, bool active)
{
    // A row out of range gives an invalid index, which setData refuses, so nothing happens.
    setData(index(row, 0), active, IsActiveRole);
}

void LMLayersModel::resetModel()
{
    beginResetModel();
    endResetModel();
}
