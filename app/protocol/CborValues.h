#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lmcloud {

// Document values travel and are stored as CBOR. Kinds CBOR has no type for carry our own tags:
//   timestamp:        tag kTimestampTag, array [seconds, nanoseconds]
//   reference:        tag kReferenceTag, text (the document path)
//   server timestamp: tag kServerTimestampTag, null (replaced by the commit time when written)
// Integers stay CBOR integers and doubles CBOR doubles, so the two kinds survive the round trip.
inline constexpr QCborTag kTimestampTag = QCborTag(0x4c4d0001);
inline constexpr QCborTag kReferenceTag = QCborTag(0x4c4d0002);
inline constexpr QCborTag kServerTimestampTag = QCborTag(0x4c4d0003);

// Kinds in their sort order: values of different kinds never compare equal and sort by kind.
enum class ValueKind { Null, Boolean, Number, Timestamp, String, Blob, Reference, Array, Map, ServerTimestamp, Other };

ValueKind valueKind(const QCborValue &value);

QCborValue timestampValue(qint64 seconds, qint32 nanoseconds);
QCborValue timestampFromMicroseconds(qint64 microseconds);
bool readTimestamp(const QCborValue &value, qint64 *seconds, qint32 *nanoseconds);
QCborValue referenceValue(const QString &path);
QCborValue serverTimestampValue();

// Total order of values: kind first, then value. Integers and doubles compare as numbers.
int compareValues(const QCborValue &a, const QCborValue &b);

// The value at a dotted field path ("a.b"), or nothing when a segment is missing or not a map.
std::optional<QCborValue> fieldAt(const QCborMap &data, const QString &fieldPath);

// A map of entries whose keys are all different, built in one pass. QCborMap::insert looks the key up
// first, so a map built key by key costs steps in the square of its size; large documents are built here.
QCborMap mapOfDistinctKeys(const QList<std::pair<QCborValue, QCborValue>> &entries);

// Replaces every server-timestamp marker in the value (maps and arrays included) by `replacement`.
QCborValue resolveServerTimestamps(const QCborValue &value, const QCborValue &replacement);

} // namespace lmcloud
