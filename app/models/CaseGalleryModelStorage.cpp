// The gallery file and the checks of the case bundles it lists.

#include "models/CaseGalleryModel.h"

#include "case/LMCaseMetadata.h"
#include "case/LMGalleryRoot.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

const QString galleryFileName = QStringLiteral("caseGallery.json");
// Lies in the gallery root beside the bundles. The name is no case id, so addRowsFromBundleFolders
// passes over it.
const QString backupFolderName = QStringLiteral("backup");
// The names a bundle's case information may have, in the order the case store reads them.
const QStringList metadataFileNames = {
    QStringLiteral("caseInfo.dat"),
    QStringLiteral("caseInfo.dat.temp"),
    QStringLiteral("caseInfo.json"),
    QStringLiteral("caseInfo.json.temp"),
};

QString metadataFileOf(const QString &bundle)
{
    for (const QString &name : metadataFileNames) {
        const QString path = QDir(bundle).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// "<name>:<size>:<modification time in ms>": what the marker holds for a file read successfully.
QString signatureOf(const QString &path)
{
    // A caseInfo.dat of 2048 bytes, modified 5000 ms after the epoch, gives
    // "caseInfo.dat:2048:5000". Only file details are needed, so comparing signatures spares
    // reading the case information.
    const QFileInfo file(path);
    return QStringLiteral("%1:%2:%3")
        .arg(file.fileName())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

// The marker lies under cloud_cache and not in the bundle, so writing it changes nothing in the
// bundle itself.
QString markerPath(const QString &root, const QString &caseId)
{
    return QDir::cleanPath(root + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/metadata_ok"));
}

// A marker that is missing or cannot be opened gives an empty string. That never equals a
// signature, which has two colons at least, so the bundle is then read in full.
QString readMarker(const QString &path)
{
    QFile marker(path);
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.readAll()).trimmed();
}

// Truncating matters because a shorter signature would otherwise keep the tail of a longer one. A
// failed write is silent and costs only another full read at the next check.
void writeMarker(const QString &path, const QString &signature)
{
    makePrivateFolder(QFileInfo(path).absolutePath());
    QFile marker(path);
    if (openPrivateFile(marker, QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(signature.toUtf8());
}

// The gallery file's list of cases; nothing when it cannot be read or holds no list. Parse errors name
// the offset and the parser's text, never the file's content.
std::optional<QJsonArray> readGalleryArray(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lmxLoggingCategory).noquote() << "Couldn't open gallery file:" << file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lmxLoggingCategory).noquote()
            << "Error parsing JSON: " + error.errorString() << "at offset" << error.offset;
        return std::nullopt;
    }
    if (!document.isArray()) {
        qCDebug(lmxLoggingCategory).noquote() << "Gallery file holds no list of cases";
        return std::nullopt;
    }
    // An empty list is a valid result and differs from nullopt: readGallery then takes the gallery
    // as empty and does not rebuild the rows from the folders.
    return document.array();
}

// Moves an unreadable gallery file out of the way under a name of its own, so the next save cannot
// overwrite what it still holds.
void keepUnreadableFile(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString kept = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    if (renamePath(path, kept))
        qCWarning(lmxLoggingCategory).noquote() << "Gallery file is unreadable; kept as" << QFileInfo(kept).fileName();
    else
        qCWarning(lmxLoggingCategory).noquote() << "Gallery file is unreadable and could not be set aside";
}

} // namespace

QString CaseGalleryModel::galleryFilePath()
{
    return QDir(rootPath()).filePath(galleryFileName);
}

bool CaseGalleryModel::hasLocalBundle(const QString &caseId)
{
    return LMGalleryRoot::hasBundle(caseId);
}

// Reads the gallery file on a pool thread and puts the rows in place on the model's thread once
// the read has finished. With neither file present the model becomes ready at once.
void CaseGalleryModel::loadGallery()
{
    const QString root = rootPath();
    const QString filePath = galleryFilePath();
    const QString tempPath = filePath + QLatin1Char('~');
    QStringList candidates;
    // The order counts: readGallery takes the first file it can read, so the one ending in "~"
    // serves only when the main file is missing or unreadable.
    for (const QString &path : { filePath, tempPath }) {
        if (QFileInfo::exists(path))
            candidates.append(path);
    }
    qCDebug(lmxLoggingCategory).noquote()
        << "Looking for gallery file: " + (candidates.isEmpty() ? filePath : candidates.first());
    if (candidates.isEmpty()) {
        becomeReady();
        return;
    }
    // Fetched here because the job captures plain values and not the model, so the pool thread
    // touches none of its members.
    QThread *modelThread = thread();
    m_load = QtConcurrent::run(QThreadPool::globalInstance(),
        [root, candidates, modelThread] { return readGallery(root, candidates, modelThread); });
    auto *watcher = new QFutureWatcher<LoadedGallery>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        applyLoadedGallery(m_load.result());
    });
    // Set after the connection is made, so a read that ends quickly cannot finish unnoticed.
    watcher->setFuture(m_load);
}

