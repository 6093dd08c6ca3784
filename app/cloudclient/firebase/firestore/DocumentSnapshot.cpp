/*
 * Keeps a document's data as CBOR and decodes it only when asked, passing the core along so that
 * decoded references belong to the same client.
 */
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"

#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "protocol/CborValues.h"

namespace firebase::firestore {

DocumentSnapshot::DocumentSnapshot(std::shared_ptr<internal::FirestoreCore> core, std::string path, bool exists,
    QCborMap data, SnapshotMetadata metadata)
    : m_core(std::move(core))
    , m_path(std::move(path))
    , m_exists(exists)
    , m_data(std::move(data))
    , m_metadata(metadata)
{
}

std::string DocumentSnapshot::id() const
{
    return reference().id();
}

DocumentReference DocumentSnapshot::reference() const
{
    return DocumentReference(m_core, m_path);
}

MapFieldValue DocumentSnapshot::GetData(ServerTimestampBehavior) const
{
    // The whole map is decoded anew at each call, so callers reading several fields should keep
    // the result.
    return internal::decodeMap(m_data, m_core);
}

FieldValue DocumentSnapshot::Get(const std::string &field) const
{
    const std::optional<QCborValue> value = lmcloud::fieldAt(m_data, QString::fromStdString(field));
    // A missing field and a stored null both come back as null here.
    return value ? internal::decodeFieldValue(*value, m_core) : FieldValue();
}

} // namespace firebase::firestore
