#pragma once

#include <cstdint>
#include <memory>

namespace firebase {

namespace internal {
struct TransferControl;
class Transfer;
} // namespace internal

namespace storage {

// The handle of one transfer: a transfer fills the caller's controller when it starts. Copies share
// the transfer; a default-constructed controller is not valid. Thread-safe.
class Controller
{
public:
    Controller();
    ~Controller();
    Controller(const Controller &);
    Controller &operator=(const Controller &);

    // Ends a running transfer with kErrorCancelled at its next step, leaving no file behind; false
    // when there is no transfer or it has already ended.
    bool Cancel();
    bool is_valid() const;
    int64_t bytes_transferred() const;
    // -1 until the size is known (a download learns it from its first chunk).
    int64_t total_byte_count() const;

private:
    friend class internal::Transfer;
    explicit Controller(std::shared_ptr<internal::TransferControl> control);
    std::shared_ptr<internal::TransferControl> m_control;
};

} // namespace storage
} // namespace firebase
