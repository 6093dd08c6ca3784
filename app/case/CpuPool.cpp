#include "case/CpuPool.h"

#include <QThread>
#include <QThreadPool>

int cpuPoolMaxThreadCount(int idealThreadCount)
{
    return idealThreadCount < 3 ? 2 : idealThreadCount;
}

QThreadPool *cpuPool()
{
    // Never deleted: tasks may still be queued while the program exits.
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setObjectName(QStringLiteral("lmCpuPool"));
        created->setMaxThreadCount(cpuPoolMaxThreadCount(QThread::idealThreadCount()));
        return created;
    }();
    return pool;
}
