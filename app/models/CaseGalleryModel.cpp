/*
 * Holds the rows of the case gallery, serves them to the views and writes them to the gallery
 * file. Records live in m_entries; a large arrival waits in m_arriving and enters in batches, and
 * the lookups that return a row number bring the waiting ones in first. Changes to the list of
 * cases end in save(), which lets one AsyncStorageWorker run at a time and remembers a request
 * made meanwhile. Until becomeReady has run, saves are only noted. Thumbnails are made on the
 * thread pool and come back as queued calls, so rows are touched on the model's thread alone.
 */
#include "models/CaseGalleryModel.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseMetadata.h"
#include "case/LMGalleryRoot.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "cloud/FirebaseCaseGallery.h"
#include "models/AsyncStorageWorker.h"
#include "models/LMGalleryImageProvider.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMShutdownState.h"
#include "scene/EngineValues.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace {

const QUrl placeholderPreview(QStringLiteral("qrc:/Gallery/galleryThumbnailPlaceholder.png"));
// Many new rows reach the views a screenful (a 1920 x 1080 window shows about forty cards) in small
// batches, the rest, which a view sorted by the last opening shows below them, in one; a batch a turn of
// the event loop, far enough apart for the window to draw a frame between two.
constexpr int arrivalBatchRows = 12;
// With 100 new rows, insertRecords puts in 12 at once, three timer turns add 12 each, which makes
// 48, and the fourth turn adds the remaining 52.
constexpr int smallArrivalBatches = 4;
constexpr int arrivalIntervalMs = 16;
// A dynamic property of the record, written through the isSyncing role.
constexpr char isSyncingProperty[] = "isSyncing";
// Regenerated photo thumbnails fit this square.
const QSize thumbnailSize(256, 256);

QString fullName(const LMCaseMetadata &record)
{
    // The space is added only between two names: "Ada" with an empty last name gives "Ada", and
    // two empty names give an empty text.
    const QString first = record.firstName();
    const QString last = record.lastName();
    if (!first.isEmpty() && !last.isEmpty())
        return QStringLiteral("%1 %2").arg(first, last);
    return first.isEmpty() ? last : first;
}

} // namespace

CaseGalleryModel::CaseGalleryModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_roleNames = {
        { IdRole, "id" },
        { IsSampleCaseRole, "isSampleCase" },
        { FirstNameRole, "firstName" },
        { LastNameRole, "lastName" },
        { FullNameRole, "fullName" },
        { ThumbnailRole, "thumbnail" },
        { LastOpenedRole, "lastOpened" },
        { LastSavedVersionRole, "lastSavedVersion" },
        { StorageTypeRole, "storageType" },
        { IsAvailableLocallyRole, "isAvailableLocally" },
        { Qt::ToolTipRole, "toolTip" },
        { IsSyncingRole, "isSyncing" },
        { PreviewSourceRole, "previewSource" },
        { ConfirmedInCloudRole, "confirmedInCloud" },
    };

    const QString root = rootPath();
    // Taken once: every save of this model goes to this path, even if the root path is set anew
    // later.
    m_galleryFile = galleryFilePath();
    LibVellox::setRelativePathBase(root);
    LibVellox::setDataPath(root);
    LibVellox::setCachePath(root + QStringLiteral("/cache"));

    // Asked before the folder is made below; afterwards the answer would be yes each time and the
    // older gallery would never be brought over.
    const bool rootExisted = QFileInfo::exists(root);
    if (!makePrivateFolder(root))
        qCWarning(lmxLoggingCategory).noquote() << "Error creating gallery storage location";
    if (!rootExisted)
        migrateLegacyGallery();

    m_arrivalTimer.setSingleShot(true);
    connect(&m_arrivalTimer, &QTimer::timeout, this, &CaseGalleryModel::insertArrivingBatch);
    // Connected before the gallery is loaded, so the rows that loading adds are counted too.
    connect(this, &QAbstractItemModel::rowsInserted, this, &CaseGalleryModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &CaseGalleryModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &CaseGalleryModel::countChanged);

    loadGallery();
}

void CaseGalleryModel::becomeReady()
{
    // Set first, because save() does nothing but note the request while this is false.
    m_isReady = true;
    createCloudGallery();
    emit isReadyChanged();
    // A save asked for during loading was held back; by now it can write the file's own rows along
    // with the newer ones.
    if (m_savePending)
        save();
    processThumbnailGenerationAsync();
}

