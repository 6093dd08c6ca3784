/*
 * Turns each operation on one document into a call of a static FirestoreCore function, handing
 * over the shared core and the path. The reference holds nothing of the document's content, so
 * copies are interchangeable. The path is joined and passed on unchecked; a bad one shows only
 * when an operation fails.
 */
#include "cloudclient/firebase/firestore/DocumentReference.h"

#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"

namespace firebase::firestore {

DocumentReference::DocumentReference(std::shared_ptr<internal::FirestoreCore> core, std::string path)
    : m_core(std::move(core))
    , m_path(std::move(path))
{
}

std::string DocumentReference::id() const
{
    const auto slash = m_path.rfind('/');
    // "users/ann" gives "ann", and a path ending in a slash gives an empty id.
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

CollectionReference DocumentReference::Collection(const std::string &collection_path) const
{
    return CollectionReference(m_core, m_path + "/" + collection_path);
}

Future<DocumentSnapshot> DocumentReference::Get(Source) const
{
    // The Source argument is not used, so each choice reads in the same way.
    return internal::FirestoreCore::get(m_core, m_path);
}

Future<void> DocumentReference::Set(const MapFieldValue &data, const SetOptions &options) const
{
    return internal::FirestoreCore::write(m_core,
        options.isMerge() ? lmcloud::DocumentWrite::Kind::Merge : lmcloud::DocumentWrite::Kind::Set, m_path, data);
}

Future<void> DocumentReference::Update(const MapFieldValue &data) const
{
    return internal::FirestoreCore::write(m_core, lmcloud::DocumentWrite::Kind::Update, m_path, data);
}

Future<void> DocumentReference::Delete() const
{
    // A delete has no fields to encode, so it passes a ready DocumentWrite with an empty field
    // map.
    return internal::FirestoreCore::write(
        m_core, { lmcloud::DocumentWrite::Kind::Delete, QString::fromStdString(m_path), {} });
}

ListenerRegistration DocumentReference::AddSnapshotListener(Listener listener) const
{
    return AddSnapshotListener(MetadataChanges::kExclude, std::move(listener));
}

ListenerRegistration DocumentReference::AddSnapshotListener(MetadataChanges metadata_changes, Listener listener) const
{
    return internal::FirestoreCore::listenDocument(
        m_core, m_path, metadata_changes == MetadataChanges::kInclude, std::move(listener));
}

} // namespace firebase::firestore