// Runs on the pool thread and works only from its arguments. The records it returns have no
// parent, which moveToThread requires; applyLoadedGallery gives them one.
CaseGalleryModel::LoadedGallery CaseGalleryModel::readGallery(
    const QString &root, const QStringList &candidates, QThread *recordThread)
{
    QElapsedTimer timer;
    timer.start();
    LoadedGallery loaded;
    LoadCounts counts;
    bool read = false;
    // Each file that fails is set aside before the next is tried. With a broken main file and a
    // good "~" file, the main file is renamed and the rows come from the other.
    for (const QString &path : candidates) {
        if (const std::optional<QJsonArray> cases = readGalleryArray(path)) {
            addRowsFromArray(root, *cases, loaded, counts);
            read = true;
            break;
        }
        keepUnreadableFile(path);
    }
    // With no readable list the rows come from the bundle folders themselves; otherwise the next save
    // would write a gallery without the user's local cases.
    if (!read)
        addRowsFromBundleFolders(root, loaded, counts);
    // An object can be handed to another thread only from the one it lives in, so this has to
    // happen here, before the result leaves the pool thread.
    for (LMCaseMetadata *record : std::as_const(loaded.records))
        record->moveToThread(recordThread);

    qCDebug(lmxLoggingCategory).noquote()
        << "Validated" << counts.rows << "local case bundles (" << counts.fromMarker << "from cache,"
        << loaded.unreadableBundles.size() << "unreadable) in" << timer.elapsed() << "ms";
    return loaded;
}

// Merges the result into a model that may have gained rows during the read; where both know a
// case, what the model holds wins.
void CaseGalleryModel::applyLoadedGallery(const LoadedGallery &loaded)
{
    // A case of the file that a row made meanwhile already shows keeps that row.
    QList<LMCaseMetadata *> records;
    // records and previews are parallel lists: entry i of one belongs to entry i of the other, so
    // both are read with the same index.
    for (qsizetype i = 0; i < loaded.records.size(); ++i) {
        LMCaseMetadata *record = loaded.records.at(i);
        if (rowOfCase(record->id()) >= 0) {
            // Nothing else refers to this record yet and it has no parent, so it can be deleted
            // directly.
            delete record;
            continue;
        }
        record->setParent(this);
        records.append(record);
        const QString caseId = caseIdText(record->id());
        if (!m_previewUrls.contains(caseId))
            m_previewUrls.insert(caseId, loaded.previews.at(i));
    }
    // The loaded rows go to the front, ahead of those made during the read.
    insertRecords(0, records);
    // What rows made meanwhile said of a case stands.
    for (auto available = loaded.availableLocally.constBegin(); available != loaded.availableLocally.constEnd();
         ++available) {
        if (!m_availableLocally.contains(available.key()))
            m_availableLocally.insert(available.key(), available.value());
    }
    // These cases have rows for now. The first cloud listing decides in processUnreadableBundles
    // whether they stay.
    m_unreadableBundles.unite(loaded.unreadableBundles);
    for (const QString &caseId : loaded.pendingThumbnails) {
        if (!m_pendingThumbnails.contains(caseId))
            m_pendingThumbnails.append(caseId);
    }
    // Comes last, so whoever reacts to readiness finds the rows, previews and availability
    // complete.
    becomeReady();
}

// An entry yields a row only if it has a valid id, is the first with that id and something exists
// at its bundle path. An entry without a bundle is still recorded as not available locally; a
// cloud listing can bring its row back.
void CaseGalleryModel::addRowsFromArray(
    const QString &root, const QJsonArray &cases, LoadedGallery &loaded, LoadCounts &counts)
{
    QSet<QString> taken;
    for (const QJsonValue &value : cases) {
        const QVariantMap map = value.toObject().toVariantMap();
        if (!map.contains(QStringLiteral("id")))
            continue;
        const QUuid id = QUuid::fromString(map.value(QStringLiteral("id")).toString());
        if (id.isNull())
            continue;
        // One row per case, however its id was written.
        const QString caseId = id.toString(QUuid::WithBraces);
        if (taken.contains(caseId))
            continue;
        taken.insert(caseId);

        const bool available = QFileInfo::exists(QDir::cleanPath(root + QLatin1Char('/') + caseId));
        loaded.availableLocally.insert(caseId, available);
        if (!available)
            continue;
        bool fromMarker = false;
        // All three results lead to a row. They differ in what follows: a readable bundle may be
        // queued for a thumbnail, an unreadable one is remembered for the first cloud listing, and
        // one this installation cannot read is only logged.
        switch (checkBundleIn(root, caseId, &fromMarker)) {
        case BundleCheck::Readable:
            counts.fromMarker += fromMarker ? 1 : 0;
            queueThumbnailIfMissing(root, caseId, loaded.pendingThumbnails);
            break;
        case BundleCheck::NotReadableHere:
            // Opening the case reports why; nothing moves or replaces the bundle.
            qCWarning(lmxLoggingCategory).noquote()
                << "Local bundle for case" << caseId << "cannot be read by this installation; it stays as it is";
            break;
        case BundleCheck::Unreadable:
            qCWarning(lmxLoggingCategory).noquote() << "Local bundle for case" << caseId << "is unreadable";
            loaded.unreadableBundles.insert(caseId);
            break;
        }
        appendLoadedRow(loaded, new LMCaseMetadata(map), caseId);
        ++counts.rows;
    }
}

