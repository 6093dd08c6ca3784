#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

// The cloud writes one cloud case still owes the back-end, oldest first, mirrored whole into
// "outbox.jsonl" of the case's local folder after every change so that unconfirmed writes survive a quit
// or a crash. One JSON object per line, keys sorted: "baseContentHash", "baseSequence", "copyOf", "id",
// "kind", "path", "readContentHash", "sceneId", "sentAt". Readers ignore keys they do not know, so older versions read the file too.
// Not thread-safe: every call comes from the owning provider's thread. File failures are logged, never
// reported to the caller.
class SyncOutbox
{
public:
    enum Kind : int {
        StoragePut = 0, // upload the file at path
        StorageDelete = 1, // delete the file at path from the file store
        FirestoreSetScene = 2, // write the scene sceneId to its scene document
    };

    struct Entry
    {
        QString id; // unbraced QUuid, fixed while the entry is listed
        Kind kind = StoragePut;
        QString path; // storage kinds: relative to the case folder
        QUuid sceneId; // scene kind only
        QByteArray baseContentHash; // scene kind: raw SHA-256 of the cloud's content the write was based on
        // Storage kinds: the case's change log position the local file was based on (every record up to
        // it was reflected in the case folder when the file was written or removed); -1 when unknown.
        qint64 baseSequence = -1;
        // Storage kinds: when (milliseconds since the epoch, this device's clock) the transfer ended and
        // its change record was started; 0 while it has not. A record with a later time settles it.
        qint64 sentAt = 0;
        // Scene kind: an editor's save, the raw SHA-256 of the content the editor read. Only that version
        // (and the base) may be overwritten: another save of this device the editor never read is another
        // version too. Empty for other writes.
        QByteArray readContentHash;
        // Scene kind: a new variation that keeps a version of the scene copyOf which a later save of that
        // scene did not build on; it is listed beside that scene when it is sent. Null for other writes.
        QUuid copyOf;
    };

    // Touches no file.
    explicit SyncOutbox(const QString &folder);

    // Replaces the list with the file's entries. True when there is no file or it was read; false when it
    // exists but cannot be opened: it is then renamed "outbox.jsonl.bad" (numbered when that is taken) so
    // that no commit overwrites it. Removes temporary files an interrupted commit left behind.
    bool load();
    // Rewrites the file from the list; the old file stays until the new one is complete.
    void commit();

    // Each replaces the earlier entry of the same item (the path, or the scene) by a new last one. The
    // forms without a base sequence leave it unknown.
    void enqueueStoragePut(const QString &path);
    void enqueueStoragePut(const QString &path, qint64 baseSequence);
    void enqueueStorageDelete(const QString &path);
    void enqueueStorageDelete(const QString &path, qint64 baseSequence);
    void enqueueSceneWrite(const QUuid &sceneId, const QByteArray &baseContentHash);
    void enqueueSceneWrite(const QUuid &sceneId, const QByteArray &baseContentHash, const QByteArray &readContentHash);
    void enqueueSceneCopy(const QUuid &copyId, const QUuid &copyOf);
    // Puts a removed entry back as it was, at the end of the list (it replaces a newer one of its item).
    void restore(const Entry &entry);

    // Each changes the entry of that id and commits; nothing, and no rewrite, without one.
    void markSent(const QString &id, qint64 sentAt);
    void setBaseSequence(const QString &id, qint64 baseSequence);

    // Each drops the first matching entry and commits; nothing, and no rewrite, without a match.
    void remove(const QString &id);
    void removeStorageEntry(const QString &path);
    void removeSceneEntry(const QUuid &sceneId);

    // Called after every commit: the list has changed (its file may not have been written).
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    int indexOfSceneEntry(const QUuid &sceneId) const;
    // The storage entry (put or delete) of the path; -1 when there is none.
    int indexOfStorageEntry(const QString &path) const;
    // The entry of that id; null when there is none.
    const Entry *find(const QString &id) const;
    const QList<Entry> &entries() const { return m_entries; }

private:
    void enqueue(Entry entry);
    void removeAt(qsizetype index);
    void removeInterruptedCommits() const;
    void setAsideUnreadableFile() const;

    const QString m_path;
    QList<Entry> m_entries;
    std::function<void()> m_changed;
};
