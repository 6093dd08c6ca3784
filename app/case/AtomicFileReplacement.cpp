/*
 * Writes new content for a file through QSaveFile and swaps it in only when it is on disk. The
 * calls go in the order open, write or streaming through the device, then commit. Each step that
 * fails leaves its reason in the shared error text. In commit the order carries the guarantee:
 * flush, sync, link check, rename, folder sync.
 */
#include "case/AtomicFileReplacement.h"

#include "platform/LMPrivateFiles.h"

#include <QByteArray>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// lstat looks at the path itself, where stat would follow the link and never report one. A path
// that does not exist is no link, so a first save goes through.
bool isLink(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

AtomicFileReplacement::AtomicFileReplacement(const QString &path)
    : m_path(path)
    , m_file(path)
{
}

bool AtomicFileReplacement::open()
{
    // QSaveFile resolves a link and would replace the file it points to, so the check comes before
    // opening.
    if (isLink(m_path)) {
        m_error = QStringLiteral("the file is a symbolic link");
        return false;
    }
    if (openPrivateFile(m_file, QIODevice::WriteOnly))
        return true;
    m_error = m_file.errorString();
    return false;
}

bool AtomicFileReplacement::write(const QByteArray &data)
{
    // Catches both an error, reported as -1, and a short write.
    if (m_file.write(data) == data.size())
        return true;
    m_error = m_file.errorString();
    return false;
}

bool AtomicFileReplacement::commit()
{
    if (!m_file.isOpen()) {
        m_error = QStringLiteral("not open");
        return false;
    }
    // QSaveFile ignores a failed sync; a write that never reached the disk must not replace the old file.
    if (!m_file.flush()) {
        // The reason is copied before cancelWriting, which sets an error of its own. After a
        // cancel, QSaveFile's commit only closes and removes the temporary file.
        m_error = m_file.errorString();
        m_file.cancelWriting();
        m_file.commit();
        return false;
    }
    // The flush above only moved Qt's buffer to the system; fsync takes it to the disk. The handle
    // is valid only while the file is open, so this has to precede the commit.
    if (::fsync(m_file.handle()) != 0) {
        m_error = systemError(errno);
        m_file.cancelWriting();
        m_file.commit();
        return false;
    }
    // A link put in place since open is refused too.
    if (isLink(m_path)) {
        m_error = QStringLiteral("the file is a symbolic link");
        m_file.cancelWriting();
        m_file.commit();
        return false;
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    // The rename is a change to the folder, not to the file, so it needs a sync of its own to
    // survive a crash.
    return syncFolder(QFileInfo(m_path).absolutePath(), &m_error);
}

bool AtomicFileReplacement::syncFolder(const QString &folderPath, QString *error)
{
    const int descriptor = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
    // errno still holds the fsync result here; closing the descriptor first could overwrite it.
    if (!synced && error)
        *error = systemError(errno);
    ::close(descriptor);
    return synced;
}
