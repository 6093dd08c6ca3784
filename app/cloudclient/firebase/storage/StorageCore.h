#pragma once

#include "protocol/TaskThread.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace firebase::internal {

class AppCore;
class Transfer;

// The file store client behind Storage and its references: the App's transfer pool (four threads; a
// transfer keeps to one of them from start to end and reports there) and the retry times.
// Thread-safe.
class StorageCore
{
public:
    enum class RetryKind { Download, Upload, Operation };
    static constexpr int kPoolSize = 4;

    explicit StorageCore(std::shared_ptr<AppCore> app);
    ~StorageCore();

    const std::shared_ptr<AppCore> &app() const { return m_app; }

    // Seconds a transfer waits for an unreachable back-end before it fails with kErrorRetryLimitExceeded;
    // 0 (the start value) fails at once. A transfer reads its value when it starts.
    double retryTime(RetryKind kind) const;
    void setRetryTime(RetryKind kind, double seconds);

    // The pool thread the transfer is to run on, or null once the client has shut down.
    lmcloud::TaskThread *admit(const std::shared_ptr<Transfer> &transfer);
    // Ends every running transfer with kErrorFailedPrecondition (files cleaned up) and joins the pool.
    void shutdown();

private:
    std::shared_ptr<AppCore> m_app;
    std::array<std::unique_ptr<lmcloud::TaskThread>, kPoolSize> m_pool;

    mutable std::mutex m_mutex; // guards every member below
    std::array<double, 3> m_retrySeconds {};
    std::vector<std::weak_ptr<Transfer>> m_transfers;
    unsigned m_next = 0;
    bool m_closed = false;
};

} // namespace firebase::internal
