#pragma once

#include "cloud/client/firebase/firestore/FieldValue.h"

#include <QCborMap>
#include <QCborValue>

namespace firebase::internal {

class FirestoreCore;

// Field values to and from the CBOR form the transport and the store use (transport/CborValues.h).
// Reference values decode to references of the given client.
QCborValue encodeFieldValue(const firestore::FieldValue &value);
QCborMap encodeMap(const firestore::MapFieldValue &map);
firestore::FieldValue decodeFieldValue(const QCborValue &value, const std::shared_ptr<FirestoreCore> &core);
firestore::MapFieldValue decodeMap(const QCborMap &map, const std::shared_ptr<FirestoreCore> &core);

} // namespace firebase::internal