// Winds down in a fixed order: the cloud side, then a load whose rows were not shown yet, then the
// thumbnail tasks, then the running save, and last a save still owed. The final write must come
// after the others so that it holds the newest rows and has the temporary file to itself.
CaseGalleryModel::~CaseGalleryModel()
{
    qCDebug(lmxLoggingCategory).noquote() << "Destroying case gallery model";
    teardownCloudGallery();
    if (!m_isReady && m_load.isValid()) {
        // The file's rows never reached the views; they go with the model, and into a save asked for
        // meanwhile.
        const LoadedGallery read = m_load.result();
        // The result above waits for the load to end. A case that already has a row keeps it, and
        // the file's record of the same id is left out of the list; it still becomes a child of
        // the model and is deleted with it.
        QList<QPointer<LMCaseMetadata>> loaded;
        for (LMCaseMetadata *record : read.records) {
            record->setParent(this);
            if (rowOfCase(record->id()) < 0)
                loaded.append(record);
        }
        // The file's rows come first, those added meanwhile behind them.
        m_entries = loaded + m_entries;
    }
    // The thumbnail tasks post their results to this model; none may run past it.
    for (QFuture<void> &task : m_thumbnailTasks)
        task.waitForFinished();
    // The running worker and the final save use the same temporary file, so the one must have
    // ended before the other starts.
    if (m_runningSave)
        m_runningSave->wait();
    if (m_savePending) {
        // The running save's completion will never be delivered now: write the newest rows here.
        const QString &path = m_galleryFile;
        // Started and waited for at once, so the write is over when this block ends. No event loop
        // is needed, as nobody listens to its signals.
        AsyncStorageWorker finalSave(QJsonDocument(galleryArray()), path, path + QLatin1Char('~'));
        finalSave.start();
        finalSave.wait();
    }
}

QString CaseGalleryModel::rootPath()
{
    return LMGalleryRoot::path();
}

void CaseGalleryModel::setRootPath(const QString &path)
{
    LMGalleryRoot::setPath(path);
}

QString CaseGalleryModel::bundlePath(const QString &caseId)
{
    return LMGalleryRoot::bundlePath(caseId);
}

int CaseGalleryModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int CaseGalleryModel::columnCount(const QModelIndex &parent) const
{
    return 1;
}

QHash<int, QByteArray> CaseGalleryModel::roleNames() const
{
    return m_roleNames;
}

QVariant CaseGalleryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_entries.size())
        return {};
    // The list holds guarded pointers: a record deleted by its owner leaves a null row, which
    // answers each role with an invalid value.
    const LMCaseMetadata *record = m_entries.at(index.row());
    if (!record)
        return {};
    switch (role) {
    case IdRole:
        return record->id();
    case IsSampleCaseRole:
        return record->isSampleCase();
    case FirstNameRole:
        return record->firstName();
    case LastNameRole:
        return record->lastName();
    case FullNameRole:
        return fullName(*record);
    case ThumbnailRole:
        return record->thumbnailPath();
    case LastOpenedRole:
        return record->lastOpened();
    case LastSavedVersionRole:
        return record->lastSavedVersion();
    case StorageTypeRole:
        return int(record->storageType());
    case IsAvailableLocallyRole:
        // A case missing from the table counts as not available.
        return m_availableLocally.value(caseIdText(record->id()), false);
    case Qt::ToolTipRole:
        return QString();
    case CreatedRole:
        return record->created();
    case IsSyncingRole:
        return record->property(isSyncingProperty).toBool();
    case ConfirmedInCloudRole:
        return record->confirmedInCloud();
    case PreviewSourceRole: {
        // Only the roles keyed by the id text make it: sorting reads the other roles many times a row.
        const QString caseId = caseIdText(record->id());
        // An entry counts even when its address is empty. refreshThumbnailUrl leaves such an entry
        // while a cloud thumbnail is on its way, and the view then gets the empty address and no
        // new request is made.
        const auto preview = m_previewUrls.constFind(caseId);
        if (preview != m_previewUrls.constEnd())
            return *preview;
        // Reading the role can start a download: a case without a local copy asks the cloud for
        // its picture, and the view shows the placeholder until the table has an entry. Nothing is
        // requested during shutdown.
        if (!m_availableLocally.value(caseId, false) && m_cloudGallery && !LMShutdownState::flag())
            m_cloudGallery->requestCaseThumbnailAsync(caseId);
        return placeholderPreview;
    }
    default:
        return {};
    }
}

