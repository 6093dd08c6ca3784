/*
 * Keeps a case's photo slots in one vector and shows them to QML as a flat list from which slots
 * without a photo can be hidden. View rows are resolved to entries by slotOfViewRow; raw rows are
 * turned into view rows by viewRowOfRawRow and shownBefore, so that change signals name the rows
 * the views know. Slots come in from JSON, from Firestore values or one at a time, and go out
 * again in the same order. The tags in the list, together with m_lastUserTag, decide the tag of a
 * new user photo. A change that alters the shown rows has to stand between the matching begin and
 * end calls.
 */
#include "case/CasePhotosModel.h"

#include "case/CasePhotoEntry.h"
#include "case/LMAbstractCaseDataProvider.h"
#include "platform/LMLanguageChangeNotifier.h"
#include "platform/LMLogging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>

using firebase::firestore::FieldValue;

namespace {

// The standard slots' labels (translated in the model's context, with a disambiguation where the
// name alone is unclear) and the pictures their slots show while unset.
struct StandardSlot
{
    int tag;
    // QT_TRANSLATE_NOOP3 expands to a braced pair of source text and disambiguation, so these two
    // fields need a struct of their own, in that order.
    struct
    {
        const char *source;
        const char *disambiguation;
    } label;
    const char *placeholder;
};

// The context given to the macro has to be the class name, because tr() in defaultLabel looks the
// texts up under it. A tag missing from this table is labelled as a user photo and gets no
// placeholder.
constexpr StandardSlot standardSlots[] = {
    { RequiredFrontal, QT_TRANSLATE_NOOP3("CasePhotosModel", "Natural Smile", nullptr),
        "qrc:/CaseInfo/Import_visage.png" },
    { RequiredRetracted, QT_TRANSLATE_NOOP3("CasePhotosModel", "Retracted", nullptr), "qrc:/CaseInfo/Import_jaw.png" },
    { RequiredOcclusal, QT_TRANSLATE_NOOP3("CasePhotosModel", "Occlusal Maxillary", nullptr),
        "qrc:/CaseInfo/Import_occlusal.png" },
    { Required12OClock, QT_TRANSLATE_NOOP3("CasePhotosModel", "12 O'Clock", nullptr), "qrc:/CaseInfo/Import_12o.png" },
    { OptionalLeftProfile, QT_TRANSLATE_NOOP3("CasePhotosModel", "Left Profile", "side view"),
        "qrc:/CaseInfo/Head/LeftProfile.png" },
    { OptionalRightProfile, QT_TRANSLATE_NOOP3("CasePhotosModel", "Right Profile", "side view"),
        "qrc:/CaseInfo/Head/RightProfile.png" },
    { OptionalLeftBuccal, QT_TRANSLATE_NOOP3("CasePhotosModel", "Left Buccal", "angled side view"),
        "qrc:/CaseInfo/Head/LeftBuccal.png" },
    { OptionalRightBuccal, QT_TRANSLATE_NOOP3("CasePhotosModel", "Right Buccal", "angled side view"),
        "qrc:/CaseInfo/Head/RightBuccal.png" },
};

// Null means that the tag is no standard slot's; callers then treat the slot as a user photo.
const StandardSlot *standardSlot(int tag)
{
    for (const StandardSlot &slot : standardSlots) {
        if (slot.tag == tag)
            return &slot;
    }
    return nullptr;
}

} // namespace

// The role table serves twice: it gives QML the role names, and get() walks it to build its map.
// DescriptionRole is left out of it, so QML has no name for that role.
CasePhotosModel::CasePhotosModel(const QString &thumbnailBaseUrl, QObject *parent)
    : QAbstractListModel(parent)
    , m_roleNames { { Qt::DisplayRole, "name" }, { IdRole, "id" }, { TagRole, "tag" },
        { PreviewSourceRole, "previewSource" }, { IsPhotoSetRole, "isPhotoSet" }, { FileNameRole, "fileName" },
        { Qt::ToolTipRole, "toolTip" } }
    , m_thumbnailBaseUrl(thumbnailBaseUrl)
{
    // The standard slots' names are translated as they are read: a new language reads them anew.
    if (LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance())
        connect(notifier, &LMLanguageChangeNotifier::languageChanged, this, &CasePhotosModel::retranslate);
}

