/*
 * Lists a fixed set of guides, with key, name and lockability stored per row and the shown and
 * locked states fetched from the scene on request. setGuideProperties changes a guide in the scene
 * and then announces its row, while data reads the states back through the same lookup,
 * guideOfRow. The stored rows exist with or without a scene, but rowCount reports them to views
 * just while one is held. Lockability is stored by initializeModel from the photo active at that
 * time, so it has to be called again to store it for another photo.
 */
#include "models/GuideListModel.h"

#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "platform/LMLanguageChangeNotifier.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"

using namespace LibVellox;

GuideListModel::GuideListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { GuideKeyRole, "guideKey" }, { GuideNameRole, "guideName" }, { IsLockableRole, "isLockable" },
        { IsShownRole, "isShown" }, { IsLockedRole, "isLocked" }, { Qt::ToolTipRole, "toolTip" } }
{
    initializeModel();
    if (LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance())
        connect(notifier, &LMLanguageChangeNotifier::languageChanged, this, &GuideListModel::retranslate);
}

GuideListModel::~GuideListModel() = default;

void GuideListModel::setScene(const std::shared_ptr<Scene> &scene)
{
    beginResetModel();
    m_scene = scene;
    endResetModel();
}

void GuideListModel::setLockingAvailable(bool available)
{
    // Guides already in the scene stay untouched; the flag takes effect at the next
    // setGuideProperties call.
    m_lockingAvailable = available;
    emit lockingAvailableChanged();
}

bool GuideListModel::lockingDependsOnPhoto(int guideKey)
{
    return guideKey == GuidesLayer::midlineKey || guideKey == GuidesLayer::proportionGuideKey;
}

bool GuideListModel::activePhotoForbidsLocking() const
{
    if (!m_scene)
        return false;
    // The photo tag is read under the scene lock, which this method takes itself; its callers here
    // hold none.
    const SceneLock lock { std::weak_ptr<Scene>(m_scene) };
    const int tag = m_scene->activePhotoTag();
    return tag == RequiredOcclusal || tag == Required12OClock;
}

void GuideListModel::initializeModel()
{
    m_rows.clear();
    // During construction there is no scene yet, so activePhotoForbidsLocking answers false and
    // the four rows start out lockable.
    const bool photoLockable = !activePhotoForbidsLocking();
    for (const int key : { int(GuidesLayer::midlineKey), int(GuidesLayer::proportionGuideKey),
             int(GuidesLayer::horizontalLineKey), int(gingivalCurveKey) }) {
        // Shown and locked are not stored: data fetches them from the guide element, so no copy
        // here can go stale.
        m_rows.append({ { GuideKeyRole, key }, { GuideNameRole, guideName(key) },
            { IsLockableRole, lockingDependsOnPhoto(key) ? photoLockable : true } });
    }
}

QString GuideListModel::guideName(int guideKey)
{
    if (guideKey == GuidesLayer::midlineKey)
        return tr("Midline");
    if (guideKey == GuidesLayer::proportionGuideKey)
        return tr("Proportion Guide");
    if (guideKey == GuidesLayer::horizontalLineKey)
        return tr("Horizontal Line");
    if (guideKey == gingivalCurveKey)
        return tr("Gingival Curve");
    return QString();
}

void GuideListModel::retranslate()
{
    // The stored key picks the new name, so row order and lockability stay as they are.
    for (QMap<int, QVariant> &row : m_rows)
        row[GuideNameRole] = guideName(row.value(GuideKeyRole).toInt());
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { GuideNameRole });
}

std::shared_ptr<SceneElement> GuideListModel::guideOfRow(int row) const
{
    if (!m_scene || row < 0 || row >= m_rows.size())
        return nullptr;
    const std::shared_ptr<ContentLayer> contentLayer = m_scene->activeContentLayer();
    if (!contentLayer)
        return nullptr;
    // Looked up, never made: a content layer without guides layer has no guides.
    const auto guides = std::dynamic_pointer_cast<GuidesLayer>(contentLayer->childByKey(ContentLayer::guidesLayerKey));
    // The cast also gives null when the child under this key is missing or is not a GuidesLayer.
    if (!guides)
        return nullptr;
    return guides->guideByKey(m_rows.at(row).value(GuideKeyRole).toInt());
}

void GuideListModel::setGuideProperties(uint row, bool on, bool locked)
{
    QList<int> roles;
    if (m_scene && row < uint(m_rows.size())) {
        // The lock ends with this block, before dataChanged goes out: views answer that signal by
        // calling data, which takes the scene lock itself.
        const SceneLock lock { std::weak_ptr<Scene>(m_scene) };
        if (const std::shared_ptr<SceneElement> guide = guideOfRow(int(row))) {
            // One call makes at most one change, and visibility comes first. For a hidden,
            // unlocked guide, a call with on and locked both true shows it; a second identical
            // call finds it shown and locks it.
            if (guide->isActive() != on) {
                guide->setActive(on, true);
                roles = { IsShownRole };
            } else if (!m_lockingAvailable && !guide->isLocked()) {
                guide->setLocked(true);
                roles = { IsLockedRole };
            } else if (guide->isLocked() != locked) {
                guide->setLocked(locked);
                roles = { IsLockedRole };
            }
        }
    }
    // Only rows that the model shows can be announced: without a scene it has none.
    const QModelIndex changed = index(int(row));
    if (changed.isValid())
        emit dataChanged(changed, changed, roles);
}

bool GuideListModel::isLockable(uint row) const
{
    if (row >= uint(m_rows.size()))
        return false;
    const QMap<int, QVariant> &stored = m_rows.at(int(row));
    // The photo active now is asked first, since the stored value may stem from an earlier photo;
    // a true answer needs both to allow locking.
    if (lockingDependsOnPhoto(stored.value(GuideKeyRole).toInt()) && activePhotoForbidsLocking())
        return false;
    return stored.value(IsLockableRole).toBool();
}

void GuideListModel::notifyGuideLayerToggled()
{
    beginResetModel();
    endResetModel();
}

int GuideListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_scene)
        return 0;
    return int(m_rows.size());
}

int GuideListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant GuideListModel::data(const QModelIndex &index, int role) const
{
    // The scene check matters for an index made while a scene was held: after setScene drops it,
    // m_rows still has four entries but the model shows none.
    if (!m_scene || index.model() != this || index.row() < 0 || index.column() < 0 || index.row() >= m_rows.size())
        return {};
    if (role == IsShownRole || role == IsLockedRole) {
        const SceneLock lock { std::weak_ptr<Scene>(m_scene) };
        const std::shared_ptr<SceneElement> guide = guideOfRow(index.row());
        // A guide that the scene lacks reads as neither shown nor locked, as a plain false rather
        // than an invalid value.
        if (!guide)
            return false;
        return role == IsLockedRole ? guide->isLocked() : guide->isActive();
    }
    // A role missing from the map yields an invalid QVariant, which is how a model reports that it
    // has no data.
    return m_rows.at(index.row()).value(role);
}

Qt::ItemFlags GuideListModel::flags(const QModelIndex &index) const
{
    // The root is no item: views and Qt's model checks expect it without flags.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> GuideListModel::roleNames() const
{
    return m_roleNames;
}
