#pragma once

#include "protocol/DocumentWrite.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringView>

namespace lmcloud {

// The document database's limits, as the real service publishes them; the back-end refuses what passes
// them with kInvalidArgument and a message naming the limit.
//   - A document is at most 1 MiB in storage size: the size of its name plus the sizes of its fields
//     (documentStorageSize) plus 32 bytes.
//   - Maps and arrays nest at most 20 levels deep: a document of plain fields is one level deep, a map
//     or array in a field adds a level for what it holds.
//   - A commit carries at most 500 writes and 10 MiB, the storage sizes of its writes together.
inline constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
inline constexpr int kMaxNestingDepth = 20;
inline constexpr int kMaxWritesPerCommit = 500;
inline constexpr qint64 kMaxCommitBytes = 10 * 1024 * 1024;

// The storage size of a document of these fields at that path. Strings count their UTF-8 bytes and
// one; integers, doubles and timestamps 8; booleans and null 1; byte strings their bytes; a reference
// the size of the document name it names; arrays and maps what they hold (map keys as strings).
// Linear in the size of the fields.
qint64 documentStorageSize(const QString &path, const QCborMap &fields);
// The share of a document's name in its storage size; a reference value's size too.
qint64 documentNameSize(const QString &path);
// What documentStorageSize adds to the sizes of the fields: the name and the fixed overhead.
qint64 documentOverheadSize(const QString &path);

// Whether maps and arrays nest deeper than `depth` levels (the document itself being the first). Stops
// looking at the first level past it, so any depth costs at most that much stack.
bool nestsDeeperThan(const QCborMap &fields, int depth);

// How many segments a dotted field path of an update has: its dots and one. Counted without splitting.
qsizetype fieldPathSegments(QStringView path);
// Why the update's dotted field paths would nest the document deeper than kMaxNestingDepth (a path of n
// segments puts its value n levels deep, the document's own fields being the first); empty when they may
// not. Checked before the update builds any map, so a path of any length costs only its length.
QString updatePathProblem(const QString &documentPath, const QCborMap &updates);

// Why the writes may not be committed (too many, too large together, a write nested too deep, an
// update whose field paths are too long); empty when they may. The documents they make are checked with documentProblem once applied.
QString commitProblem(const QList<DocumentWrite> &writes);
// Why the document may not be stored (too large, nested too deep); empty when it may.
QString documentProblem(const QString &path, const QCborMap &fields);

} // namespace lmcloud
