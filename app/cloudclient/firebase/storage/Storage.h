#pragma once

#include "cloudclient/firebase/InitResult.h"
#include "cloudclient/firebase/storage/StorageError.h"
#include "cloudclient/firebase/storage/StorageReference.h"

#include <memory>
#include <string>

namespace firebase {

class App;

namespace internal {
class AppCore;
class StorageCore;
} // namespace internal

namespace storage {

// The App's file store client (its default bucket). Objects move in chunks of 64 KiB on the App's
// transfer pool; the access rules of the back-end decide who may read and write which paths.
class Storage
{
public:
    // Null, with kInitResultFailedMissingDependency, when the App's back-end could not be opened.
    static Storage *GetInstance(App *app, InitResult *init_result_out = nullptr);

    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    App *app() const;

    StorageReference GetReference(const char *path) const;
    StorageReference GetReference(const std::string &path) const;

    // How long (seconds) a transfer of the kind waits for an unreachable back-end to come back before
    // failing with kErrorRetryLimitExceeded. 0, the start value: it fails at once. Later transfers use
    // a new value.
    double max_download_retry_time() const;
    void set_max_download_retry_time(double max_transfer_retry_seconds);
    double max_upload_retry_time() const;
    void set_max_upload_retry_time(double max_transfer_retry_seconds);
    double max_operation_retry_time() const; // deletes
    void set_max_operation_retry_time(double max_operation_retry_seconds);

    // Called by the App when it goes: running transfers end with 9, their files cleaned up.
    void shutdownForApp();

private:
    explicit Storage(std::shared_ptr<internal::AppCore> app);
    std::shared_ptr<internal::StorageCore> m_core;
};

} // namespace storage
} // namespace firebase
