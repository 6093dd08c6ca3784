/*
 * Turns a list of owed writes into lines of JSON and back, and replaces an item's earlier entry
 * when a new one is enqueued. A change starts in a public method that finds or builds an entry;
 * enqueue or removeAt then edits the list, and commit rewrites the file and calls the change
 * handler. markSent and setBaseSequence edit in place and commit themselves. load clears the list
 * and fills it from the file, so it belongs before the first change, whose commit would otherwise
 * replace the saved entries.
 */
#include "cloud/SyncOutbox.h"

#include "case/AtomicFileReplacement.h"
#include "platform/LMFileHelpers.h"
#include "platform/LMLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QLatin1String kFileName("outbox.jsonl");
// These names are stored in the file: with the delete or scene name changed, lines already on disk
// would read as puts.
const QLatin1String kStoragePutName("storage-put");
const QLatin1String kStorageDeleteName("storage-delete");
const QLatin1String kSceneWriteName("firestore-set-scene");

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A value outside the enum leaves the switch and is named a put, matching how kindFromName reads
// unknown names.
QLatin1String kindName(SyncOutbox::Kind kind)
{
    switch (kind) {
    case SyncOutbox::StorageDelete:
        return kStorageDeleteName;
    case SyncOutbox::FirestoreSetScene:
        return kSceneWriteName;
    case SyncOutbox::StoragePut:
        break;
    }
    return kStoragePutName;
}

// Anything but the two other names, the wrong letter case included, reads as a put: a put of a file
// that is in place does no harm.
SyncOutbox::Kind kindFromName(const QString &name)
{
    if (name == kSceneWriteName)
        return SyncOutbox::FirestoreSetScene;
    if (name == kStorageDeleteName)
        return SyncOutbox::StorageDelete;
    return SyncOutbox::StoragePut;
}

// A key that is missing or of the wrong type leaves the default of Entry in place, so a partial
// line still loads.
SyncOutbox::Entry entryFromObject(const QJsonObject &object)
{
    SyncOutbox::Entry entry;
    entry.id = object.value(QLatin1String("id")).toString();
    // find, remove and markSent reach an entry by its id, so one without an id gets a new one,
    // held only in memory until the next commit.
    if (entry.id.isEmpty())
        entry.id = freshId();
    entry.kind = kindFromName(object.value(QLatin1String("kind")).toString());
    entry.path = object.value(QLatin1String("path")).toString();
    const QString sceneId = object.value(QLatin1String("sceneId")).toString();
    if (!sceneId.isEmpty())
        entry.sceneId = QUuid::fromString(sceneId);
    const QString baseContentHash = object.value(QLatin1String("baseContentHash")).toString();
    if (!baseContentHash.isEmpty())
        entry.baseContentHash = QByteArray::fromHex(baseContentHash.toLatin1());
    const QJsonValue baseSequence = object.value(QLatin1String("baseSequence"));
    // toInteger returns its default for a number that is not whole: 2.5 becomes -1 and the
    // position stays unknown, while 0 is a valid position.
    if (baseSequence.isDouble() && baseSequence.toInteger(-1) >= 0)
        entry.baseSequence = baseSequence.toInteger(-1);
    const QString readContentHash = object.value(QLatin1String("readContentHash")).toString();
    if (!readContentHash.isEmpty())
        entry.readContentHash = QByteArray::fromHex(readContentHash.toLatin1());
    const QJsonValue sentAt = object.value(QLatin1String("sentAt"));
    if (sentAt.isDouble() && sentAt.toInteger(0) > 0)
        entry.sentAt = sentAt.toInteger(0);
    const QString copyOf = object.value(QLatin1String("copyOf")).toString();
    if (!copyOf.isEmpty())
        entry.copyOf = QUuid::fromString(copyOf);
    return entry;
}

