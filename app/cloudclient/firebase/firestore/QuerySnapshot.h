#pragma once

#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/SnapshotMetadata.h"

#include <cstddef>
#include <vector>

namespace firebase::firestore {

// The documents a query matched, in the query's order, each with its own metadata.
class QuerySnapshot
{
public:
    QuerySnapshot() = default;
    QuerySnapshot(std::vector<DocumentSnapshot> documents, SnapshotMetadata metadata)
        : m_documents(std::move(documents))
        , m_metadata(metadata)
    {
    }

    std::size_t size() const { return m_documents.size(); }
    bool empty() const { return m_documents.empty(); }
    std::vector<DocumentSnapshot> documents() const { return m_documents; }
    SnapshotMetadata metadata() const { return m_metadata; }

private:
    std::vector<DocumentSnapshot> m_documents;
    SnapshotMetadata m_metadata;
};

} // namespace firebase::firestore
