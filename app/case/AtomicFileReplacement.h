#pragma once

#include <QSaveFile>
#include <QString>

class QByteArray;
class QIODevice;

// Replaces one file as a whole. The new content goes into a uniquely named temporary file beside the
// target (two writers of one file never share it); commit flushes it to disk, renames it over the
// target and syncs the folder, so the target is the old file or the new one at any moment, a crash
// included. Until commit succeeds the old file stays as it was; an uncommitted replacement is discarded.
// A target that is a symbolic link is refused, at open and again at commit: nothing is ever written
// through a link. The new file is its owner's alone (0600), as everything of a case is.
class AtomicFileReplacement
{
public:
    explicit AtomicFileReplacement(const QString &path);

    AtomicFileReplacement(const AtomicFileReplacement &) = delete;
    AtomicFileReplacement &operator=(const AtomicFileReplacement &) = delete;

    QString path() const { return m_path; }
    bool open();
    // For writers that stream (images); their failures show at commit.
    QIODevice *device() { return &m_file; }
    // False unless every byte was accepted.
    bool write(const QByteArray &data);
    // Makes the new content durable and puts it in place; false on any failure, the old file then stays.
    bool commit();
    // Why the last step failed.
    QString errorString() const { return m_error; }

    // Flushes the folder's entries (a rename, a removal) to disk. Folders on file systems that cannot
    // sync a folder count as synced.
    static bool syncFolder(const QString &folderPath, QString *error = nullptr);

private:
    QString m_path;
    QSaveFile m_file;
    QString m_error;
};
