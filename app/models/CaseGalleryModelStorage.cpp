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
#include <QStandardPaths>

#include <optional>

namespace {

const QString galleryFileName = QStringLiteral("caseGallery.json");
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
    const QFileInfo file(path);
    return QStringLiteral("%1:%2:%3")
        .arg(file.fileName())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

QString markerPath(const QString &root, const QString &caseId)
{
    return QDir::cleanPath(root + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/metadata_ok"));
}

QString readMarker(const QString &path)
{
    QFile marker(path);
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(marker.readAll()).trimmed();
}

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

void CaseGalleryModel::loadGallery()
{
    QElapsedTimer timer;
    timer.start();
    const QString filePath = galleryFilePath();
    const QString tempPath = filePath + QLatin1Char('~');
    QStringList candidates;
    for (const QString &path : { filePath, tempPath }) {
        if (QFileInfo::exists(path))
            candidates.append(path);
    }
    qCDebug(lmxLoggingCategory).noquote()
        << "Looking for gallery file: " + (candidates.isEmpty() ? filePath : candidates.first());
    if (candidates.isEmpty())
        return;

    LoadCounts counts;
    beginResetModel();
    bool loaded = false;
    for (const QString &path : candidates) {
        if (const std::optional<QJsonArray> cases = readGalleryArray(path)) {
            addRowsFromArray(*cases, counts);
            loaded = true;
            break;
        }
        keepUnreadableFile(path);
    }
    // With no readable list the rows come from the bundle folders themselves; otherwise the next save
    // would write a gallery without the user's local cases.
    if (!loaded)
        addRowsFromBundleFolders(counts);
    endResetModel();

    qCDebug(lmxLoggingCategory).noquote()
        << "Validated" << counts.rows << "local case bundles (" << counts.fromMarker << "from cache,"
        << m_unreadableBundles.size() << "unreadable) in" << timer.elapsed() << "ms";
}

void CaseGalleryModel::addRowsFromArray(const QJsonArray &cases, LoadCounts &counts)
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

        const bool available = hasLocalBundle(caseId);
        m_availableLocally.insert(caseId, available);
        if (!available)
            continue;
        bool fromMarker = false;
        switch (checkLocalBundle(caseId, &fromMarker)) {
        case BundleCheck::Readable:
            counts.fromMarker += fromMarker ? 1 : 0;
            queueThumbnailIfMissing(caseId);
            break;
        case BundleCheck::NotReadableHere:
            // Opening the case reports why; nothing moves or replaces the bundle.
            qCWarning(lmxLoggingCategory).noquote()
                << "Local bundle for case" << caseId << "cannot be read by this installation; it stays as it is";
            break;
        case BundleCheck::Unreadable:
            qCWarning(lmxLoggingCategory).noquote() << "Local bundle for case" << caseId << "is unreadable";
            m_unreadableBundles.insert(caseId);
            break;
        }
        appendLoadedRow(new LMCaseMetadata(map, this), caseId);
        ++counts.rows;
    }
}

void CaseGalleryModel::addRowsFromBundleFolders(LoadCounts &counts)
{
    const QString root = rootPath();
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &caseId : folders) {
        const QUuid id = QUuid::fromString(caseId);
        if (id.isNull() || id.toString(QUuid::WithBraces) != caseId)
            continue;
        bool fromMarker = false;
        if (!validateLocalBundle(caseId, &fromMarker)) {
            // Without readable information there is nothing to show; the folder stays where it is.
            qCWarning(lmxLoggingCategory).noquote() << "Local bundle for case" << caseId << "is unreadable";
            continue;
        }
        counts.fromMarker += fromMarker ? 1 : 0;
        const QString bundle = bundlePath(caseId);
        QVariantMap map = LMLocalFileCaseDataProvider::readCaseMetaDataSync(bundle).toVariantMap();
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
        m_availableLocally.insert(caseId, true);
        queueThumbnailIfMissing(caseId);
        appendLoadedRow(new LMCaseMetadata(map, this), caseId);
        ++counts.rows;
    }
}

void CaseGalleryModel::appendLoadedRow(LMCaseMetadata *record, const QString &caseId)
{
    m_entries.append(record);
    refreshThumbnailUrl(*record, caseId);
}

void CaseGalleryModel::queueThumbnailIfMissing(const QString &caseId)
{
    const QString name = LMAbstractCaseDataProvider::photoFileName(RequiredFrontal);
    const QDir bundle(bundlePath(caseId));
    if (QFileInfo::exists(bundle.filePath(QStringLiteral("requiredImages/") + name))
        && !QFileInfo::exists(bundle.filePath(QStringLiteral("thumbnails/") + name))
        && !m_pendingThumbnails.contains(caseId))
        m_pendingThumbnails.append(caseId);
}

CaseGalleryModel::BundleCheck CaseGalleryModel::checkLocalBundle(const QString &caseId, bool *fromMarker) const
{
    if (fromMarker)
        *fromMarker = false;
    const QString root = rootPath();
    const QString bundle = bundlePath(caseId);
    if (!QFileInfo(bundle).isDir())
        return BundleCheck::Unreadable;
    const QString metadataFile = metadataFileOf(bundle);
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
    if (LMLocalFileCaseDataProvider::readCaseMetaDataSync(bundle, &notReadableHere).isEmpty())
        return notReadableHere.isEmpty() ? BundleCheck::Unreadable : BundleCheck::NotReadableHere;
    // The read may have turned an older plain file into the current one: sign what is there now.
    const QString readFile = metadataFileOf(bundle);
    if (!readFile.isEmpty())
        writeMarker(marker, signatureOf(readFile));
    return BundleCheck::Readable;
}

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

void CaseGalleryModel::migrateLegacyGallery()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (locations.isEmpty())
        return;
    const QString legacy = locations.first();
    const QString root = rootPath();

    for (const QString &name : { galleryFileName, galleryFileName + QLatin1Char('~') }) {
        const QString legacyFile = legacy + QLatin1Char('/') + name;
        if (QFileInfo::exists(legacyFile) && QFile::copy(legacyFile, root + QLatin1Char('/') + name))
            QFile::remove(legacyFile);
    }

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
