/*
 * Hands out one shared lock object per store root, backed by an flock on a file in that root. A
 * caller first gets the lock this process already holds, if there is one; otherwise the file is
 * opened, locked without waiting and marked with the process id. The table of held locks has only
 * weak references, so the callers' shared pointers alone decide how long a lock lasts.
 */
#include "backend/StoreLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lmcloud {

namespace {

std::mutex locksMutex; // guards locks
// The table is needed for correctness, not speed: flock belongs to an open file, so a second open
// of the same file in this process would be refused like a stranger's. Roots are compared as the
// strings given.
std::map<QString, std::weak_ptr<StoreLock>> locks; // by root

// Turns a file holding "1234" and a newline into "1234". Empty when reading fails or the holder
// has not written its number yet.
QByteArray readHolder(int descriptor)
{
    QByteArray text(64, '\0');
    const ssize_t count = ::pread(descriptor, text.data(), size_t(text.size()), 0);
    return count > 0 ? text.left(qsizetype(count)).trimmed() : QByteArray();
}

} // namespace

StoreLock::StoreLock(QString root, int descriptor)
    : m_root(std::move(root))
    , m_descriptor(descriptor)
{
}

StoreLock::~StoreLock()
{
    // Closing the last descriptor of the open file gives the lock back.
    ::close(m_descriptor);
}

std::shared_ptr<StoreLock> StoreLock::acquire(const QString &root, QString *message)
{
    std::lock_guard guard(locksMutex);
    if (std::shared_ptr<StoreLock> held = locks[root].lock())
        return held;

    const QByteArray path = QFile::encodeName(root + QStringLiteral("/store.lock"));
    // O_TRUNC is not used, since a refused process would then wipe the holder's number. O_CLOEXEC
    // keeps started programs from inheriting the descriptor and with it the lock.
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        *message = QStringLiteral("The cloud store's lock file cannot be opened: %1").arg(QFile::decodeName(path));
        return nullptr;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const QByteArray holder = readHolder(descriptor);
        ::close(descriptor);
        *message = holder.isEmpty()
            ? QStringLiteral("The cloud store %1 is in use by another program. Quit it and try again.").arg(root)
            : QStringLiteral("The cloud store %1 is in use by another program (process %2). Quit it and try again.")
                  .arg(root, QString::fromLatin1(holder));
        return nullptr;
    }
    // The old number is cut away before writing, or a shorter one would leave digits behind: 99
    // written over 12345 would read as 99, a newline and 45.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // The number only names the holder to a second process; the lock stands without it.
    if (::ftruncate(descriptor, 0) == 0) {
        const ssize_t written = ::pwrite(descriptor, pid.constData(), size_t(pid.size()), 0);
        Q_UNUSED(written)
    }
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<StoreLock> lock(new StoreLock(root, descriptor));
    locks[root] = lock;
    return lock;
}

} // namespace lmcloud
