#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>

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
// Whether the update's dotted field paths, with what they set, nest deeper than `depth` levels; counts
// the paths' dots, so a path of any length costs only its length.
bool updateNestsDeeperThan(const firestore::MapFieldValue &updates, int depth);
// The storage size of the fields as the store counts it (lmcloud::documentStorageSize without the
// document's name), found without encoding them: linear in the number of values, not in their bytes.
qint64 storageSizeOf(const firestore::MapFieldValue &fields);
// Why the fields of a write to that document may not be sent (nested too deep, an update's paths too
// long, more than a document may hold); empty when they may. Checked before they are encoded.
QString fieldsProblem(bool update, const std::string &path, const firestore::MapFieldValue &fields);
firestore::FieldValue decodeFieldValue(const QCborValue &value, const std::shared_ptr<FirestoreCore> &core);
firestore::MapFieldValue decodeMap(const QCborMap &map, const std::shared_ptr<FirestoreCore> &core);

} // namespace firebase::internal
