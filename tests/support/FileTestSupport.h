#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Whole-file reads and writes for tests that set up or check files on disk.
namespace testfiles {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's content with the bytes; false when not all of them were written.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes the file, with every folder it lies in, holding the bytes; false when any of it failed.
inline bool makeFileWithFolders(const QString &path, const QByteArray &bytes = {})
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}

// The permission bits of the entry itself (a link is not followed); -1 when there is none.
inline int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Every folder below root (itself included) that is not 0700 and every file that gives the group or others
// anything, as "path (mode)" in octal, relative to root; links are left out.
inline QStringList entriesWiderThanOwner(const QString &root)
{
    QStringList wide;
    const auto check = [&](const QString &path) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISLNK(status.st_mode))
            return;
        const int mode = int(status.st_mode & 07777);
        if (S_ISDIR(status.st_mode) ? mode != 0700 : (mode & 077) != 0)
            wide.append(QStringLiteral("%1 (%2)").arg(path.mid(root.size()), QString::number(mode, 8)));
    };
    check(root);
    QDirIterator entries(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext())
        check(entries.next());
    return wide;
}

// Sets the process's umask while it lives.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

} // namespace testfiles
