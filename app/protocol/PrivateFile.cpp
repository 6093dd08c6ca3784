/*
 * Writes files and creates folders that only their owner can use. writePrivateFile gets its
 * permissions from openPrivateFile and puts the new content in place with one commit at the end;
 * makePrivateFolder works on its own.
 */
#include "protocol/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace lmcloud {

bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!openPrivateFile(file)) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Commit renames the temporary file over the target, so a reader sees the old content or the
    // new, never a part. After a short write no commit happens and the old file stays.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool openPrivateFile(QFileDevice &file)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // QFile can take the permissions while it creates the file; the plain open is what remains for
    // other devices such as QSaveFile.
    auto *plainFile = qobject_cast<QFile *>(&file);
    const bool opened = plainFile ? plainFile->open(QIODevice::WriteOnly, ownerOnly) : file.open(QIODevice::WriteOnly);
    if (!opened)
        return false;
    // The mode given to open counts only for a file it creates, so an existing file is narrowed
    // here through its handle.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.close();
        return false;
    }
    return true;
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    QString existing = folder;
    // Climbs until something exists, collecting the missing names from the top down. exists()
    // follows links and is false for a dangling one, so the link test stops the climb there.
    while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
        const QFileInfo info(existing);
        if (info.path() == existing)
            return false;
        missing.prepend(info.fileName());
        existing = info.path();
    }
    for (const QString &name : std::as_const(missing)) {
        existing = QDir(existing).filePath(name);
        // EEXIST is accepted because another program may have created the folder since the climb;
        // the isDir test below still refuses a plain file at the final path.
        if (::mkdir(QFile::encodeName(existing).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(folder).isDir()
        && QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace lmcloud
