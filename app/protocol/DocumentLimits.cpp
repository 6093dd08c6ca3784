/*
 * Measures documents and writes against the limits and words the refusals. Sizes are summed
 * recursively by valueSize and mapSize, with the name and a fixed overhead added on top; depth is
 * found by a separate walk that stops early. commitProblem and documentProblem check depth before
 * size, because the size walk recurses as deep as the value goes. An empty string from them means
 * no limit is passed.
 */
#include "protocol/DocumentLimits.h"

#include "protocol/CborValues.h"

#include <QCborArray>
#include <QStringList>

namespace lmcloud {

namespace {

constexpr qint64 kNumberBytes = 8;
constexpr qint64 kSmallValueBytes = 1;
constexpr qint64 kNameOverheadBytes = 16;
constexpr qint64 kDocumentOverheadBytes = 32;

qint64 stringSize(const QString &text)
{
    return qint64(text.toUtf8().size()) + 1;
}

// For "rooms/a1" the sum is 16, then 5 + 1 and 2 + 1, which makes 25 bytes.
qint64 nameSize(const QString &path)
{
    qint64 size = kNameOverheadBytes;
    for (const QString &segment : path.split(QLatin1Char('/')))
        size += stringSize(segment);
    return size;
}

// Declared ahead because valueSize and mapSize call each other.
qint64 mapSize(const QCborMap &map);

qint64 valueSize(const QCborValue &value)
{
    switch (valueKind(value)) {
    case ValueKind::Null:
    case ValueKind::Boolean:
        return kSmallValueBytes;
    case ValueKind::Number:
    case ValueKind::Timestamp:
    // The marker counts as much as a timestamp, so putting one in its place leaves the size
    // unchanged.
    case ValueKind::ServerTimestamp:
        return kNumberBytes;
    case ValueKind::String:
        return stringSize(value.toString());
    case ValueKind::Blob:
        return value.toByteArray().size();
    case ValueKind::Reference:
        return nameSize(value.taggedValue().toString());
    case ValueKind::Array: {
        // An array adds nothing for itself, so an empty one counts 0.
        qint64 size = 0;
        for (const QCborValue &item : value.toArray())
            size += valueSize(item);
        return size;
    }
    case ValueKind::Map:
        return mapSize(value.toMap());
    case ValueKind::Other:
        break;
    }
    return kSmallValueBytes;
}

qint64 mapSize(const QCborMap &map)
{
    qint64 size = 0;
    for (auto it = map.begin(); it != map.end(); ++it)
        size += stringSize(it.key().toString()) + valueSize(it.value());
    return size;
}

// Whether what the container holds nests deeper than `allowed` more levels.
bool holdsDeeperThan(const QCborValue &value, int allowed)
{
    if (!value.isMap() && !value.isArray())
        return false;
    // A container with no level left is too deep even when empty: for a depth of 1, {a: {}}
    // reaches the inner map with 0 left.
    if (allowed <= 0)
        return true;
    if (value.isArray()) {
        for (const QCborValue &item : value.toArray()) {
            if (holdsDeeperThan(item, allowed - 1))
                return true;
        }
        return false;
    }
    const QCborMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (holdsDeeperThan(it.value(), allowed - 1))
            return true;
    }
    return false;
}

} // namespace

// For {n: 5} at "rooms/a1", 25 for the name, 32 of overhead, 2 for the key and 8 for the number
// make 67.
qint64 documentStorageSize(const QString &path, const QCborMap &fields)
{
    return documentOverheadSize(path) + mapSize(fields);
}

qint64 documentNameSize(const QString &path)
{
    return nameSize(path);
}

qint64 documentOverheadSize(const QString &path)
{
    return nameSize(path) + kDocumentOverheadBytes;
}

bool nestsDeeperThan(const QCborMap &fields, int depth)
{
    return holdsDeeperThan(fields, depth);
}

// An empty path counts as one segment, which matches how fieldAt splits it.
qsizetype fieldPathSegments(QStringView path)
{
    return path.count(QLatin1Char('.')) + 1;
}

QString updatePathProblem(const QString &documentPath, const QCborMap &updates)
{
    for (auto it = updates.begin(); it != updates.end(); ++it) {
        const qsizetype segments = fieldPathSegments(it.key().toString());
        // The segment test must come first: a plain value passes the walk however long its path
        // is, and the cast then sees only 0 to 19. With 3 segments, 17 levels are left for maps
        // and arrays in the value; with 20, only a plain value passes.
        if (segments > kMaxNestingDepth || holdsDeeperThan(it.value(), int(kMaxNestingDepth - segments)))
            return QStringLiteral("The update of %1 nests its fields deeper than %2 levels.")
                .arg(documentPath)
                .arg(kMaxNestingDepth);
    }
    return {};
}

QString commitProblem(const QList<DocumentWrite> &writes)
{
    // The limit itself is allowed: 500 writes pass, 501 do not.
    if (writes.size() > kMaxWritesPerCommit)
        return QStringLiteral("A commit may carry at most %1 writes; this one carries %2.")
            .arg(kMaxWritesPerCommit)
            .arg(writes.size());
    qint64 total = 0;
    for (const DocumentWrite &write : writes) {
        // An update's fields are dotted paths: their nesting is what the paths will build.
        const QString tooDeep = write.kind == DocumentWrite::Kind::Update ? updatePathProblem(write.path, write.fields)
            : nestsDeeperThan(write.fields, kMaxNestingDepth)
            ? QStringLiteral("The document %1 nests its fields deeper than %2 levels.")
                  .arg(write.path)
                  .arg(kMaxNestingDepth)
            : QString();
        if (!tooDeep.isEmpty())
            return tooDeep;
        // An update's keys count as whole dotted paths here, so "a.b" takes 4 bytes.
        total += documentStorageSize(write.path, write.fields);
    }
    if (total > kMaxCommitBytes)
        return QStringLiteral("A commit may carry at most %1 bytes; this one carries %2.")
            .arg(kMaxCommitBytes)
            .arg(total);
    return {};
}

QString documentProblem(const QString &path, const QCborMap &fields)
{
    if (nestsDeeperThan(fields, kMaxNestingDepth))
        return QStringLiteral("The document %1 nests its fields deeper than %2 levels.")
            .arg(path)
            .arg(kMaxNestingDepth);
    const qint64 size = documentStorageSize(path, fields);
    if (size > kMaxDocumentBytes)
        return QStringLiteral("The document %1 is %2 bytes, more than the %3 a document may take.")
            .arg(path)
            .arg(size)
            .arg(kMaxDocumentBytes);
    return {};
}

} // namespace lmcloud
