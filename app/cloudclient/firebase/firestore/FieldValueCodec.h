#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QCborMap>
#include <QCborValue>

namespace firebase::internal {

class FirestoreCore;

// Field values to and from the CBOR form the transport and the store use (protocol/CborValues.h).
// Reference values decode to references of the given client.
// Encoding is linear in the size of the value; its depth is the caller's to check first (nestsDeeperThan),
// since encoding descends as deep as the value nests.
QCborValue encodeFieldValue(const firestore::FieldValue &value);
QCborMap encodeMap(const firestore::MapFieldValue &map);
// Whether maps and arrays nest deeper than `depth` levels, the document's own fields being the first;
// looks no deeper than one level past it.
bool nestsDeeperThan(const firestore::MapFieldValue &map, int depth);
firestore::FieldValue decodeFieldValue(const QCborValue &value, const std::shared_ptr<FirestoreCore> &core);
firestore::MapFieldValue decodeMap(const QCborMap &map, const std::shared_ptr<FirestoreCore> &core);

} // namespace firebase::internal
