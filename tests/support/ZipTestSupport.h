#pragma once

// Makes zip archives in tests, hostile ones included (names that leave the folder, symbolic links).
// Header only: the suites that use it link QuaZip themselves.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>

#include <utility>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace ZipTest {

struct Entry
{
    QString name; // a name ending in "/" is a folder
    QByteArray content = {};
    // Unix file mode with its type bits (0120777 a symbolic link, whose content is its target); 0 for
    // the ordinary modes of a file or folder.
    quint32 unixMode = 0;
};

// True when the archive was written whole.
inline bool write(const QString &path, const QList<Entry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        const bool folder = entry.name.endsWith(QLatin1Char('/'));
        const quint32 mode = entry.unixMode ? entry.unixMode : (folder ? 040755u : 0100644u);
        info.externalAttr = mode << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        if (!entry.content.isEmpty() && file.write(entry.content) != entry.content.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// The archive with each placeholder's bytes in the stored names replaced by bytes of the same length, so
// that a test can store names no QString gives (bytes that are not UTF-8, say).
inline bool writeWithRawNames(
    const QString &path, const QList<Entry> &entries, const QList<std::pair<QByteArray, QByteArray>> &replacements)
{
    if (!write(path, entries))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    for (const auto &[placeholder, raw] : replacements) {
        if (placeholder.size() != raw.size() || !bytes.contains(placeholder))
            return false;
        bytes.replace(placeholder, raw);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The archive of a folder's files and sub-folders, their names relative to it (with prefix before
// them), e.g. a case folder written as "{id}/...".
inline bool writeFolder(const QString &path, const QString &folder, const QString &prefix)
{
    QList<Entry> entries { { prefix + QLatin1Char('/') } };
    QDirIterator it(
        folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = prefix + QLatin1Char('/') + QDir(folder).relativeFilePath(file);
        if (it.fileInfo().isDir()) {
            entries.append({ name + QLatin1Char('/') });
        } else {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly))
                return false;
            entries.append({ name, source.readAll() });
        }
    }
    return write(path, entries);
}

// Every file and folder below root, relative to it, sorted: what a test compares before and after.
inline QStringList listing(const QString &root)
{
    QStringList names;
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

} // namespace ZipTest
