/*
 * Brings a local case folder up to date from the case's change log in Firestore: beginSync checks
 * the folder and reads the case document, queryFileChanges fetches the records above the start
 * sequence, and compressChanges folds them per path before they are applied as local deletes or
 * Storage downloads. A scene that Storage does not deliver is read from Firestore instead.
 * Asynchronous results come back through post, which drops them once their run is stale. Each
 * transfer counts into m_started and later settles, and the run ends with syncFinished or
 * syncFailed when both counts meet. Both paths must be set before beginSync.
 */
#include "cloud/CaseAssetSynchronizer.h"

#include "cloud/CaseChangeLog.h"
#include "cloud/FbBridge.h"
#include "cloud/SceneContent.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/storage/Metadata.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "platform/LMContextGuard.h"
#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMShutdownState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

using firebase::firestore::DocumentSnapshot;
using firebase::firestore::FieldValue;
using firebase::firestore::QuerySnapshot;

namespace {

// Both slash kinds are stripped, as many as there are: "cases/a//" becomes "cases/a", and a lone
// "/" becomes empty.
QString withoutTrailingSeparators(QString path)
{
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// Counts the separators first and cuts once: "//a/b" has two, so mid(2) gives "a/b". A path of
// separators alone gives an empty string.
QString withoutLeadingSeparators(QString path)
{
    qsizetype count = 0;
    while (count < path.size() && (path.at(count) == QLatin1Char('/') || path.at(count) == QLatin1Char('\\')))
        ++count;
    return path.mid(count);
}

bool isSceneFile(const QString &relativePath)
{
    return relativePath.endsWith(QLatin1String(".scene"), Qt::CaseInsensitive);
}

// A plain relative path: no empty, "." or ".." segment, no "\", NUL or control character.
bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A backslash is refused because it separates folders on Windows, where a segment check on "/"
    // alone would not see it.
    for (const QChar c : path) {
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // The split keeps empty parts, so "/a", "a//b" and "a/" each yield an empty segment and are
    // refused along with "." and "..".
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString &segment) {
        return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

// The scene id named by a scene file, only when the whole stem is one.
QString sceneIdOf(const QString &relativePath)
{
    // The folder and the last suffix fall away: "sub/{id}.scene" leaves "{id}".
    const QString stem = QFileInfo(relativePath).completeBaseName();
    const QUuid id = QUuid::fromString(stem);
    if (id.isNull())
        return {};
    // The parsed id is written out again and compared with the stem, so extra text around an id
    // does not pass. Case is ignored because QUuid writes lower case.
    const bool whole = stem.compare(id.toString(QUuid::WithBraces), Qt::CaseInsensitive) == 0
        || stem.compare(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) == 0;
    // The stem is returned in its own spelling, not the normalized one, because it names the
    // Firestore document and document names are case-sensitive.
    return whole ? stem : QString();
}

// The change documents that hold a "path", a numeric "seq" and a timestamp, in result order.
QList<CaseAssetSynchronizer::CaseChangeRecord> changeRecordsOf(const QuerySnapshot &changes)
{
    const std::vector<DocumentSnapshot> documents = changes.documents();
    QList<CaseAssetSynchronizer::CaseChangeRecord> records;
    records.reserve(qsizetype(documents.size()));
    for (const DocumentSnapshot &document : documents) {
        const auto fields = document.GetData();
        const auto path = fields.find("path");
        const auto seq = fields.find("seq");
        const auto time = fields.find("timestamp");
        // The sequence may be stored as an integer or a double; both count as numeric. A record
        // without one of the required fields is logged and left out, and the rest are still read.
        if (path == fields.end() || seq == fields.end() || !(seq->second.is_integer() || seq->second.is_double())
            || time == fields.end() || !time->second.is_timestamp()) {
            qCWarning(lmxLoggingCategory).noquote()
                << "Skipping malformed change record" << QString::fromStdString(document.id());
            continue;
        }
        CaseAssetSynchronizer::CaseChangeRecord record;
        // A path that is not a string leaves record.path empty, and safeLocalPath later refuses an
        // empty path.
        if (path->second.is_string())
            record.path = QString::fromStdString(path->second.string_value());
        const double number
            = seq->second.is_integer() ? double(seq->second.integer_value()) : seq->second.double_value();
        record.seq = qint32(qint64(number));
        record.timestamp = QDateTime::fromSecsSinceEpoch(time->second.timestamp_value().seconds(), Qt::UTC);
        const auto operation = fields.find("operation");
        // A missing operation is no reason to drop the record: it stays empty, and
        // applyChangeRecord does nothing for an operation other than "upload" or "delete".
        if (operation != fields.end() && operation->second.is_string())
            record.operation = QString::fromStdString(operation->second.string_value());
        records.append(record);
    }
    return records;
}

// Replaces the file with the bytes whole; the file's error text when that fails.
QString writeWholeFile(const QString &path, const QByteArray &bytes)
{
    // The folder comes first because QSaveFile writes its temporary file beside the target.
    makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The target changes only at commit(). If opening or writing fails, the condition stops before
    // it, the QSaveFile is discarded and the old file remains. An empty return value means success
    // to the callers.
    if (!openPrivateFile(file, QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace

// The Firestore and Storage handles are taken once here and may be null: beginSync refuses to run
// without Firestore, while a missing Storage is handled per transfer in startDownload.
CaseAssetSynchronizer::CaseAssetSynchronizer(QObject *parent, const FirebaseDeviceContext &device)
    : QObject(parent)
    , m_device(device)
{
    m_firestore = device.firestore();
    m_storage = device.storage();
}

CaseAssetSynchronizer::~CaseAssetSynchronizer() = default;

void CaseAssetSynchronizer::setLocalCasePath(const QString &path)
{
    // Trailing separators must go before the path is used, since the parent of "/g/case/" would
    // come out as "/g/case" and galleryRootPath would then name the case folder itself. The last
    // segment becomes the case id, which beginSync validates.
    m_localCasePath = withoutTrailingSeparators(path);
    m_caseId = QDir(m_localCasePath).dirName();
}

void CaseAssetSynchronizer::setRemoteBasePath(const QString &path)
{
    // Stripped at both ends so that joinPath yields object names such as "base/file" without a
    // leading or doubled slash.
    m_remoteBasePath = withoutLeadingSeparators(withoutTrailingSeparators(path));
}

QString CaseAssetSynchronizer::galleryRootPath() const
{
    // The folder that holds the case folder: "/g/{id}" gives "/g". The sync notes live below it in
    // cloud_cache, outside the case folder. Empty while no case path is set.
    return m_localCasePath.isEmpty() ? QString() : QFileInfo(m_localCasePath).absolutePath();
}

QString CaseAssetSynchronizer::lastSeqPath(const QString &rootPath, const QString &caseId)
{
    // For root "/g" and case "{id}" this is "/g/cloud_cache/{id}/sync/last_seq".
    return QDir::cleanPath(rootPath + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/last_seq"));
}

qint64 CaseAssetSynchronizer::readLastSyncedSequence(const QString &rootPath, const QString &caseId)
{
    // The marker is plain decimal text. A file that cannot be opened or does not hold a number
    // reads as -1, which differs from 0; as a start sequence a negative value makes
    // applyChangeRecord keep the non-empty files already present.
    QFile marker(lastSeqPath(rootPath, caseId));
    if (!marker.open(QIODevice::ReadOnly))
        return -1;
    bool isNumber = false;
    const qint64 sequence = QString::fromUtf8(marker.readAll()).trimmed().toLongLong(&isNumber, 10);
    return isNumber ? sequence : -1;
}

void CaseAssetSynchronizer::writeLastSyncedSequence(const QString &rootPath, const QString &caseId, qint64 sequence)
{
    // A failed write is only logged, and the caller is not told. The earlier marker then stays as
    // it was, because writeWholeFile replaces the file whole or not at all.
    const QString error = writeWholeFile(lastSeqPath(rootPath, caseId), QByteArray::number(sequence));
    if (!error.isEmpty())
        qCWarning(lmxLoggingCategory).noquote() << "Sync marker not written:" << error;
}

namespace {

QString syncedContentsPath(const QString &rootPath, const QString &caseId)
{
    return QDir::cleanPath(rootPath + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/synced_files"));
}

QString unheldRecordsPath(const QString &rootPath, const QString &caseId)
{
    return QDir::cleanPath(rootPath + QStringLiteral("/cloud_cache/") + caseId + QStringLiteral("/sync/unheld_records"));
}

} // namespace

// Reads a JSON object of path to sequence. A missing file or unreadable JSON gives an empty
// result, and entries that are not positive integers are dropped, so a returned sequence is at
// least 1.
QHash<QString, qint64> CaseAssetSynchronizer::readUnheldRecords(const QString &rootPath, const QString &caseId)
{
    QHash<QString, qint64> records;
    QFile file(unheldRecordsPath(rootPath, caseId));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const qint64 sequence = entry.value().toInteger(0);
        if (sequence > 0)
            records.insert(entry.key(), sequence);
    }
    return records;
}

// Sets the sequence noted for a path, or removes the note when the sequence is below 1. The whole
// file is read, changed and written again, so two writers at the same time could lose one
// another's entry; calls for a case must not overlap.
void CaseAssetSynchronizer::writeUnheldRecord(
    const QString &rootPath, const QString &caseId, const QString &relativePath, qint64 sequence)
{
    // galleryRootPath is empty while no case is set, and an empty root would turn the notes path
    // into "/cloud_cache/..." at the top of the file system.
    if (rootPath.isEmpty() || caseId.isEmpty() || relativePath.isEmpty())
        return;
    QHash<QString, qint64> records = readUnheldRecords(rootPath, caseId);
    // Leaves when nothing would change, which saves rewriting the file. With 0 the removal happens
    // right here, and an unknown path returns. With 7, a path already at 7 returns, while an
    // unknown path reads as 0 and goes on to be inserted.
    if (sequence < 1 ? !records.remove(relativePath) : records.value(relativePath) == sequence)
        return;
    if (sequence >= 1)
        records.insert(relativePath, sequence);
    const QString path = unheldRecordsPath(rootPath, caseId);
    // The last note takes the file with it; readUnheldRecords treats a missing file as no records.
    if (records.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QJsonObject object;
    for (auto entry = records.cbegin(); entry != records.cend(); ++entry)
        object.insert(entry.key(), entry.value());
    const QString error = writeWholeFile(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!error.isEmpty())
        qCWarning(lmxLoggingCategory).noquote() << "Records given way to not noted:" << error;
}

// Reads a JSON object of path to content digest, the hex text that contentDigestOf makes. Values
// that are not strings are skipped, and a missing or unreadable file counts as no notes.
QHash<QString, QString> CaseAssetSynchronizer::readSyncedContents(const QString &rootPath, const QString &caseId)
{
    QHash<QString, QString> contents;
    QFile file(syncedContentsPath(rootPath, caseId));
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (entry.value().isString())
            contents.insert(entry.key(), entry.value().toString());
    }
    return contents;
}

// Notes the digest a path had when it was last synced; an empty digest removes the note. As in
// writeUnheldRecord, the file is read, changed and written back whole, so calls for the same case
// must not overlap.
void CaseAssetSynchronizer::writeSyncedContent(
    const QString &rootPath, const QString &caseId, const QString &relativePath, const QString &digest)
{
    if (rootPath.isEmpty() || caseId.isEmpty() || relativePath.isEmpty())
        return;
    QHash<QString, QString> contents = readSyncedContents(rootPath, caseId);
    // An empty digest removes the entry as part of the test and returns if there was none.
    // Otherwise an equal digest returns, so repeating a sync does not rewrite the file.
    if (digest.isEmpty() ? !contents.remove(relativePath) : contents.value(relativePath) == digest)
        return;
    if (!digest.isEmpty())
        contents.insert(relativePath, digest);
    QJsonObject object;
    for (auto entry = contents.cbegin(); entry != contents.cend(); ++entry)
        object.insert(entry.key(), entry.value());
    const QString error = writeWholeFile(
        syncedContentsPath(rootPath, caseId), QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!error.isEmpty())
        qCWarning(lmxLoggingCategory).noquote() << "Synced file contents not noted:" << error;
}

// The SHA-256 of the file as lower-case hex, read through the device rather than loaded whole. An
// empty string means that the file could not be opened or read; an empty file still has a digest
// of 64 characters.
QString CaseAssetSynchronizer::contentDigestOf(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Exactly one slash ends up between the parts: "a/" and "/b" give "a/b". If either side is empty
// the other is returned alone, so an empty base adds no leading slash.
QString CaseAssetSynchronizer::joinPath(const QString &base, const QString &relative)
{
    const QString head = withoutTrailingSeparators(base);
    const QString tail = withoutLeadingSeparators(relative);
    if (head.isEmpty())
        return tail;
    if (tail.isEmpty())
        return head;
    return head + QLatin1Char('/') + tail;
}

// Reduces the log to one record per path, so that a file changed many times is transferred once.
// The records must arrive in sequence order, as queryFileChanges asks for them, because a later
// entry replaces an earlier one without comparing numbers. Upload 3, upload 5 and delete 7 of one
// path leave delete 7; delete 3 and upload 5 leave upload 5. A second delete after a delete keeps
// the first.
QList<CaseAssetSynchronizer::CaseChangeRecord> CaseAssetSynchronizer::compressChanges(
    const QList<CaseChangeRecord> &records)
{
    const QLatin1String upload("upload");
    const QLatin1String remove("delete");
    std::map<QString, CaseChangeRecord> latest;
    for (const CaseChangeRecord &record : records) {
        const auto stored = latest.find(record.path);
        if (stored == latest.end()) {
            latest.emplace(record.path, record);
            continue;
        }
        const QString &storedOperation = stored->second.operation;
        // A delete after an upload is kept: dropping both would leave an older local copy that a later
        // reconcile uploads again, undoing the delete.
        if ((storedOperation == upload && (record.operation == upload || record.operation == remove))
            || (storedOperation == remove && record.operation == upload))
            stored->second = record;
    }
    QList<CaseChangeRecord> folded;
    folded.reserve(qsizetype(latest.size()));
    for (const auto &[path, record] : latest)
        folded.append(record);
    // The map is ordered by path, so the sequence order has to be restored: "a" at 9 and "b" at 4
    // come out as "b", then "a".
    std::stable_sort(folded.begin(), folded.end(),
        [](const CaseChangeRecord &a, const CaseChangeRecord &b) { return a.seq < b.seq; });
    return folded;
}

qint64 CaseAssetSynchronizer::finishedSequence(qint64 reached)
{
    // A run started from -1 that found nothing reports 0, so a finished sync never reports a
    // negative sequence.
    return std::max<qint64>(reached, 0);
}

bool CaseAssetSynchronizer::isStale(quint64 generation) const
{
    // The generation tells runs apart: a step made in run 4 is stale once run 5 has begun, even
    // though m_running is true again. The other conditions cover a cancelled or ended run and
    // application shutdown.
    return generation != m_generation || m_cancelled || !m_running || LMShutdownState::flag();
}

// Hands a completion's outcome to the synchronizer. Staleness is tested when the step runs, not
// when it is posted, because the run can be cancelled or replaced in between. A dropped step
// neither settles nor emits anything.
template<typename Step>
void CaseAssetSynchronizer::post(
    const LMContextGuard &guard, CaseAssetSynchronizer *target, quint64 generation, Step step)
{
    guard.post(
        [target, generation, step = std::move(step)]() mutable {
            if (!target->isStale(generation))
                step();
        },
        LMContextGuard::Delivery::Queued);
}

// Starts a run and returns true once the first read is under way; the result then arrives by
// signal. False means nothing was started and no signal follows. The refusals all come before the
// run state is touched, so a refused call leaves a current run alone.
bool CaseAssetSynchronizer::beginSync(qint64 fromSequence)
{
    if (LMShutdownState::flag() || m_localCasePath.isEmpty() || m_remoteBasePath.isEmpty()
        || !QFileInfo(m_localCasePath).isDir())
        return false;
    // The folder's name becomes a document path and the base of every local write.
    const QUuid id = QUuid::fromString(m_caseId);
    // The name must be the braced lower-case form that QUuid writes. An id without braces or in
    // upper case parses, but would name a different Firestore document, so it is refused.
    if (id.isNull() || id.toString(QUuid::WithBraces) != m_caseId) {
        qCWarning(lmxLoggingCategory).noquote() << "Not a case folder, nothing synchronized:" << m_localCasePath;
        return false;
    }
    if (!m_firestore)
        return false;

    m_cancelled = false;
    // A new number makes the pending steps of any earlier run stale, which is why the counters
    // below can be reset at once.
    const quint64 generation = ++m_generation;
    m_running = true;
    m_started = 0;
    m_settled = 0;
    m_failedCount = 0;
    m_firstError.clear();
    m_written.clear();
    qCInfo(lmxLoggingCategory).noquote() << "Syncing folder " << m_localCasePath << " with remote base path "
                                         << m_remoteBasePath;
    emit syncStarted();
    m_startSequence = fromSequence;

    // The completions hand their outcome over as copies; only this thread touches the run.
    const LMContextGuard self(this);
    // Read from the server and not from the local cache, so that being offline shows up as an
    // error instead of an old answer.
    FbBridge::onCompletion(
        m_firestore->Collection("lmx_cases").Document(m_caseId.toStdString()).Get(firebase::firestore::Source::kServer),
        [this, self, generation](const firebase::Future<DocumentSnapshot> &read) {
            const int code = read.error();
            const QString message = QString::fromUtf8(read.error_message());
            // result() is looked at only after the error code is 0, and the outcome is reduced to
            // plain values here because the future's result should not be used from the posted
            // step.
            const bool exists = code == 0 && read.result() && read.result()->exists();
            post(self, this, generation,
                [this, generation, code, message, exists] { onCaseDocument(generation, code, message, exists); });
        });
    return true;
}

void CaseAssetSynchronizer::onCaseDocument(quint64 generation, int errorCode, const QString &message, bool exists)
{
    if (errorCode != 0) {
        qCWarning(lmxLoggingCategory).noquote() << "Error fetching case document" << m_caseId << ":" << message;
        // Cleared before the signals go out: a receiver may call beginSync from its handler, and
        // clearing the flag afterwards would stop that new run.
        m_running = false;
        // A case that is missing in the cloud or not readable by this user is treated as local
        // only, so the run finishes at its start sequence. Other errors, such as a lost
        // connection, fail the run.
        if (errorCode == firebase::firestore::kErrorNotFound
            || errorCode == firebase::firestore::kErrorPermissionDenied) {
            qCInfo(lmxLoggingCategory).noquote()
                << "No Firestore case document for" << m_caseId << "- using local files";
            emit syncFinished(m_caseId, finishedSequence(m_startSequence));
        } else {
            emit syncFailed(QStringLiteral("Failed to fetch case document: %1").arg(message));
        }
        return;
    }
    if (!exists) {
        qCInfo(lmxLoggingCategory).noquote()
            << "Case document does not exist in Firestore:" << m_caseId << "- using local files";
        m_running = false;
        emit syncFinished(m_caseId, finishedSequence(m_startSequence));
        return;
    }
    queryFileChanges(generation);
}

void CaseAssetSynchronizer::queryFileChanges(quint64 generation)
{
    // Strictly greater, so the record at the start sequence is not fetched again: a start of 12
    // asks for 13 and up. The ordering is what compressChanges relies on.
    const auto query = m_firestore->Collection("lmx_cases")
                           .Document(m_caseId.toStdString())
                           .Collection("changes")
                           .OrderBy("seq")
                           .WhereGreaterThan("seq", FieldValue::Integer(m_startSequence))
                           .Get(firebase::firestore::Source::kServer);
    const LMContextGuard self(this);
    FbBridge::onCompletion(query, [this, self, generation](const firebase::Future<QuerySnapshot> &changes) {
        if (changes.error() != 0 || !changes.result()) {
            const QString message = QString::fromUtf8(changes.error_message());
            post(self, this, generation, [this, message] {
                qCWarning(lmxLoggingCategory).noquote() << "Error fetching case file changes: " << message;
                m_running = false;
                emit syncFailed(QStringLiteral("Failed to fetch case file changes: %1").arg(message));
            });
            return;
        }
        // The documents are turned into plain records inside the completion, while the query
        // result is still held; only the list crosses to the posted step.
        const QList<CaseChangeRecord> records = changeRecordsOf(*changes.result());
        post(self, this, generation, [this, records] { processFileChanges(records); });
    });
}

void CaseAssetSynchronizer::processFileChanges(const QList<CaseChangeRecord> &records)
{
    qCDebug(lmxLoggingCategory) << "Received file changes with" << records.size() << "documents";
    // Starts from the run's own start, so an empty log reports that sequence back, or 0 for a
    // negative start.
    m_highestSequence = qint32(finishedSequence(m_startSequence));
    for (const CaseChangeRecord &record : records) {
        qCDebug(lmxLoggingCategory).noquote()
            << "Syncing file:" << joinPath(m_localCasePath, record.path)
            << "with remote path:" << joinPath(m_remoteBasePath, record.path) << "Operation: " << record.operation
            << " Sequence: " << record.seq << " Timestamp: " << record.timestamp.toString(Qt::ISODate);
        // Taken over the unfolded records, including those that are later skipped, so the reported
        // sequence covers everything that was read. From a start of 3, records 5 and 9 give 9.
        m_highestSequence = std::max(m_highestSequence, record.seq);
    }
    const QList<CaseChangeRecord> folded = compressChanges(records);
    qCDebug(lmxLoggingCategory) << "Compressed" << records.size() << "changes to" << folded.size() << "changes";
    // One snapshot of the outbox serves the whole loop. onDownloaded loads it again, because an
    // edit can be saved while a download is running.
    m_owed = owedPaths();
    const quint64 generation = m_generation;
    for (const CaseChangeRecord &record : folded) {
        if (isStale(generation))
            return;
        qCDebug(lmxLoggingCategory).noquote()
            << "Apply change: "
            << "Path: " << record.path << ", Operation: " << record.operation << ", Seq: " << record.seq
            << ", Timestamp: " << record.timestamp.toString(Qt::ISODate);
        applyChangeRecord(record);
    }
    // Deletes and skipped records do not count as transfers, so a run made only of those has
    // nothing to wait for and ends here. Otherwise the first progress is reported and the settling
    // transfers end the run.
    if (m_started == 0) {
        m_running = false;
        emit syncFinished(m_caseId, m_highestSequence);
    } else {
        checkSyncCompletion();
    }
}

// Maps a record's path into the case folder, or returns an empty string when it must not be
// written. The text is checked first, then the real folders on disk, since the paths come from the
// cloud log.
QString CaseAssetSynchronizer::safeLocalPath(const QString &relativePath) const
{
    if (!isPlainRelativePath(relativePath))
        return {};
    const QString localPath = joinPath(m_localCasePath, relativePath);
    // Through a symbolic link an innocent path may still lead out: the deepest existing folder on the
    // way must resolve inside the case folder.
    const QString caseFolder = QFileInfo(m_localCasePath).canonicalFilePath();
    // The target's folders may not exist yet and a missing folder has no canonical path, so the
    // search climbs to the nearest one that does.
    QFileInfo existing(QFileInfo(localPath).absolutePath());
    while (!existing.exists())
        existing = QFileInfo(existing.absolutePath());
    const QString resolved = existing.canonicalFilePath();
    // The slash added to the prefix matters: without it "/g/case2" would pass as lying inside
    // "/g/case". An empty caseFolder means that the case folder itself no longer resolves.
    if (caseFolder.isEmpty() || (resolved != caseFolder && !resolved.startsWith(caseFolder + QLatin1Char('/'))))
        return {};
    // The file itself must not be a link either.
    if (QFileInfo(localPath).isSymLink())
        return {};
    return localPath;
}

// The relative paths with a local change still waiting in the outbox, loaded afresh on each call.
// Scene entries carry an id instead of a path and are turned into "{id}.scene", the form that
// change records are compared against.
QSet<QString> CaseAssetSynchronizer::owedPaths() const
{
    SyncOutbox outbox(m_localCasePath);
    outbox.load();
    QSet<QString> paths;
    for (const SyncOutbox::Entry &entry : outbox.entries()) {
        if (entry.kind == SyncOutbox::FirestoreSetScene)
            paths.insert(entry.sceneId.toString(QUuid::WithBraces) + QStringLiteral(".scene"));
        else
            paths.insert(entry.path);
    }
    return paths;
}

// Carries out one folded record: a delete at once, an upload as a download that settles later. The
// returns before startDownload leave m_started alone, so a skipped record cannot hold up the end
// of the run.
void CaseAssetSynchronizer::applyChangeRecord(const CaseChangeRecord &record)
{
    const QString relativePath = withoutLeadingSeparators(record.path);
    const bool isUpload = record.operation == QLatin1String("upload");
    if (!isUpload && record.operation != QLatin1String("delete"))
        return;
    const QString localPath = safeLocalPath(relativePath);
    if (localPath.isEmpty()) {
        qCWarning(lmxLoggingCategory).noquote() << "Skipping change record outside the case folder:" << record.path;
        return;
    }
    // The local edit that the outbox still has to send is newer than anything the log holds for it.
    if (m_owed.contains(relativePath)) {
        qCDebug(lmxLoggingCategory).noquote() << "Keeping the local file the outbox still sends:" << relativePath;
        return;
    }
    if (!isUpload) {
        if (!QFileInfo::exists(localPath))
            return;
        if (QFile::remove(localPath)) {
            qCDebug(lmxLoggingCategory).noquote() << "Deleted local file:" << localPath;
            // An empty digest in m_written marks a path this run removed. The synced digest and
            // the unheld record are dropped with the file, so they do not describe one that is
            // gone.
            m_written.insert(relativePath, QString());
            writeSyncedContent(galleryRootPath(), m_caseId, relativePath, QString());
            writeUnheldRecord(galleryRootPath(), m_caseId, relativePath, 0);
        }
        else
            qCWarning(lmxLoggingCategory).noquote() << "Failed to delete local file:" << localPath;
        return;
    }
    const QFileInfo local(localPath);
    // With a negative start the whole log is replayed over a folder that may already be filled, so
    // existing files stay; an empty one is fetched again. From a start of 0 or more, the record is
    // newer than the last sync and the download replaces the file.
    if (m_startSequence < 0 && local.exists() && local.size() > 0) {
        qCDebug(lmxLoggingCategory).noquote() << (isSceneFile(relativePath) ? "Skip scene hydrate, local file exists:"
                                                                            : "Skip download, local file exists:")
                                              << localPath;
        return;
    }
    startDownload(relativePath, localPath, joinPath(m_remoteBasePath, relativePath), record.timestamp);
}

void CaseAssetSynchronizer::startDownload(
    const QString &relativePath, const QString &localPath, const QString &remotePath, const QDateTime &recorded)
{
    makePrivateFolder(QFileInfo(localPath).absolutePath());
    const QString partial = localPath + QStringLiteral(".temp");
    // A cancelled run does not reach onDownloaded, so its partial file may still be lying here.
    QFile::remove(partial);
    // Counted before the request goes out, so that its settle() cannot come ahead of its start.
    ++m_started;
    const quint64 generation = m_generation;
    const LMContextGuard self(this);
    if (!m_storage) {
        // Posted rather than called: a direct call would settle inside the loop of
        // processFileChanges, where one started and one settled would end the run with records
        // left. The code -1 is not "object not found", so no tombstone is written, and a scene
        // still tries Firestore.
        post(self, this, generation, [this, relativePath, localPath, remotePath, recorded] {
            onDownloaded(relativePath, localPath, remotePath, recorded, { -1, QStringLiteral("no file store"), 0 });
        });
        return;
    }
    firebase::storage::StorageReference reference = m_storage->GetReference(remotePath.toStdString());
    FbBridge::onCompletion(reference.GetFile(partial.toUtf8().constData()),
        [this, self, generation, relativePath, localPath, remotePath, recorded](
            const firebase::Future<size_t> &download) {
            DownloadOutcome outcome;
            outcome.errorCode = download.error();
            outcome.errorMessage = QString::fromUtf8(download.error_message());
            if (outcome.errorCode == 0 && download.result())
                outcome.size = qint64(*download.result());
            post(self, this, generation, [this, relativePath, localPath, remotePath, recorded, outcome] {
                onDownloaded(relativePath, localPath, remotePath, recorded, outcome);
            });
        });
}

// Ends one download: the file is put in place, a scene falls back to Firestore, a missing object
// is tombstoned, or a failure is recorded. Each way through calls settle() exactly once; a path
// without it would leave the run open for good.
void CaseAssetSynchronizer::onDownloaded(const QString &relativePath, const QString &localPath,
    const QString &remotePath, const QDateTime &recorded, const DownloadOutcome &outcome)
{
    const QString partial = localPath + QStringLiteral(".temp");
    // Saved here while it downloaded: the local edit stays, whatever the cloud answered.
    if (owedPaths().contains(relativePath)) {
        QFile::remove(partial);
        qCDebug(lmxLoggingCategory).noquote() << "Keeping the local file the outbox still sends:" << relativePath;
        settle();
        return;
    }
    if (outcome.errorCode == 0) {
        // Dated by its record, for a reader's eye; what it holds tells the provider's repair whether it
        // changes here later.
        if (recorded.isValid()) {
            QFile stamped(partial);
            // Setting a file time needs an open file, and ReadWrite opens it without truncating,
            // which WriteOnly would do. The file is closed at the end of this block, before it is
            // hashed and renamed.
            if (stamped.open(QIODevice::ReadWrite))
                stamped.setFileTime(recorded, QFileDevice::FileModificationTime);
        }
        // Hashed before the rename, so the digest describes the bytes that were downloaded and not
        // a local edit made to the file just afterwards.
        const QString digest = contentDigestOf(partial);
        // Replaced in one step: a reader sees the old file or the new one, never a part.
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(localPath).constData()) != 0) {
            QFile::remove(partial);
            recordFailure(QStringLiteral("%1: %2").arg(relativePath, QStringLiteral("the file could not be replaced")));
        } else {
            m_written.insert(relativePath, digest);
            writeSyncedContent(galleryRootPath(), m_caseId, relativePath, digest);
            writeUnheldRecord(galleryRootPath(), m_caseId, relativePath, 0);
            qCDebug(lmxLoggingCategory).noquote()
                << (isSceneFile(relativePath) ? "Scene downloaded from Storage:" : "Download succeeded:") << remotePath
                << "->" << localPath << ", size:" << outcome.size;
        }
        settle();
        return;
    }
    QFile::remove(partial);
    if (isSceneFile(relativePath)) {
        qCDebug(lmxLoggingCategory).noquote()
            << "Scene not in Storage (" << outcome.errorMessage << "), hydrating from Firestore:" << relativePath;
        // Any Storage error leads here for a scene, not only a missing object. The hydration adds
        // to m_started before the settle() below runs: with one transfer, started goes to 2 and
        // settled to 1, so the run stays open until the scene is read.
        hydrateSceneFromFirestore(relativePath, localPath);
    } else if (outcome.errorCode == firebase::storage::kErrorObjectNotFound) {
        qCInfo(lmxLoggingCategory).noquote() << "Remote file missing, tombstoning:" << remotePath;
        // Only the definite answer "not found" removes the local copy. The path enters m_written
        // only if a file was really removed, while the synced digest is dropped either way.
        if (QFile::remove(localPath))
            m_written.insert(relativePath, QString());
        writeSyncedContent(galleryRootPath(), m_caseId, relativePath, QString());
        tombstoneMissingFile(relativePath);
    } else {
        // The old copy stays: a failed download must not cost the file the case had.
        qCWarning(lmxLoggingCategory).noquote()
            << "Error downloading file:" << remotePath << "->" << localPath << "Error message:" << outcome.errorMessage
            << "Error code:" << outcome.errorCode;
        recordFailure(QStringLiteral("%1: %2").arg(relativePath, outcome.errorMessage));
    }
    settle();
}

// Reads a scene's stored bytes from its Firestore document and writes them as the local file. It
// is a transfer of its own, with its own start and settle; a name that is not a scene id returns
// before either.
void CaseAssetSynchronizer::hydrateSceneFromFirestore(const QString &relativePath, const QString &localPath)
{
    const QString sceneId = sceneIdOf(relativePath);
    if (sceneId.isEmpty()) {
        qCWarning(lmxLoggingCategory).noquote() << "Not a scene id, nothing hydrated:" << relativePath;
        return;
    }
    ++m_started;
    const quint64 generation = m_generation;
    const LMContextGuard self(this);
    const firebase::firestore::DocumentReference document = m_firestore->Collection("lmx_cases")
                                                                .Document(m_caseId.toStdString())
                                                                .Collection("scenes")
                                                                .Document(sceneId.toStdString());
    SceneContent::read(document, m_storage, m_remoteBasePath,
        [this, self, generation, sceneId, relativePath, localPath](const FbResult<SceneContent::Stored> &scene) {
            // Everything the posted step needs is copied out of the result here. The bytes stay
            // empty on an error, and value is read only when ok is true.
            const int code = scene.ok ? 0 : scene.errorCode;
            const QString message = scene.errorMessage;
            const bool exists = scene.ok && scene.value.exists;
            const bool hasBlob = scene.ok && !scene.value.bytes.isEmpty();
            const QByteArray bytes = scene.ok ? scene.value.bytes : QByteArray();
            // The file is written on this object's thread, and only while the run is current.
            post(self, this, generation,
                [this, sceneId, relativePath, localPath, code, message, exists, hasBlob, bytes] {
                    // The order of the cases matters. A missing document or an empty blob is
                    // logged but not counted as a failure, so the run can still finish. The outbox
                    // is asked right before the write, because the scene may have been edited
                    // while it was being read.
                    if (code != 0) {
                        qCWarning(lmxLoggingCategory).noquote()
                            << "Error fetching scene" << sceneId << "from Firestore:" << message;
                        recordFailure(QStringLiteral("scene %1: %2").arg(sceneId, message));
                    } else if (!exists) {
                        qCInfo(lmxLoggingCategory).noquote() << "Scene document missing in Firestore:" << sceneId;
                    } else if (!hasBlob) {
                        qCInfo(lmxLoggingCategory).noquote() << "Scene document has no scene_data blob:" << sceneId;
                    } else if (owedPaths().contains(relativePath)) {
                        qCDebug(lmxLoggingCategory).noquote()
                            << "Keeping the local scene file the outbox still sends:" << localPath;
                    } else if (const QString error = writeWholeFile(localPath, bytes); !error.isEmpty()) {
                        qCWarning(lmxLoggingCategory).noquote() << "Failed to write scene file:" << localPath << error;
                        recordFailure(QStringLiteral("scene %1: %2").arg(sceneId, error));
                    } else {
                        // Hashed from the bytes in hand, in the same hex form as contentDigestOf,
                        // so the two can be compared.
                        m_written.insert(relativePath,
                            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
                        qCDebug(lmxLoggingCategory).noquote() << "Hydrated scene from Firestore:" << sceneId << "->"
                                                              << localPath << "size:" << bytes.size();
                    }
                    settle();
                });
        });
}

// Adds a "delete" record to the case's change log for a file whose object is gone, so that later
// syncs read a delete for it. The run does not wait for this and a failure is only logged. The
// completion captures the path but not this object, so it does not depend on the synchronizer's
// lifetime.
void CaseAssetSynchronizer::tombstoneMissingFile(const QString &relativePath)
{
    if (!m_firestore || m_caseId.isEmpty() || relativePath.isEmpty())
        return;
    FbBridge::onCompletion(CaseChangeLog::record(*m_firestore, m_caseId, QStringLiteral("delete"), relativePath,
                               QString(), QString(), m_device.nowMs()),
        [relativePath](const firebase::Future<qint64> &tombstone) {
            if (tombstone.error() != 0)
                qCWarning(lmxLoggingCategory).noquote() << "Failed to tombstone missing file" << relativePath << ":"
                                                        << QString::fromUtf8(tombstone.error_message());
            else
                qCInfo(lmxLoggingCategory).noquote()
                    << "Tombstoned missing storage object in case manifest:" << relativePath;
        });
}

// Counts a failed transfer and keeps the first message for the final signal. It does not settle;
// the caller still has to, or the run would not end.
void CaseAssetSynchronizer::recordFailure(const QString &message)
{
    ++m_failedCount;
    if (m_firstError.isEmpty())
        m_firstError = message;
}

void CaseAssetSynchronizer::settle()
{
    ++m_settled;
    checkSyncCompletion();
}

// Reports progress and ends the run once every started transfer has settled. Settled 2 of 3 only
// reports; 3 of 3 also finishes.
void CaseAssetSynchronizer::checkSyncCompletion()
{
    // Remembered before the signal, since a receiver that starts a new run changes m_generation,
    // and the counters would then belong to that run.
    const quint64 generation = m_generation;
    if (isStale(generation))
        return;
    emit syncProgress(m_settled, m_started);
    // The progress receiver may have cancelled or replaced the run.
    if (isStale(generation) || m_settled < m_started)
        return;
    m_running = false;
    // A single failure turns the outcome into syncFailed, which carries no sequence, although the
    // files that did arrive stay in place.
    if (m_failedCount == 0) {
        emit syncFinished(m_caseId, m_highestSequence);
        return;
    }
    qCWarning(lmxLoggingCategory).noquote()
        << "Case sync completed with" << m_failedCount << "failed transfer(s); first error:" << m_firstError;
    emit syncFailed(QStringLiteral("%1 file(s) could not be downloaded (%2)").arg(m_failedCount).arg(m_firstError));
}

// Emits no signal and does not stop transfers under way; their results are dropped as stale when
// they arrive. The flag stays set until the next beginSync clears it.
void CaseAssetSynchronizer::cancelSync()
{
    m_cancelled = true;
    ++m_generation;
    m_running = false;
}

// A single upload outside any run: it touches no counters and emits no signals, and its outcome is
// only logged. The completion captures the remote path alone, so it may arrive after this object
// is gone.
void CaseAssetSynchronizer::uploadFileHelper(const QString &localPath, const QString &remotePath)
{
    qCInfo(lmxLoggingCategory).noquote() << QStringLiteral("Upload %1 to %2").arg(localPath, remotePath);
    if (!m_storage)
        return;
    FbBridge::onCompletion(m_storage->GetReference(remotePath.toStdString())
                               .PutFile(localPath.toUtf8().constData(), firebase::storage::Metadata()),
        [remotePath](const firebase::Future<firebase::storage::Metadata> &upload) {
            if (upload.error() != 0)
                qCWarning(lmxLoggingCategory).noquote()
                    << "Error uploading file: " << QString::fromUtf8(upload.error_message())
                    << "Error code: " << upload.error();
            else
                qCInfo(lmxLoggingCategory).noquote() << "Upload succeded of " << remotePath;
        });
}

// Fetches one object straight into localPath, without the ".temp" step of startDownload. Like
// uploadFileHelper it belongs to no run, so the caller learns the outcome only from the log.
void CaseAssetSynchronizer::downloadFileHelper(const QString &localPath, const QString &remotePath)
{
    qCInfo(lmxLoggingCategory).noquote() << QStringLiteral("Download %1 to %2").arg(remotePath, localPath);
    if (!m_storage)
        return;
    FbBridge::onCompletion(m_storage->GetReference(remotePath.toStdString()).GetFile(localPath.toUtf8().constData()),
        [](const firebase::Future<size_t> &download) {
            if (download.error() != 0)
                qCWarning(lmxLoggingCategory).noquote()
                    << "Error downloading file: " << QString::fromUtf8(download.error_message())
                    << "Error code: " << download.error();
            else
                qCInfo(lmxLoggingCategory).noquote() << "Download succeeded, size: " << *download.result();
        });
}
