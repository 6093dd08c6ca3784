#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/SnapshotMetadata.h"

#include <QCborMap>

#include <memory>
#include <string>

namespace firebase {
namespace internal {
class FirestoreCore;
}
namespace firestore {

class DocumentReference;

// A document as one read or listener saw it: its data (with this client's pending writes laid over
// it), or its absence.
class DocumentSnapshot
{
public:
    // Server timestamps that the back-end has not yet confirmed read as null.
    enum class ServerTimestampBehavior { kDefault };

    DocumentSnapshot() = default;

    std::string id() const;
    DocumentReference reference() const;
    bool exists() const { return m_exists; }
    // Empty for a missing document.
    MapFieldValue GetData(ServerTimestampBehavior stb = ServerTimestampBehavior::kDefault) const;
    // The field at a dotted path; null when absent.
    FieldValue Get(const std::string &field) const;
    SnapshotMetadata metadata() const { return m_metadata; }

    DocumentSnapshot(std::shared_ptr<internal::FirestoreCore> core, std::string path, bool exists, QCborMap data,
        SnapshotMetadata metadata);

private:
    std::shared_ptr<internal::FirestoreCore> m_core;
    std::string m_path;
    bool m_exists = false;
    QCborMap m_data;
    SnapshotMetadata m_metadata;
};

} // namespace firestore
} // namespace firebase
