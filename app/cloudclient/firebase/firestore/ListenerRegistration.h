#pragma once

#include <cstdint>
#include <memory>

namespace firebase {
namespace internal {
class FirestoreCore;
class ListenerSlot;
} // namespace internal
namespace firestore {

// A snapshot listener's registration. Remove() stops it: no callback starts afterwards, and a
// callback that is running on another thread is waited for (a callback may remove its own listener).
class ListenerRegistration
{
public:
    ListenerRegistration() = default;
    ListenerRegistration(std::weak_ptr<internal::FirestoreCore> core, std::uint64_t target,
        std::shared_ptr<internal::ListenerSlot> slot);

    bool is_valid() const { return m_slot != nullptr; }
    void Remove();

private:
    std::weak_ptr<internal::FirestoreCore> m_core;
    std::uint64_t m_target = 0;
    std::shared_ptr<internal::ListenerSlot> m_slot;
};

} // namespace firestore
} // namespace firebase