// Fields that hold their default are left out, and entryFromObject restores them by leaving them
// unset: a put without a base sequence has no "baseSequence" key and reads back as -1.
QByteArray lineOf(const SyncOutbox::Entry &entry)
{
    QJsonObject object { { QLatin1String("id"), entry.id }, { QLatin1String("kind"), kindName(entry.kind) } };
    if (!entry.path.isEmpty())
        object.insert(QLatin1String("path"), entry.path);
    if (!entry.sceneId.isNull())
        object.insert(QLatin1String("sceneId"), entry.sceneId.toString(QUuid::WithBraces));
    if (!entry.baseContentHash.isEmpty())
        object.insert(QLatin1String("baseContentHash"), QString::fromLatin1(entry.baseContentHash.toHex()));
    if (!entry.readContentHash.isEmpty())
        object.insert(QLatin1String("readContentHash"), QString::fromLatin1(entry.readContentHash.toHex()));
    if (entry.kind != SyncOutbox::FirestoreSetScene && entry.baseSequence >= 0)
        object.insert(QLatin1String("baseSequence"), entry.baseSequence);
    if (entry.kind != SyncOutbox::FirestoreSetScene && entry.sentAt > 0)
        object.insert(QLatin1String("sentAt"), entry.sentAt);
    if (!entry.copyOf.isNull())
        object.insert(QLatin1String("copyOf"), entry.copyOf.toString(QUuid::WithBraces));
    // Compact JSON has no line breaks of its own and a break inside a string is escaped, so the
    // newline added here is the only one and load can read line by line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

SyncOutbox::SyncOutbox(const QString &folder)
    : m_path(QDir(folder).filePath(kFileName))
{
}

bool SyncOutbox::load()
{
    m_entries.clear();
    // Runs before the existence test, so that leftovers go even when no outbox file is there.
    removeInterruptedCommits();
    if (!QFileInfo::exists(m_path))
        return true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lmxLoggingCategory).noquote() << "Failed to open outbox:" << m_path;
        setAsideUnreadableFile();
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            qCCritical(lmxLoggingCategory).noquote() << "Skipping malformed outbox line";
            continue;
        }
        // Appended directly, because enqueue would commit for each line and replace the file while
        // it is still being read.
        m_entries.append(entryFromObject(document.object()));
    }
    return true;
}

void SyncOutbox::commit()
{
    AtomicFileReplacement file(m_path);
    if (!file.open()) {
        qCCritical(lmxLoggingCategory).noquote() << "Failed to write outbox:" << m_path;
        if (m_changed)
            m_changed();
        return;
    }
    bool written = true;
    // After one failed write the && skips the remaining ones, and the test below then skips
    // file.commit(), so a partial list does not replace the old file.
    for (const Entry &entry : std::as_const(m_entries))
        written = written && file.write(lineOf(entry));
    if (!written || !file.commit())
        qCCritical(lmxLoggingCategory).noquote() << "Failed to commit outbox:" << m_path;
    if (m_changed)
        m_changed();
}

void SyncOutbox::enqueueStoragePut(const QString &path)
{
    enqueueStoragePut(path, -1);
}

// The braces fill Entry by position, so a field added or moved there must be matched in each
// enqueue method. The fresh id and the sentAt of 0 make this an unsent transfer even when it
// replaces a sent one of the same path.
void SyncOutbox::enqueueStoragePut(const QString &path, qint64 baseSequence)
{
    enqueue({ freshId(), StoragePut, path, {}, {}, baseSequence, 0, {}, {} });
}

void SyncOutbox::enqueueStorageDelete(const QString &path)
{
    enqueueStorageDelete(path, -1);
}

void SyncOutbox::enqueueStorageDelete(const QString &path, qint64 baseSequence)
{
    enqueue({ freshId(), StorageDelete, path, {}, {}, baseSequence, 0, {}, {} });
}

void SyncOutbox::restore(const Entry &entry)
{
    enqueue(entry);
}

void SyncOutbox::markSent(const QString &id, qint64 sentAt)
{
    for (Entry &entry : m_entries) {
        if (entry.id == id) {
            entry.sentAt = sentAt;
            // Return right after the commit: its change handler may alter the list, and the loop's
            // iterators would no longer be valid.
            commit();
            return;
        }
    }
}

void SyncOutbox::setBaseSequence(const QString &id, qint64 baseSequence)
{
    for (Entry &entry : m_entries) {
        if (entry.id == id) {
            entry.baseSequence = baseSequence;
            commit();
            return;
        }
    }
}