// Rebuilds the rows when no gallery file could be read. Unlike addRowsFromArray, it gives an
// unreadable bundle no row and does not add it to unreadableBundles, so that folder is not moved
// to the backup later.
void CaseGalleryModel::addRowsFromBundleFolders(const QString &root, LoadedGallery &loaded, LoadCounts &counts)
{
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &caseId : folders) {
        const QUuid id = QUuid::fromString(caseId);
        // The folder name must be exactly the braced form that QUuid writes. Paths are built from
        // that form elsewhere, so a folder with the id in another spelling might not be found
        // again.
        if (id.isNull() || id.toString(QUuid::WithBraces) != caseId)
            continue;
        bool fromMarker = false;
        if (checkBundleIn(root, caseId, &fromMarker) != BundleCheck::Readable) {
            // Without readable information there is nothing to show; the folder stays where it is.
            qCWarning(lmxLoggingCategory).noquote() << "Local bundle for case" << caseId << "is unreadable";
            continue;
        }
        counts.fromMarker += fromMarker ? 1 : 0;
        const QString bundle = QDir::cleanPath(root + QLatin1Char('/') + caseId);
        QVariantMap map = LMLocalFileCaseDataProvider::readCaseMetaDataSync(bundle).toVariantMap();
        // The folder name decides the id, whatever the case information holds, so the row and its
        // bundle path always agree.
        map.insert(QStringLiteral("id"), caseId);
        if (map.contains(QStringLiteral("isSample")))
            map.insert(QStringLiteral("isSampleCase"), map.value(QStringLiteral("isSample")));
        // Only the synchroniser's pulls leave a change-log position: such a bundle is a cloud case's copy.
        const bool pulledFromCloud = CaseAssetSynchronizer::readLastSyncedSequence(root, caseId) >= 0;
        map.insert(QStringLiteral("storageType"),
            QString::number(pulledFromCloud ? LMCaseMetadata::Cloud : LMCaseMetadata::Local));
        const QString thumbnail = QDir(bundle).filePath(
            QStringLiteral("thumbnails/") + LMAbstractCaseDataProvider::photoFileName(RequiredFrontal));
        if (QFileInfo::exists(thumbnail))
            map.insert(QStringLiteral("thumbnail"), thumbnail);
        loaded.availableLocally.insert(caseId, true);
        queueThumbnailIfMissing(root, caseId, loaded.pendingThumbnails);
        appendLoadedRow(loaded, new LMCaseMetadata(map), caseId);
        ++counts.rows;
    }
}

// Both lists grow here together, which keeps their indexes matching for applyLoadedGallery. Until
// that runs, the record has no parent and belongs to the loaded result.
void CaseGalleryModel::appendLoadedRow(LoadedGallery &loaded, LMCaseMetadata *record, const QString &caseId)
{
    loaded.records.append(record);
    // No cloud gallery exists while the file is read: every loaded row shows the gallery's own thumbnail.
    loaded.previews.append(galleryThumbnailUrl(caseId));
}

// Queues a case only if the full photo exists under requiredImages and no file of the same name
// exists under thumbnails. Without the photo there would be nothing to make a thumbnail from. A
// case already in the queue is not added twice.
void CaseGalleryModel::queueThumbnailIfMissing(const QString &root, const QString &caseId, QStringList &queue)
{
    const QString name = LMAbstractCaseDataProvider::photoFileName(RequiredFrontal);
    const QDir bundle(QDir::cleanPath(root + QLatin1Char('/') + caseId));
    if (QFileInfo::exists(bundle.filePath(QStringLiteral("requiredImages/") + name))
        && !QFileInfo::exists(bundle.filePath(QStringLiteral("thumbnails/") + name)) && !queue.contains(caseId))
        queue.append(caseId);
}

