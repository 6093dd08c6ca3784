#pragma once

namespace firebase::firestore {

class SnapshotMetadata
{
public:
    SnapshotMetadata() = default;
    SnapshotMetadata(bool has_pending_writes, bool is_from_cache)
        : m_hasPendingWrites(has_pending_writes)
        , m_isFromCache(is_from_cache)
    {
    }
    // Writes of this client that the back-end has not yet acknowledged are part of the data.
    bool has_pending_writes() const { return m_hasPendingWrites; }
    // True only for snapshots a test injected: this client keeps no offline cache.
    bool is_from_cache() const { return m_isFromCache; }

private:
    bool m_hasPendingWrites = false;
    bool m_isFromCache = false;
};

} // namespace firebase::firestore