// The pointer leads into m_entries and holds only until the list changes; copy the entry before a
// call that adds or removes one.
const SyncOutbox::Entry *SyncOutbox::find(const QString &id) const
{
    for (const Entry &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void SyncOutbox::enqueueSceneWrite(const QUuid &sceneId, const QByteArray &baseContentHash)
{
    enqueue({ freshId(), FirestoreSetScene, {}, sceneId, baseContentHash, -1, 0, {}, {} });
}

void SyncOutbox::enqueueSceneWrite(
    const QUuid &sceneId, const QByteArray &baseContentHash, const QByteArray &readContentHash)
{
    enqueue({ freshId(), FirestoreSetScene, {}, sceneId, baseContentHash, -1, 0, readContentHash, {} });
}

// Keyed by copyId, so it replaces an owed write of the copy itself and leaves one of copyOf in
// place.
void SyncOutbox::enqueueSceneCopy(const QUuid &copyId, const QUuid &copyOf)
{
    enqueue({ freshId(), FirestoreSetScene, {}, copyId, {}, -1, 0, {}, copyOf });
}

void SyncOutbox::remove(const QString &id)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            removeAt(i);
            return;
        }
    }
}

void SyncOutbox::removeStorageEntry(const QString &path)
{
    const int index = indexOfStorageEntry(path);
    if (index >= 0)
        removeAt(index);
}

void SyncOutbox::removeSceneEntry(const QUuid &sceneId)
{
    const int index = indexOfSceneEntry(sceneId);
    if (index >= 0)
        removeAt(index);
}

int SyncOutbox::indexOfSceneEntry(const QUuid &sceneId) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // The kind is tested too, since the storage entries built here carry a null sceneId and
        // would match a null id.
        if (m_entries.at(i).kind == FirestoreSetScene && m_entries.at(i).sceneId == sceneId)
            return int(i);
    }
    return -1;
}

// Removing before appending moves the item to the end: with put A, put B listed, a delete of A
// leaves put B, delete A. The replaced entry's id goes with it, so a late markSent for that id
// changes nothing. The entry is taken by value, so it stays intact even if the caller passed one
// from the list.
void SyncOutbox::enqueue(Entry entry)
{
    const qsizetype earlier
        = entry.kind == FirestoreSetScene ? indexOfSceneEntry(entry.sceneId) : indexOfStorageEntry(entry.path);
    if (earlier >= 0)
        m_entries.removeAt(earlier);
    m_entries.append(std::move(entry));
    commit();
}

void SyncOutbox::removeAt(qsizetype index)
{
    m_entries.removeAt(index);
    commit();
}

// Puts and deletes share one key, the path, so a delete replaces an owed put of the same file and
// the reverse.
int SyncOutbox::indexOfStorageEntry(const QString &path) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).kind != FirestoreSetScene && m_entries.at(i).path == path)
            return int(i);
    }
    return -1;
}

// A commit writes "outbox.jsonl.XXXXXX" (six letters or digits) and renames it over the file; a process
// killed in between leaves that file behind. No other writer uses these names.
void SyncOutbox::removeInterruptedCommits() const
{
    static const QRegularExpression temporaryName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(kFileName) + QLatin1String("\\.[A-Za-z0-9]{6}")));
    const QFileInfo outbox(m_path);
    QDir folder = outbox.absoluteDir();
    // The wildcard only narrows the listing, as each ? accepts any character:
    // "outbox.jsonl.bad.10", a file set aside by setAsideUnreadableFile, matches it. The stricter
    // pattern refuses that name for its second dot and so keeps the file.
    const QStringList candidates
        = folder.entryList({ outbox.fileName() + QLatin1String(".??????") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : candidates) {
        if (!temporaryName.match(name).hasMatch())
            continue;
        if (folder.remove(name))
            qCDebug(lmxLoggingCategory).noquote() << "Removed interrupted outbox write:" << folder.filePath(name);
        else
            qCCritical(lmxLoggingCategory).noquote()
                << "Failed to remove interrupted outbox write:" << folder.filePath(name);
    }
}

// Keeps the owed writes of a file we cannot read for a later look instead of letting the next commit
// replace it.
void SyncOutbox::setAsideUnreadableFile() const
{
    // Tries "outbox.jsonl.bad", then "outbox.jsonl.bad.1", "outbox.jsonl.bad.2" and so on until a
    // name is free, so files set aside earlier are kept.
    QString target = m_path + QLatin1String(".bad");
    for (int number = 1; QFileInfo::exists(target); ++number)
        target = m_path + QLatin1String(".bad.") + QString::number(number);
    if (renamePath(m_path, target))
        qCCritical(lmxLoggingCategory).noquote() << "Unreadable outbox kept as:" << target;
    else
        qCCritical(lmxLoggingCategory).noquote() << "Failed to set aside unreadable outbox:" << m_path;
}