CasePhotosModel::~CasePhotosModel()
{
    qCDebug(lmxLoggingCategory) << "Destroying case photos model";
}

int CasePhotosModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    if (parent.isValid())
        return 0;
    if (!m_skipUnsetPhotos)
        return int(m_photos.size());
    return int(std::count_if(m_photos.begin(), m_photos.end(), [](const auto &entry) { return entry->isSet(); }));
}

int CasePhotosModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CasePhotosModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1 and no model, so it is turned away here together with indexes of
    // other models.
    if (index.row() < 0 || index.column() < 0 || index.model() != this)
        return {};
    const std::shared_ptr<CasePhotoEntry> entry = slotOfViewRow(index.row());
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return defaultLabel(entry->imageTag());
    case FileNameRole:
        return descriptionBesideName(*entry);
    case Qt::ToolTipRole:
        return QString();
    case IdRole:
        return entry->identifier();
    case TagRole:
        return entry->imageTag();
    case PreviewSourceRole:
        return previewSource(*entry);
    case IsPhotoSetRole:
        return entry->isSet();
    default:
        return {};
    }
}

bool CasePhotosModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.row() < 0 || index.model() != this)
        return false;
    const std::shared_ptr<CasePhotoEntry> entry = slotOfViewRow(index.row());
    if (!entry)
        return false;
    // The entry came out of m_photos, so the search by pointer finds it. This turns the view row
    // into the raw row that setSlotData expects: with slots set, unset, set and unset ones hidden,
    // view row 1 becomes raw row 2.
    const auto raw = std::find(m_photos.begin(), m_photos.end(), entry);
    return setSlotData(int(raw - m_photos.begin()), value, role);
}

bool CasePhotosModel::setSlotData(int row, const QVariant &value, int role)
{
    if (row < 0 || row >= int(m_photos.size()) || (role != IsPhotoSetRole && role != DescriptionRole))
        return false;
    CasePhotoEntry &entry = *m_photos[row];

    if (role == DescriptionRole) {
        entry.setDescription(value.toString());
        // A hidden slot also takes the description, but its view row is -1 and there is nothing to
        // announce. FileNameRole is announced too because its text is derived from the
        // description.
        const int viewRow = viewRowOfRawRow(row);
        if (viewRow >= 0)
            emit dataChanged(index(viewRow), index(viewRow), { DescriptionRole, FileNameRole });
        return true;
    }

    const bool isSet = value.toBool();
    // Only a real change of the flag may insert or remove a view row; setting the same value again
    // takes the other branch and keeps the row count.
    if (m_skipUnsetPhotos && isSet != entry.isSet()) {
        // The slot comes into its views or leaves them.
        if (isSet) {
            // The slot is still hidden here, so viewRowOfRawRow would give -1; the number of shown
            // slots before it is the place where it will appear.
            const int viewRow = shownBefore(row);
            beginInsertRows(QModelIndex(), viewRow, viewRow);
            entry.setIsSet(true);
            endInsertRows();
        } else {
            // The view row has to be looked up while the flag is still set, since a cleared slot
            // no longer has one.
            const int viewRow = viewRowOfRawRow(row);
            beginRemoveRows(QModelIndex(), viewRow, viewRow);
            entry.setIsSet(false);
            endRemoveRows();
        }
    } else {
        entry.setIsSet(isSet);
    }
    // Looked up again after the change: a slot just inserted gets dataChanged as well, one just
    // removed gives -1 and gets none.
    const int viewRow = viewRowOfRawRow(row);
    if (viewRow >= 0)
        emit dataChanged(index(viewRow), index(viewRow), { IsPhotoSetRole, PreviewSourceRole });
    // Row 0 is where the frontal slot stands in the default slot list.
    if (row == 0)
        emit mainPhotoSetChanged();
    return true;
}

