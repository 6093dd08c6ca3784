#pragma once

#include <QString>

#include <memory>

namespace lmcloud {

// Keeps a back-end root to one process: an exclusive lock on "<root>/store.lock", which names the
// holder's process id. Two processes on one store would each hand out the write lease of their own, so
// their transactions would overlap and numbers that must be unique (a case's change counter) would be
// taken twice. The lock is taken when the first back-end of the root opens in this process and given
// back when the last one goes; the system gives it back when the process ends, however it ends.
class StoreLock
{
public:
    // The root's lock for this process; null, with a message for the user, when another process holds
    // it or the lock file cannot be used.
    static std::shared_ptr<StoreLock> acquire(const QString &root, QString *message);

    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    StoreLock(QString root, int descriptor);

    QString m_root;
    int m_descriptor = -1;
};

} // namespace lmcloud
