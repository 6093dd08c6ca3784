/*
 * Forwards the public file store client to a shared StorageCore, which every reference it makes
 * holds as well. Making a reference sends nothing; work starts when an operation is called on it.
 * The three pairs of retry-time accessors differ only in the RetryKind that picks the core's slot,
 * and shutdownForApp shuts the core down for all references at once.
 */
#include "cloudclient/firebase/storage/Storage.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/storage/StorageCore.h"

#include <functional>

namespace firebase::storage {

using RetryKind = internal::StorageCore::RetryKind;

Storage *Storage::GetInstance(App *app, InitResult *init_result_out)
{
    return internal::AppCore::moduleOf<Storage>(
        app, "storage", [](std::shared_ptr<internal::AppCore> core) { return new Storage(std::move(core)); },
        init_result_out);
}

Storage::Storage(std::shared_ptr<internal::AppCore> app)
    : m_core(std::make_shared<internal::StorageCore>(std::move(app)))
{
}

Storage::~Storage() = default;

App *Storage::app() const
{
    return m_core->app()->app();
}

StorageReference Storage::GetReference(const char *path) const
{
    // Null becomes an empty path, since a std::string must not be built from null.
    return StorageReference(m_core, path ? path : "");
}

StorageReference Storage::GetReference(const std::string &path) const
{
    return StorageReference(m_core, path);
}

double Storage::max_download_retry_time() const
{
    return m_core->retryTime(RetryKind::Download);
}

void Storage::set_max_download_retry_time(double max_transfer_retry_seconds)
{
    // The core stores a negative value as 0, which means no waiting.
    m_core->setRetryTime(RetryKind::Download, max_transfer_retry_seconds);
}

double Storage::max_upload_retry_time() const
{
    return m_core->retryTime(RetryKind::Upload);
}

void Storage::set_max_upload_retry_time(double max_transfer_retry_seconds)
{
    m_core->setRetryTime(RetryKind::Upload, max_transfer_retry_seconds);
}

double Storage::max_operation_retry_time() const
{
    return m_core->retryTime(RetryKind::Operation);
}

void Storage::set_max_operation_retry_time(double max_operation_retry_seconds)
{
    m_core->setRetryTime(RetryKind::Operation, max_operation_retry_seconds);
}

void Storage::shutdownForApp()
{
    m_core->shutdown();
}

} // namespace firebase::storage