bool CasePhotosModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The sum is made in 64 bits, so that a large count cannot overflow int and slip past the
    // check.
    if (parent.isValid() || row < 0 || count < 0 || qint64(row) + count > qint64(m_photos.size()))
        return false;
    if (count == 0)
        return true;
    const auto first = m_photos.begin() + row;
    const auto last = first + count;
    // Raw rows may include hidden slots, so the views are told only of the shown ones. With slots
    // set, unset, set, set and unset ones hidden, removing raw rows 1 and 2 gives firstViewRow 1
    // and shownCount 2 - 1 = 1. Both numbers have to be taken before the erase.
    const int firstViewRow = shownBefore(row);
    const int shownCount = shownBefore(row + count) - firstViewRow;
    if (shownCount > 0)
        beginRemoveRows(QModelIndex(), firstViewRow, firstViewRow + shownCount - 1);
    m_photos.erase(first, last);
    if (shownCount > 0)
        endRemoveRows();
    return true;
}

QHash<int, QByteArray> CasePhotosModel::roleNames() const
{
    return m_roleNames;
}

bool CasePhotosModel::isMainPhotoSet() const
{
    // The frontal slot is found by its tag, so the answer does not depend on where it stands in
    // the list.
    const int row = rowOfTag(RequiredFrontal);
    return row >= 0 && m_photos[row]->isSet();
}

void CasePhotosModel::setSkipUnsetPhotos(bool skip)
{
    // The flag decides which slot each view row stands for, so the views drop what they hold and
    // read the list anew.
    beginResetModel();
    m_skipUnsetPhotos = skip;
    emit skipUnsetPhotosChanged();
    endResetModel();
}

void CasePhotosModel::readJson(const QJsonArray &photos)
{
    // One pass over the list, one insertion for the views and one look for the largest tag: a case may
    // list many slots, and nothing here may cost more than linear time.
    std::vector<std::shared_ptr<CasePhotoEntry>> read;
    read.reserve(std::size_t(photos.size()));
    int shown = 0;
    for (const QJsonValue element : photos) {
        auto entry = std::make_shared<CasePhotoEntry>();
        entry->fromJson(element.toObject());
        // Counted by the same rule the views follow, so the announced insertion has exactly as
        // many rows as rowCount() will grow by.
        shown += isShown(*entry) ? 1 : 0;
        read.push_back(std::move(entry));
    }
    if (!read.empty()) {
        // New slots go to the end, so their first view row is the row count before the insertion.
        const int first = rowCount();
        if (shown > 0)
            beginInsertRows(QModelIndex(), first, first + shown - 1);
        m_photos.insert(m_photos.end(), read.begin(), read.end());
        if (shown > 0)
            endInsertRows();
        // With firstUserPhotoTag at 100, a list whose tags all lie below it gives 99, and the next
        // addPhoto takes 100. An empty array leaves the last user tag alone.
        m_lastUserTag = std::max(firstUserPhotoTag - 1, largestTag());
    }
    emit rowCountChanged();
}

// Adds to the given array without clearing it. Unset slots are written too, whatever
// skipUnsetPhotos says.
void CasePhotosModel::writeJson(QJsonArray &photos) const
{
    for (const auto &entry : m_photos) {
        QJsonObject object;
        entry->toJson(object);
        photos.append(object);
    }
}

FieldValue CasePhotosModel::toFirestoreValue() const
{
    std::vector<FieldValue> values;
    values.reserve(m_photos.size());
    for (const auto &entry : m_photos)
        values.push_back(FieldValue::Map(entry->toCloudMap()));
    return FieldValue::Array(std::move(values));
}

void CasePhotosModel::readFirestoreValue(const FieldValue &photos)
{
    // Covers clearing and refilling in one reset, so the views never see the list half filled.
    beginResetModel();
    m_photos.clear();
    if (photos.is_array()) {
        for (const FieldValue &element : photos.array_value()) {
            if (!element.is_map())
                continue;
            auto entry = std::make_shared<CasePhotoEntry>();
            entry->fromCloudMap(element.map_value());
            m_photos.push_back(entry);
        }
    }
    // When no slot was read, m_lastUserTag keeps its earlier value.
    if (!m_photos.empty())
        m_lastUserTag = std::max(firstUserPhotoTag - 1, largestTag());
    endResetModel();
}

void CasePhotosModel::appendPhotoEntry(const std::shared_ptr<CasePhotoEntry> &entry)
{
    if (!entry)
        return;
    // Appended first, so that largestTag() already counts the new slot.
    appendSlot(entry);
    m_lastUserTag = std::max(firstUserPhotoTag - 1, largestTag());
}