// Writes one role into the record and tells the views. The change is made in memory only; this
// method starts no save.
bool CaseGalleryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.model() != this || index.row() >= m_entries.size())
        return false;
    LMCaseMetadata *record = m_entries.at(index.row());
    if (!record)
        return false;
    switch (role) {
    case IsSampleCaseRole:
        record->setIsSampleCase(value.toBool());
        break;
    case FirstNameRole:
        record->setFirstName(value.toString());
        break;
    case LastNameRole:
        record->setLastName(value.toString());
        break;
    case ThumbnailRole:
        record->setThumbnailPath(value.toString());
        break;
    case LastOpenedRole:
        record->setLastOpened(value.toDateTime());
        break;
    case StorageTypeRole: {
        bool isInteger = false;
        const int storageType = value.toInt(&isInteger);
        // The record takes Local and Cloud only; anything else would be reported as written but not be.
        if (!isInteger || (storageType != LMCaseMetadata::Local && storageType != LMCaseMetadata::Cloud))
            return false;
        record->setStorageType(LMCaseMetadata::StorageType(storageType));
        break;
    }
    case IsSyncingRole:
        record->setProperty(isSyncingProperty, value);
        break;
    case Qt::ToolTipRole:
        break;
    // Roles that can only be read, such as the id or the full name, are refused here.
    default:
        return false;
    }
    emit dataChanged(index, index, { role });
    return true;
}

QString CaseGalleryModel::lastSavedVersion(const QUuid &caseId) const
{
    const QPointer<LMCaseMetadata> record = caseMetadata(caseId);
    return record ? record->lastSavedVersion() : QString();
}

QPointer<LMCaseMetadata> CaseGalleryModel::caseAt(int row) const
{
    // The row must be within the list, as at() does not check it in a release build. The result
    // may still be null if the record was deleted by its owner.
    return m_entries.at(row);
}

bool CaseGalleryModel::isAvailableLocally(int row) const
{
    // A row outside the list gives an invalid index, and so false.
    return data(index(row, 0), IsAvailableLocallyRole).toBool();
}

// Searches the inserted rows alone and changes nothing, which makes it usable from const methods.
// Rows whose record is gone are passed over, so a row found here has a record.
int CaseGalleryModel::rowOfCaseIn(const QUuid &caseId) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        const LMCaseMetadata *record = m_entries.at(row);
        if (record && record->id() == caseId)
            return row;
    }
    return -1;
}

// Looks the case up after bringing in the waiting rows, so the number stays right when the next
// batch would have come. The call can therefore insert rows and shift those behind them: row
// numbers taken earlier must not be used after it.
int CaseGalleryModel::rowOfCase(const QUuid &caseId)
{
    takeArrivingRows();
    return rowOfCaseIn(caseId);
}

QPointer<LMCaseMetadata> CaseGalleryModel::caseMetadata(const QUuid &caseId) const
{
    const int row = rowOfCaseIn(caseId);
    if (row >= 0)
        return m_entries.at(row);
    // Waiting records are searched where they are. Their rows stay out of the views, so this
    // lookup sends no signals, unlike rowOfCase.
    for (LMCaseMetadata *record : m_arriving) {
        if (record->id() == caseId)
            return record;
    }
    return {};
}

QModelIndex CaseGalleryModel::indexOfCase(const QUuid &caseId) const
{
    // The cast is needed because the lookup may insert waiting rows: this method is const by its
    // signature but can emit rowsInserted.
    const int row = const_cast<CaseGalleryModel *>(this)->rowOfCase(caseId);
    return row < 0 ? QModelIndex() : index(row, 0);
}

