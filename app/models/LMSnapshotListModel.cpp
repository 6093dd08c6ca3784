/*
 * Lists the scenes of a case, optionally preceded by one extra row named "Initial". setCaseFile
 * copies the scene names and ids into two parallel lists, and the reading methods work on these
 * copies, with entryOf and findScene converting between rows and list positions. Changes in the
 * case show only after reset or another setCaseFile. The case is held weakly, so rowCount and data
 * go empty as soon as it is gone, even though the copies remain.
 */
#include "models/LMSnapshotListModel.h"

#include "case/LMCaseFile.h"
#include "case/VariationTitle.h"
#include "platform/LMLanguageChangeNotifier.h"

LMSnapshotListModel::LMSnapshotListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { IdRole, "id" }, { NameRole, "name" }, { PathRole, "path" }, { TitleRole, "title" },
          { Qt::ToolTipRole, "toolTip" } }
{
    // The initial row's name and the default titles are translated as they are read: a new language reads
    // them anew.
    if (LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance()) {
        connect(notifier, &LMLanguageChangeNotifier::languageChanged, this, [this] {
            if (m_showInitialItem)
                emit dataChanged(index(0), index(0), { NameRole });
            if (rowCount() > 0)
                emit dataChanged(index(0), index(rowCount() - 1), { TitleRole });
        });
    }
}

QString LMSnapshotListModel::variationTitle(const QString &storedName, int position)
{
    // The leading :: picks the free function; without it the member would call itself without end.
    return ::variationTitle(storedName, position);
}

LMSnapshotListModel::~LMSnapshotListModel() = default;

void LMSnapshotListModel::setCaseFile(const std::weak_ptr<LMCaseFile> &caseFile)
{
    beginResetModel();
    m_caseFile = caseFile;
    if (const std::shared_ptr<LMCaseFile> openCase = m_caseFile.lock()) {
        m_sceneNames = openCase->sceneNames();
        m_sceneIds = openCase->sceneIds();
    } else {
        m_sceneNames.clear();
        m_sceneIds.clear();
    }
    endResetModel();
    emit lengthChanged();
}

void LMSnapshotListModel::reset()
{
    // A copy: setCaseFile assigns the member it is given.
    const std::weak_ptr<LMCaseFile> caseFile = m_caseFile;
    setCaseFile(caseFile);
}

void LMSnapshotListModel::setShowInitialItem(bool show)
{
    // The flag shifts each scene by one row, so views must drop their indexes and read anew.
    beginResetModel();
    m_showInitialItem = show;
    emit showInitialItemChanged();
    endResetModel();
    emit lengthChanged();
}

int LMSnapshotListModel::entryOf(int row) const
{
    // With the initial row shown, row 0 gives -1 and row 3 gives entry 2; without it, row 3 gives
    // entry 3. Both lists bound the result, so an entry can be read from either even if their
    // lengths differ.
    const int entry = row - (m_showInitialItem ? 1 : 0);
    return entry >= 0 && entry < m_sceneNames.size() && entry < m_sceneIds.size() ? entry : -1;
}

QString LMSnapshotListModel::initialItemName() const
{
    return tr("Initial");
}

QString LMSnapshotListModel::sceneNameAtIndex(int index) const
{
    if (m_showInitialItem && index == 0)
        return initialItemName();
    const int entry = entryOf(index);
    return entry < 0 ? QString() : m_sceneNames.at(entry);
}

QString LMSnapshotListModel::sceneIdAtIndex(int index) const
{
    // The initial row gives an empty string here, whereas data answers IdRole for it with
    // initialItemId.
    const int entry = entryOf(index);
    return entry < 0 ? QString() : m_sceneIds.at(entry);
}

int LMSnapshotListModel::findScene(const QString &sceneId)
{
    // Searches the scenes' ids and takes the first match; entry 2 becomes row 3 while the initial
    // row is shown.
    const int entry = m_sceneIds.indexOf(sceneId);
    return entry < 0 ? -1 : entry + (m_showInitialItem ? 1 : 0);
}

int LMSnapshotListModel::rowCount(const QModelIndex &parent) const
{
    // A list: items have no children.
    if (parent.isValid() || m_caseFile.expired())
        return 0;
    return int(m_sceneNames.size()) + (m_showInitialItem ? 1 : 0);
}

int LMSnapshotListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant LMSnapshotListModel::data(const QModelIndex &index, int role) const
{
    if (m_caseFile.expired() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (m_showInitialItem && index.row() == 0) {
        if (role == NameRole)
            return initialItemName();
        if (role == IdRole)
            return QString::fromLatin1(initialItemId);
        return {};
    }
    const int entry = entryOf(index.row());
    if (entry < 0)
        return {};
    if (role == NameRole)
        return m_sceneNames.at(entry);
    // The position passed on is the entry, not the row, so showing the initial row does not
    // renumber the titles.
    if (role == TitleRole)
        return variationTitle(m_sceneNames.at(entry), entry);
    if (role == IdRole)
        return m_sceneIds.at(entry);
    return {};
}

QHash<int, QByteArray> LMSnapshotListModel::roleNames() const
{
    return m_roleNames;
}