CaseGalleryModel::BundleCheck CaseGalleryModel::checkLocalBundle(const QString &caseId, bool *fromMarker) const
{
    return checkBundleIn(rootPath(), caseId, fromMarker);
}

// Goes from cheap to costly: the folder, the case information file, the marker, and only then a
// full read. A successful read writes the marker, so the next check of an unchanged file ends
// early. fromMarker may be null; otherwise it is true only when the marker decided.
CaseGalleryModel::BundleCheck CaseGalleryModel::checkBundleIn(const QString &root, const QString &caseId, bool *fromMarker)
{
    if (fromMarker)
        *fromMarker = false;
    const QString bundle = QDir::cleanPath(root + QLatin1Char('/') + caseId);
    if (!QFileInfo(bundle).isDir())
        return BundleCheck::Unreadable;
    const QString metadataFile = metadataFileOf(bundle);
    // A folder without case information still passes if the synchroniser has left a change-log
    // position for it: 0 or more gives Readable, a negative value Unreadable.
    if (metadataFile.isEmpty())
        return CaseAssetSynchronizer::readLastSyncedSequence(root, caseId) >= 0 ? BundleCheck::Readable
                                                                                : BundleCheck::Unreadable;

    const QString marker = markerPath(root, caseId);
    if (readMarker(marker) == signatureOf(metadataFile)) {
        if (fromMarker)
            *fromMarker = true;
        return BundleCheck::Readable;
    }
    QString notReadableHere;
    // The text tells two failures apart. If it is filled, this installation cannot read the bundle
    // and it must stay where it is; if it is empty, the bundle counts as unreadable and may later
    // be moved to the backup.
    if (LMLocalFileCaseDataProvider::readCaseMetaDataSync(bundle, &notReadableHere).isEmpty())
        return notReadableHere.isEmpty() ? BundleCheck::Unreadable : BundleCheck::NotReadableHere;
    // The read may have turned an older plain file into the current one: sign what is there now.
    const QString readFile = metadataFileOf(bundle);
    if (!readFile.isEmpty())
        writeMarker(marker, signatureOf(readFile));
    return BundleCheck::Readable;
}

// Returns true when the bundle is in the backup or there was no folder to move. On false, the
// bundle is still in its old place.
bool CaseGalleryModel::moveBundleToBackup(const QString &caseId)
{
    const QString root = rootPath();
    const QString source = bundlePath(caseId);
    if (!QFileInfo(source).isDir())
        return true;
    const QString backup = QDir(root).filePath(backupFolderName);
    makePrivateFolder(backup);
    const QString target = QDir(backup).filePath(caseId);
    // An older copy is never deleted: it moves aside under a numbered name first.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QString aside;
        // The empty name forces a first pass, which gives "<target>.1". If .1 and .2 are taken,
        // the loop ends with .3.
        for (int n = 1; aside.isEmpty() || QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = QStringLiteral("%1.%2").arg(target).arg(n);
        if (!renamePath(target, aside)) {
            qCWarning(lmxLoggingCategory).noquote()
                << "Failed to keep the older backup" << target << "as" << aside << "; the bundle stays";
            return false;
        }
    }
    if (renamePath(source, target))
        return true;
    qCWarning(lmxLoggingCategory).noquote() << "Failed to move unreadable case bundle" << source << "to" << target;
    return false;
}

// Brings the gallery file and the case folders from the application data location to the current
// root. loadGallery looks only in that root, so a load that has already run does not see what is
// moved here.
void CaseGalleryModel::migrateLegacyGallery()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (locations.isEmpty())
        return;
    const QString legacy = locations.first();
    const QString root = rootPath();

    for (const QString &name : { galleryFileName, galleryFileName + QLatin1Char('~') }) {
        const QString legacyFile = legacy + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so a gallery file already in the root stays and the old
        // one is left alone. The old file is removed only after its copy succeeded.
        if (QFileInfo::exists(legacyFile) && QFile::copy(legacyFile, root + QLatin1Char('/') + name))
            QFile::remove(legacyFile);
    }

    // The pattern takes only folders with names in braces, so other folders in the application
    // data location, the backup folder among them, are not moved as cases.
    const auto moveCaseFolders = [&root](const QString &from) {
        const QStringList folders
            = QDir(from).entryList({ QStringLiteral("{*}") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : folders)
            renamePath(from + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
    };
    moveCaseFolders(legacy);
    // Bundles the old location had set aside come back as ordinary bundles.
    const QString legacyBackup = legacy + QLatin1Char('/') + backupFolderName;
    if (QFileInfo(legacyBackup).isDir())
        moveCaseFolders(legacyBackup);
}