// Puts records in from the given row on, a long list in batches. Only one list can wait at a time,
// so an earlier one is brought in whole first, and the given row counts with those rows in place.
void CaseGalleryModel::insertRecords(int first, QList<LMCaseMetadata *> records)
{
    takeArrivingRows();
    if (records.isEmpty())
        return;
    // Sorting matters only when the list is split: the most recently opened cases then come in the
    // first batches. The stable sort keeps the given order among equal dates.
    if (records.size() > arrivalBatchRows) {
        std::stable_sort(records.begin(), records.end(),
            [](const LMCaseMetadata *a, const LMCaseMetadata *b) { return a->lastOpened() > b->lastOpened(); });
    }
    const qsizetype now = std::min<qsizetype>(records.size(), arrivalBatchRows);
    // The last row is inclusive: 12 records from row 5 on are announced as 5 to 16.
    beginInsertRows(QModelIndex(), first, first + int(now) - 1);
    for (qsizetype i = 0; i < now; ++i)
        m_entries.insert(first + i, records.at(i));
    endInsertRows();
    if (now == records.size())
        return;
    // The rest waits, and m_arrivingRow marks where it goes on: after 12 rows from row 0, the next
    // batch starts at row 12.
    m_arriving = records.mid(now);
    m_arrivingRow = first + int(now);
    m_smallBatchesLeft = smallArrivalBatches - 1;
    m_arrivalTimer.start(arrivalIntervalMs);
}

void CaseGalleryModel::insertArrivingBatch()
{
    if (m_arriving.isEmpty())
        return;
    // Small batches as long as the counter lasts, then everything that is left.
    const qsizetype count
        = m_smallBatchesLeft > 0 ? std::min<qsizetype>(m_arriving.size(), arrivalBatchRows) : m_arriving.size();
    --m_smallBatchesLeft;
    // The batch leaves the waiting list, and the target row moves on, before any signal goes out.
    // A slot of rowsInserted that looks up a case can then bring in the remainder behind this
    // batch without adding these records twice.
    const QList<LMCaseMetadata *> batch = m_arriving.first(count);
    m_arriving.remove(0, count);
    const int first = m_arrivingRow;
    m_arrivingRow += int(count);
    beginInsertRows(QModelIndex(), first, first + int(count) - 1);
    for (qsizetype i = 0; i < count; ++i)
        m_entries.insert(first + i, batch.at(i));
    endInsertRows();
    // Asked again after the signals, since a slot may have emptied the list; the timer is started
    // only while something waits.
    if (!m_arriving.isEmpty())
        m_arrivalTimer.start(arrivalIntervalMs);
}

void CaseGalleryModel::takeArrivingRows()
{
    if (m_arriving.isEmpty())
        return;
    m_arrivalTimer.stop();
    // With no small batches left, the call below takes the whole list in one go.
    m_smallBatchesLeft = 0;
    insertArrivingBatch();
}

int CaseGalleryModel::rowOfCaseText(const QString &caseId)
{
    takeArrivingRows();
    // Compares the braced text itself, so an id written without braces finds no row here; the
    // lookup by QUuid does not depend on the spelling.
    for (int row = 0; row < m_entries.size(); ++row) {
        const LMCaseMetadata *record = m_entries.at(row);
        if (record && caseIdText(record->id()) == caseId)
            return row;
    }
    return -1;
}

void CaseGalleryModel::notifyCaseChanged(const QString &caseId)
{
    const int row = rowOfCaseText(caseId);
    // An empty role list tells the views that any role may have changed.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), {});
}

QString CaseGalleryModel::caseIdText(const QUuid &id)
{
    // This one spelling, braces and small letters, is the key of the tables here and the form
    // passed to bundlePath, so each id has to go through it before a lookup.
    return id.toString(QUuid::WithBraces);
}

QUrl CaseGalleryModel::galleryThumbnailUrl(const QString &caseId)
{
    // The time in milliseconds makes the address new at each call; under an unchanged address QML
    // could go on showing the picture from its cache.
    return QUrl(QStringLiteral("image://gallery/%1/%2").arg(caseId).arg(QDateTime::currentMSecsSinceEpoch()));
}

