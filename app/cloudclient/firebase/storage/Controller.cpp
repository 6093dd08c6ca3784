/*
 * Lets callers watch and cancel a transfer through a shared TransferControl. The byte counts live
 * in the control, so they stay readable after the transfer has gone.
 */
#include "cloudclient/firebase/storage/Controller.h"

#include "cloudclient/firebase/storage/StorageError.h"
#include "cloudclient/firebase/storage/Transfer.h"

namespace firebase::storage {

Controller::Controller() = default;
Controller::~Controller() = default;
Controller::Controller(const Controller &) = default;
Controller &Controller::operator=(const Controller &) = default;

Controller::Controller(std::shared_ptr<internal::TransferControl> control)
    : m_control(std::move(control))
{
}

bool Controller::Cancel()
{
    if (!m_control)
        return false;
    // The control holds the transfer weakly: a handle kept after the end does not keep it alive,
    // and Cancel() then returns false.
    const std::shared_ptr<internal::Transfer> transfer = m_control->transfer.lock();
    return transfer && transfer->cancel(kErrorCancelled, "The transfer was cancelled.");
}

bool Controller::is_valid() const
{
    return m_control != nullptr;
}

int64_t Controller::bytes_transferred() const
{
    return m_control ? m_control->transferred.load() : 0;
}

int64_t Controller::total_byte_count() const
{
    return m_control ? m_control->total.load() : -1;
}

} // namespace firebase::storage
