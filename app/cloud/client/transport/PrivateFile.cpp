/*
 * Creates files and folders with owner-only permissions. A file is written under a temporary name
 * and takes its place when commit() renames it, so a failed write leaves an earlier file at that
 * path intact.
 */
#include "cloud/client/transport/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace lmcloud {

bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool makePrivateFolder(const QString &path)
{
    // mkpath() also succeeds for an existing folder, whose permissions are then reset too.
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace lmcloud