// Chooses where a case's picture comes from and stores the answer for the preview role. It informs
// no view; the caller does that.
QUrl CaseGalleryModel::refreshThumbnailUrl(const LMCaseMetadata &record, const QString &caseId)
{
    const bool hasLocalThumbnail
        = QFileInfo::exists(QDir(QDir(bundlePath(caseId)).filePath(QStringLiteral("thumbnails")))
                                .filePath(LMAbstractCaseDataProvider::photoFileName(RequiredFrontal)));
    QUrl url;
    // The local address serves when there is no cloud gallery, when the case is not a cloud case,
    // or when its bundle is here with a frontal thumbnail. A downloaded cloud case without that
    // thumbnail still asks the cloud.
    if (!m_cloudGallery || record.storageType() != LMCaseMetadata::Cloud
        || (m_availableLocally.value(caseId, false) && hasLocalThumbnail)) {
        url = galleryThumbnailUrl(caseId);
    } else {
        // The empty entry stands until the fetched thumbnail replaces it; reads ask no more meanwhile.
        m_cloudGallery->requestCaseThumbnailAsync(caseId);
    }
    m_previewUrls.insert(caseId, url);
    return url;
}

QUuid CaseGalleryModel::newCase()
{
    auto *record = new LMCaseMetadata(QVariantMap(), this);
    record->setLastOpened(QDateTime::currentDateTime());
    record->setStorageType(LMCaseMetadata::Local);
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(record);
    // Entered before endInsertRows, because views read the new row as soon as that call announces
    // it.
    m_availableLocally.insert(caseIdText(record->id()), true);
    endInsertRows();
    save();
    return record->id();
}

// Removes a case's local data and, if asked, the cloud copy. The row goes only when nothing is
// left to show: a cloud case deleted with removeFromCloud false loses its bundle but keeps its row
// and is marked as not available locally.
void CaseGalleryModel::deleteCase(int index, bool removeFromCloud)
{
    if (index < 0 || index >= m_entries.size()) {
        qCWarning(lmxLoggingCategory).noquote() << "Error trying to delete invalid index";
        return;
    }
    const QPointer<LMCaseMetadata> record = m_entries.at(index);
    if (!record) {
        // The record's owner deleted it: nothing names a bundle, only the empty row is left to remove.
        beginRemoveRows(QModelIndex(), index, index);
        m_entries.removeAt(index);
        endRemoveRows();
        save();
        return;
    }
    // Written down before the row goes; the steps below work from this text.
    const QString caseId = caseIdText(record->id());
    if (removeFromCloud || record->storageType() == LMCaseMetadata::Local) {
        beginRemoveRows(QModelIndex(), index, index);
        m_entries.removeAt(index);
        endRemoveRows();
        // Deferred, not immediate: the record's id is read once more at the end of this method.
        record->deleteLater();
    }
    dropCopiesOutsideBundle(caseId);
    QDir bundle(bundlePath(caseId));
    if (bundle.exists() && !bundle.removeRecursively())
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't remove every file of case bundle" << caseId;
    // Also sent when only the local copy was removed, so it does not by itself mean that the row
    // is gone.
    emit caseDeleted(caseId);
    setCaseLocallyDownloaded(caseId, false);
    save();
    if (removeFromCloud && m_cloudGallery) {
        // Noted before the request goes out, so the id is in the set by the time any answer
        // arrives.
        m_deletedFromCloud.insert(record->id());
        m_cloudGallery->deleteCase(caseId);
    }
}

void CaseGalleryModel::dropCopiesOutsideBundle(const QString &caseId)
{
    // Tiles are kept by the photo's path, so they are found while the photos are still there.
    const QDir bundle(bundlePath(caseId));
    for (const QString &folderName : { QStringLiteral("requiredImages"), LMCaseDataKeys::photoIntermediatesFolder }) {
        // A folder that does not exist lists no files, so a case without photos passes through
        // without a warning.
        const QDir folder(bundle.filePath(folderName));
        for (const QString &photo : folder.entryList(QDir::Files | QDir::Hidden)) {
            if (!LibVellox::TextureCacheCoordinator::removeCacheForPhoto(folder.filePath(photo)))
                qCWarning(lmxLoggingCategory).noquote() << "Couldn't remove the tiles of a photo of case" << caseId;
        }
    }
    // The older thumbnails lie side by side in one folder under the root, so removing the bundle
    // would not reach this one.
    const QString legacyThumbnail = legacyThumbnailPath(caseId);
    if (QFileInfo::exists(legacyThumbnail) && !QFile::remove(legacyThumbnail))
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't remove the older thumbnail of case" << caseId;
    LMGalleryImageProvider::forgetThumbnail(caseId);
}

QString CaseGalleryModel::legacyThumbnailPath(const QString &caseId)
{
    return QDir(QDir(rootPath()).filePath(QStringLiteral("caseThumbnails"))).filePath(caseId + QStringLiteral(".jpg"));
}