void CasePhotosModel::setPhotos(const std::vector<std::shared_ptr<CasePhotoEntry>> &photos)
{
    beginResetModel();
    m_photos.clear();
    // Null pointers are dropped here because the other methods dereference the entries without a
    // check.
    std::copy_if(photos.begin(), photos.end(), std::back_inserter(m_photos), [](const auto &entry) { return entry; });
    endResetModel();
}

std::shared_ptr<CasePhotoEntry> CasePhotosModel::photoAtRow(int row, bool skipUnset) const
{
    if (row < 0)
        return nullptr;
    if (!skipUnset)
        return row < int(m_photos.size()) ? m_photos[row] : nullptr;
    for (const auto &entry : m_photos) {
        // The row counts down only on set slots, because && skips the decrement for unset ones.
        // With slots set, unset, set, row 1 drops to 0 at the first slot, passes the second and
        // returns the third.
        if (entry->isSet() && row-- == 0)
            return entry;
    }
    return nullptr;
}

std::shared_ptr<CasePhotoEntry> CasePhotosModel::photoOfTag(int tag) const
{
    const int row = rowOfTag(tag);
    return row >= 0 ? m_photos[row] : nullptr;
}

// Looks only at the slots present, not at m_lastUserTag. After photo 102 has been added and
// removed with 101 still there, this gives 102 while addPhoto gives 103.
int CasePhotosModel::nextUserTag() const
{
    const int largest = largestTag();
    if (largest < firstUserPhotoTag)
        return firstUserPhotoTag;
    return largest < INT_MAX ? largest + 1 : lowestFreeUserTag();
}

int CasePhotosModel::addPhoto()
{
    // Never a tag a slot holds, nor a standard slot's, whatever the stored last user tag says: the
    // import would overwrite that slot's photo file.
    const int highest = std::max({ m_lastUserTag, largestTag(), firstUserPhotoTag - 1 });
    const int tag = highest < INT_MAX ? highest + 1 : lowestFreeUserTag();
    auto entry = std::make_shared<CasePhotoEntry>(QStringLiteral("user_photo_%1").arg(tag));
    entry->setFilename(LMAbstractCaseDataProvider::photoFileName(RequiredImageType(tag)));
    // The shown number counts from 1: tag 100 gives 100 - 99 = 1, tag 103 gives 4.
    entry->setDescription(tr("User Photo %1").arg(qint64(tag) - (firstUserPhotoTag - 1)));
    entry->setImageTag(tag);
    // Has to be set before appendSlot, which announces the new row only when the slot is shown.
    entry->setIsSet(true);
    appendSlot(entry);
    emit rowCountChanged();
    m_lastUserTag = tag;
    return tag;
}

int CasePhotosModel::tagAtRow(int row, bool skipUnset) const
{
    // The raw size bounds both kinds of row, since there are never more set slots than slots. A
    // row past the set slots gives no entry below, and so 0.
    if (row < 0 || row >= int(m_photos.size()))
        return 0;
    const std::shared_ptr<CasePhotoEntry> entry = photoAtRow(row, skipUnset);
    return entry ? entry->imageTag() : 0;
}

// When several slots share a tag, the first one answers.
int CasePhotosModel::rowOfTag(int tag) const
{
    const auto it
        = std::find_if(m_photos.begin(), m_photos.end(), [tag](const auto &entry) { return entry->imageTag() == tag; });
    return it == m_photos.end() ? -1 : int(it - m_photos.begin());
}

int CasePhotosModel::rowOfVisualRow(int visualIndex) const
{
    // Unset slots are skipped whatever m_skipUnsetPhotos says.
    const std::shared_ptr<CasePhotoEntry> entry = photoAtRow(visualIndex, true);
    if (!entry)
        return -1;
    return int(std::find(m_photos.begin(), m_photos.end(), entry) - m_photos.begin());
}

void CasePhotosModel::refreshPhoto(int tag)
{
    const int row = rowOfTag(tag);
    if (row < 0)
        return;
    const int viewRow = viewRowOfRawRow(row);
    // No roles are listed, which tells the views that every role may have changed; reading the
    // preview again yields a new address.
    if (viewRow >= 0)
        emit dataChanged(index(viewRow), index(viewRow));
    if (tag == RequiredFrontal)
        emit mainPhotoSetChanged();
}

