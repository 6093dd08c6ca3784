/*
 * Spreads transfers over a fixed pool of threads and ends them at shutdown. admit() keeps a weak
 * pointer to each transfer, and shutdown() cancels those still alive before it stops the threads.
 */
#include "cloudclient/firebase/storage/StorageCore.h"

#include "cloudclient/firebase/storage/Transfer.h"
#include "protocol/Transport.h"

#include <algorithm>

namespace firebase::internal {

StorageCore::StorageCore(std::shared_ptr<AppCore> app)
    : m_app(std::move(app))
{
    for (auto &thread : m_pool)
        thread = std::make_unique<lmcloud::TaskThread>();
}

StorageCore::~StorageCore()
{
    shutdown();
}

double StorageCore::retryTime(RetryKind kind) const
{
    std::lock_guard lock(m_mutex);
    return m_retrySeconds[size_t(kind)];
}

void StorageCore::setRetryTime(RetryKind kind, double seconds)
{
    std::lock_guard lock(m_mutex);
    // Negative values and NaN both end as 0, because std::max keeps its first argument unless the
    // second is greater.
    m_retrySeconds[size_t(kind)] = std::max(0.0, seconds);
}

lmcloud::TaskThread *StorageCore::admit(const std::shared_ptr<Transfer> &transfer)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return nullptr;
    // Entries of transfers that are gone are swept only once 64 have gathered.
    if (m_transfers.size() >= 64) {
        m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                              [](const std::weak_ptr<Transfer> &weak) { return weak.expired(); }),
            m_transfers.end());
    }
    m_transfers.push_back(transfer);
    // Round robin: with four threads, the fifth transfer shares the first one's thread.
    return m_pool[m_next++ % kPoolSize].get();
}

void StorageCore::shutdown()
{
    std::vector<std::weak_ptr<Transfer>> transfers;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        transfers.swap(m_transfers);
    }
    // Runs unlocked: a pool thread may be waiting for m_mutex in retryTime(), and joining it with
    // the lock held would never end.
    for (const std::weak_ptr<Transfer> &weak : transfers) {
        if (const std::shared_ptr<Transfer> transfer = weak.lock())
            transfer->cancel(lmcloud::kFailedPrecondition, "The app has been deleted.");
    }
    // Each thread runs what was posted before it stops: the cancellations above among it.
    for (auto &thread : m_pool)
        thread->stop();
}

} // namespace firebase::internal