void CaseGalleryModel::setCaseLocallyDownloaded(const QString &caseId, bool availableLocally)
{
    // Text that is no id parses to a null id; it is then stored under the text as given.
    const QUuid id(caseId);
    // The table is keyed by the braced text whatever form the caller wrote.
    m_availableLocally.insert(id.isNull() ? caseId : caseIdText(id), availableLocally);
    const int row = rowOfCase(id);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), { IsAvailableLocallyRole });
}

void CaseGalleryModel::markCaseOpened(const QUuid &caseId)
{
    const int row = rowOfCase(caseId);
    if (row < 0)
        return;
    // Not tested for null: the lookup skips rows without a record.
    const QPointer<LMCaseMetadata> record = m_entries.at(row);
    record->setLastOpened(QDateTime::currentDateTime());
    notifyCaseChanged(caseIdText(caseId));
    save();
    // The opening of a sample stays local; only the user's own cases are reported to the cloud.
    if (!record->isSampleCase() && m_cloudGallery)
        m_cloudGallery->updateLastOpened(caseIdText(caseId));
}

void CaseGalleryModel::addImportedCase(LMCaseMetadata *meta)
{
    if (!meta)
        return;
    const QString caseId = caseIdText(meta->id());
    // Set before the row is looked up or inserted, so the signals below already find the case
    // available.
    m_availableLocally.insert(caseId, true);
    const int row = rowOfCase(meta->id());
    if (row >= 0) {
        LMCaseMetadata *record = m_entries.at(row);
        // Copying takes over all the imported fields, so the storage type is saved before and put
        // back after: a case already listed as a cloud case stays one.
        const LMCaseMetadata::StorageType storageType = record->storageType();
        record->copyFrom(*meta);
        record->setStorageType(storageType);
        emit dataChanged(index(row, 0), index(row, 0), {});
    } else {
        // The lookup above has brought in the waiting rows, so the size is final and the new row
        // really is the last.
        const int last = int(m_entries.size());
        beginInsertRows(QModelIndex(), last, last);
        m_entries.append(meta);
        // The preview is ready before the row is announced, so the view's first read does not fall
        // through to a cloud request.
        refreshThumbnailUrl(*meta, caseId);
        endInsertRows();
    }
    save();
}

void CaseGalleryModel::updateCaseThumbnailUrl(const QString &caseId)
{
    const int row = rowOfCase(QUuid(caseId));
    if (row < 0)
        return;
    // The id is parsed and written anew, so the table gets its braced key even if the caller used
    // another spelling.
    refreshThumbnailUrl(*m_entries.at(row), caseIdText(QUuid(caseId)));
    emit dataChanged(index(row, 0), index(row, 0), { PreviewSourceRole });
}

void CaseGalleryModel::processThumbnailGenerationAsync()
{
    if (m_pendingThumbnails.isEmpty())
        return;
    // The task works on its own copy: the queue stays the GUI thread's.
    QStringList queue;
    queue.swap(m_pendingThumbnails);
    // Finished tasks are dropped here, which keeps the list short; the destructor waits for the
    // others, and it has to, since the task holds this model's pointer.
    m_thumbnailTasks.removeIf([](const QFuture<void> &task) { return task.isFinished(); });
    // Read here and handed over by value, so the task does not ask for the root path from its own
    // thread.
    const QString root = rootPath();
    m_thumbnailTasks.append(QtConcurrent::run(QThreadPool::globalInstance(), [this, queue, root] {
        static const RequiredImageType photoSlots[]
            = { RequiredFrontal, RequiredRetracted, RequiredOcclusal, Required12OClock };
        // Runs from the back: the case queued last gets its thumbnails first.
        for (auto caseId = queue.crbegin(); caseId != queue.crend(); ++caseId) {
            // The closing separator is relied on further down, where "thumbnails" is appended
            // directly to this text.
            const QString bundle = QDir::toNativeSeparators(QDir(root).filePath(*caseId)) + QDir::separator();
            const auto store = std::make_shared<LMLocalFileCaseDataProvider>(bundle);
            const QDir photos(QDir(bundle).filePath(QStringLiteral("requiredImages")));
            for (const RequiredImageType slot : photoSlots) {
                const QString photo = photos.filePath(LMAbstractCaseDataProvider::photoFileName(slot));
                // A missing photo is skipped, except the frontal one, which goes on to the steps
                // below even when its file is not there.
                if (slot != RequiredFrontal && !QFileInfo::exists(photo))
                    continue;
                const QImage image = LMLocalFileCaseDataProvider::readOrientedImage(photo, thumbnailSize);
                try {
                    // Waiting rethrows what went wrong in the store. It is caught for each photo,
                    // so one that fails does not keep the others or the next case from being done.
                    store->setThumbnailForCasePhoto(image, slot).waitForFinished();
                } catch (const std::exception &error) {
                    qCWarning(lmxLoggingCategory).noquote()
                        << "Couldn't store a thumbnail of case" << *caseId << ":" << error.what();
                }
            }
            const QString thumbnail = QDir(bundle + QStringLiteral("thumbnails"))
                                          .filePath(LMAbstractCaseDataProvider::photoFileName(RequiredFrontal));
            // Queued to the model's thread, the only one that may touch the rows. Calls still in
            // the queue when the model is destroyed are dropped by Qt.
            QMetaObject::invokeMethod(
                this, [this, caseId = *caseId, thumbnail] { setCaseThumbnail(caseId, thumbnail); },
                Qt::QueuedConnection);
        }
    }));
}

