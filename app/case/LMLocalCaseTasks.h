#pragma once

// Internal to the local case store's sources: the task pattern of its operations.

#include "case/LMLocalCaseFolder.h"

#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace LMLocalCaseTasks {

// Runs the work on Qt's global pool with the folder's mutex held for its whole body. The task holds the
// folder, not the store, so the store's holders may drop it while tasks run. An LMCaseDataError thrown
// by the work fails the future.
template<typename Work> auto runLocked(std::shared_ptr<LMLocalCaseFolder> folder, Work work)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), [folder = std::move(folder), work = std::move(work)] {
        QMutexLocker lock(&folder->mutex());
        return work(*folder);
    });
}

// The same without the mutex.
template<typename Work> auto runUnlocked(std::shared_ptr<LMLocalCaseFolder> folder, Work work)
{
    return QtConcurrent::run(
        QThreadPool::globalInstance(), [folder = std::move(folder), work = std::move(work)] { return work(*folder); });
}

} // namespace LMLocalCaseTasks
