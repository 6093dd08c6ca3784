#include "platform/LMPrivateFiles.h"

#include "platform/LMLogging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr mode_t ownerOnlyFolderMode = S_IRWXU;
constexpr mode_t ownerOnlyFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t groupAndOtherBits = S_IRWXG | S_IRWXO;

bool statWithoutFollowing(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

// Narrows one entry; links and anything but folders and plain files stay as they are.
bool narrowEntry(const QString &path)
{
    struct stat status;
    if (!statWithoutFollowing(path, &status))
        return errno == ENOENT; // removed meanwhile: nothing is left to narrow
    mode_t wanted = status.st_mode & 07777;
    if (S_ISDIR(status.st_mode))
        wanted = ownerOnlyFolderMode;
    else if (S_ISREG(status.st_mode))
        wanted &= ~(groupAndOtherBits | S_ISUID | S_ISGID | S_ISVTX);
    else
        return true;
    if (wanted == (status.st_mode & 07777))
        return true;
    if (::chmod(QFile::encodeName(path).constData(), wanted) == 0 || errno == ENOENT)
        return true;
    qCWarning(lmxLoggingCategory).noquote()
        << "Cannot make this private to its owner:" << path << qt_error_string(errno);
    return false;
}

} // namespace

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    // The nearest folder that exists, and the names to make below it.
    QStringList missing;
    QString existing = folder;
    struct stat status;
    while (!statWithoutFollowing(existing, &status)) {
        if (errno != ENOENT)
            return false;
        const QFileInfo info(existing);
        missing.prepend(info.fileName());
        const QString parent = info.path();
        if (parent == existing)
            return false;
        existing = parent;
    }
    QString current = existing;
    for (const QString &name : std::as_const(missing)) {
        current = QDir(current).filePath(name);
        // The mode is whole already: a umask only takes bits away, and 0700 has none for it to take.
        if (::mkdir(QFile::encodeName(current).constData(), ownerOnlyFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    if (!statWithoutFollowing(folder, &status))
        return false;
    if (S_ISLNK(status.st_mode))
        return QFileInfo(folder).isDir();
    if (!S_ISDIR(status.st_mode))
        return false;
    narrowEntry(folder); // a folder that stays wider (not the user's own) is still a folder to use
    return true;
}

bool openPrivateFile(QFileDevice &file, QIODevice::OpenMode mode)
{
    bool opened = false;
    auto *plainFile = qobject_cast<QFile *>(&file);
    if (plainFile && !qobject_cast<QTemporaryFile *>(&file))
        opened = plainFile->open(mode, ownerOnlyFilePermissions);
    else
        opened = file.open(mode);
    if (!opened || !file.isWritable())
        return opened;
    // An existing file keeps its mode through open: it is narrowed before anything is written into it.
    if (::fchmod(file.handle(), ownerOnlyFileMode) != 0)
        qCWarning(lmxLoggingCategory).noquote()
            << "Cannot make this file private to its owner:" << file.fileName() << qt_error_string(errno);
    return true;
}

bool narrowToOwner(const QString &root)
{
    struct stat status;
    if (root.isEmpty() || !statWithoutFollowing(root, &status))
        return true; // nothing there yet
    if (S_ISLNK(status.st_mode))
        return true;
    bool narrowed = narrowEntry(root);
    if (!S_ISDIR(status.st_mode))
        return narrowed;
    // The iterator does not enter links to folders.
    QDirIterator entries(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext())
        narrowed = narrowEntry(entries.next()) && narrowed;
    return narrowed;
}

void narrowApplicationFoldersToOwner()
{
    QStringList roots;
    for (const QStandardPaths::StandardLocation location :
        { QStandardPaths::AppDataLocation, QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation }) {
        const QString root = QStandardPaths::writableLocation(location);
        if (!root.isEmpty() && !roots.contains(root))
            roots.append(root);
    }
    for (const QString &root : std::as_const(roots))
        narrowToOwner(root);
}
