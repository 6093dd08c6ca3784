#include "cloudclient/firebase/firestore/ListenerRegistration.h"

#include "cloudclient/firebase/ListenerSlot.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"

namespace firebase::firestore {

ListenerRegistration::ListenerRegistration(
    std::weak_ptr<internal::FirestoreCore> core, std::uint64_t target, std::shared_ptr<internal::ListenerSlot> slot)
    : m_core(std::move(core))
    , m_target(target)
    , m_slot(std::move(slot))
{
}

void ListenerRegistration::Remove()
{
    if (!m_slot)
        return;
    if (const std::shared_ptr<internal::FirestoreCore> core = m_core.lock())
        core->removeListener(m_target, m_slot);
    else
        m_slot->remove(true); // the client is gone, and with it the thread that called back
}

} // namespace firebase::firestore