void CaseGalleryModel::setCaseThumbnail(const QString &caseId, const QString &thumbnailPath)
{
    // The case may have been deleted while its thumbnail was made; the result is then ignored.
    const int row = rowOfCase(QUuid(caseId));
    if (row >= 0)
        setData(index(row, 0), thumbnailPath, ThumbnailRole);
}

// Builds the content of the gallery file from the rows, including those still waiting, so a save
// in the middle of an arrival loses none. Rows without a record are left out.
QJsonArray CaseGalleryModel::galleryArray() const
{
    QJsonArray cases;
    const auto write = [&cases](const LMCaseMetadata *record) {
        if (!record)
            return;
        QJsonObject object;
        record->toJson(object);
        cases.append(object);
    };
    // The rows on their way in the place they are going to.
    for (int row = 0; row < m_entries.size(); ++row) {
        // With 20 rows, 5 records waiting and m_arrivingRow at 12, the file gets rows 0 to 11, the
        // 5, then rows 12 to 19. With nothing waiting, the mark has no effect.
        if (row == m_arrivingRow) {
            for (const LMCaseMetadata *record : m_arriving)
                write(record);
        }
        write(m_entries.at(row));
    }
    // The loop never reaches a mark at or behind the end, so those records are written here.
    if (m_arrivingRow >= m_entries.size()) {
        for (const LMCaseMetadata *record : m_arriving)
            write(record);
    }
    return cases;
}

// Asks for a save without waiting for it. However many requests come while one runs, they lead to
// a single further save, which writes the rows as they are by then.
void CaseGalleryModel::save()
{
    // Before the file's rows are in, a save would write the gallery without them.
    if (m_runningSave || !m_isReady) {
        m_savePending = true;
        return;
    }
    startSave();
}

void CaseGalleryModel::startSave()
{
    // Cleared before the rows are copied: a later change sets it again and gets a save of its own.
    // The worker receives a finished document and never reads the live rows.
    m_savePending = false;
    const QString &path = m_galleryFile;
    auto *worker = new AsyncStorageWorker(QJsonDocument(galleryArray()), path, path + QLatin1Char('~'), this);
    m_runningSave = worker;
    connect(worker, &AsyncStorageWorker::doneSaving, this, &CaseGalleryModel::saveWorkerDone);
    connect(worker, &AsyncStorageWorker::errorSaving, this, &CaseGalleryModel::saveWorkerFailed);
    // The worker emits its result before it finishes, and both calls are queued on this thread in
    // that order, so m_runningSave is cleared before the worker is deleted.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::InheritPriority);
}

void CaseGalleryModel::saveWorkerDone()
{
    // Cleared first, so that the follow-up save can take its place. Only one worker may run at a
    // time, since all of them write through the same temporary file.
    m_runningSave = nullptr;
    if (m_savePending)
        startSave();
}

void CaseGalleryModel::saveWorkerFailed()
{
    // The worker has said why; the rows in memory are unchanged and go out with the next save, which
    // starts at once when one was asked for meanwhile.
    saveWorkerDone();
}
