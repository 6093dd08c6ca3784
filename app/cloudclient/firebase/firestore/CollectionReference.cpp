/*
 * Extends Query with the collection's own path, from which it derives its id and its documents'
 * paths.
 */
#include "cloudclient/firebase/firestore/CollectionReference.h"

#include "cloudclient/firebase/firestore/DocumentReference.h"

namespace firebase::firestore {

CollectionReference::CollectionReference(std::shared_ptr<internal::FirestoreCore> core, std::string path)
    : Query(std::move(core), path)
    , m_path(std::move(path))
{
}

std::string CollectionReference::id() const
{
    const auto slash = m_path.rfind('/');
    // "rooms/a/items" gives "items".
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

DocumentReference CollectionReference::Document(const std::string &document_path) const
{
    return DocumentReference(m_core, m_path + "/" + document_path);
}

} // namespace firebase::firestore