QVariantMap CasePhotosModel::get(int row) const
{
    QVariantMap values;
    // A row outside the list gives an invalid index; the map then still holds every role name,
    // each with an invalid value.
    const QModelIndex rowIndex = index(row, 0);
    for (auto it = m_roleNames.begin(); it != m_roleNames.end(); ++it)
        values.insert(QString::fromUtf8(it.value()), data(rowIndex, it.key()));
    return values;
}

std::shared_ptr<CasePhotoEntry> CasePhotosModel::slotOfViewRow(int row) const
{
    return photoAtRow(row, m_skipUnsetPhotos);
}

int CasePhotosModel::viewRowOfRawRow(int row) const
{
    // The row has to be a valid raw row; callers check it first.
    return isShown(*m_photos[row]) ? shownBefore(row) : -1;
}

int CasePhotosModel::shownBefore(int row) const
{
    if (!m_skipUnsetPhotos)
        return row;
    // With slots set, unset, set, the row 2 gives 1. The slot at the row itself is not counted, so
    // the result holds both for a slot already shown and for one about to appear.
    return int(
        std::count_if(m_photos.begin(), m_photos.begin() + row, [](const auto &entry) { return entry->isSet(); }));
}

bool CasePhotosModel::isShown(const CasePhotoEntry &entry) const
{
    return !m_skipUnsetPhotos || entry.isSet();
}

void CasePhotosModel::appendSlot(const std::shared_ptr<CasePhotoEntry> &entry)
{
    // A hidden slot joins the list without a signal, as an announced insertion has to match a
    // growth of rowCount().
    if (!isShown(*entry)) {
        m_photos.push_back(entry);
        return;
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_photos.push_back(entry);
    endInsertRows();
}

int CasePhotosModel::largestTag() const
{
    int largest = INT_MIN;
    for (const auto &entry : m_photos)
        largest = std::max(largest, entry->imageTag());
    return largest;
}

int CasePhotosModel::lowestFreeUserTag() const
{
    int free = firstUserPhotoTag;
    // Ends at the first gap, as the list is finite: tags 100, 101 and INT_MAX give 102.
    while (rowOfTag(free) >= 0)
        ++free;
    return free;
}

void CasePhotosModel::retranslate()
{
    const int rows = rowCount();
    // FileNameRole is announced as well because descriptionBesideName compares with the translated
    // label: a description hidden in one language may show in another.
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1), { Qt::DisplayRole, FileNameRole });
}

QString CasePhotosModel::descriptionBesideName(const CasePhotoEntry &entry) const
{
    const QString description = entry.description();
    const int tag = entry.imageTag();
    const StandardSlot *slot = standardSlot(tag);
    // In 64 bits because a tag read from stored data may be any int, and subtracting 99 from a
    // very low one would overflow.
    const QString englishName = slot ? QString::fromLatin1(slot->label.source)
                                     : QStringLiteral("User Photo %1").arg(qint64(tag) - (firstUserPhotoTag - 1));
    if (description.isEmpty() || description == englishName || description == defaultLabel(tag))
        return QString();
    return description;
}

QString CasePhotosModel::defaultLabel(int tag) const
{
    if (const StandardSlot *slot = standardSlot(tag))
        return tr(slot->label.source, slot->label.disambiguation);
    return tr("User Photo %1").arg(qint64(tag) - (firstUserPhotoTag - 1));
}

QString CasePhotosModel::previewSource(const CasePhotoEntry &entry) const
{
    // An unset slot shows its fixed placeholder; an unset user photo has none and gives an empty
    // string.
    if (!entry.isSet()) {
        const StandardSlot *slot = standardSlot(entry.imageTag());
        return slot ? QString::fromLatin1(slot->placeholder) : QString();
    }
    // A fresh number on every read: QML takes each read as a new address and fetches the thumbnail again.
    const qint32 distinct = qint32(QRandomGenerator::global()->generate());
    return QStringLiteral("%1/%2/%3").arg(m_thumbnailBaseUrl).arg(entry.imageTag()).arg(distinct);
}
