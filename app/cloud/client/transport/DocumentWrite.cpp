/*
 * Converts document writes to and from CBOR and computes what a write makes of a document.
 * applyWrite() touches no store: it takes the current data, or nullopt for a missing document, and
 * returns a code, a flag that is true when there is a document to keep, and its new data. Server
 * timestamps are resolved before the kind is looked at, so merged and updated fields receive the
 * final time.
 */
#include "cloud/client/transport/DocumentWrite.h"

#include "cloud/client/transport/CborValues.h"
#include "cloud/client/transport/Transport.h"

#include <QStringList>

namespace lmcloud {

namespace {

// toCbor() and fromCbor() both use these names, so changing one makes writes encoded earlier
// unreadable.
const char *kindName(DocumentWrite::Kind kind)
{
    switch (kind) {
    case DocumentWrite::Kind::Set:
        return "set";
    case DocumentWrite::Kind::Merge:
        return "merge";
    case DocumentWrite::Kind::Update:
        return "update";
    case DocumentWrite::Kind::Delete:
        return "delete";
    }
    return "";
}

// Only a map meeting a map is merged; other values, arrays included, are replaced whole. {a: {x:
// 1}, b: 1} merged with {a: {y: 2}} gives {a: {x: 1, y: 2}, b: 1}.
QCborMap mergeMaps(QCborMap target, const QCborMap &source)
{
    for (auto it = source.begin(); it != source.end(); ++it) {
        const QCborValue existing = target.value(it.key());
        if (it.value().isMap() && existing.isMap())
            target.insert(it.key(), mergeMaps(existing.toMap(), it.value().toMap()));
        else
            target.insert(it.key(), it.value());
    }
    return target;
}

QCborMap setField(QCborMap target, const QStringList &parts, qsizetype index, const QCborValue &value)
{
    const QString &key = parts.at(index);
    if (index + 1 == parts.size()) {
        target.insert(key, value);
        return target;
    }
    // A missing or non-map value on the way gives way to a new map: setting a.b to 1 in {a: 5}
    // gives {a: {b: 1}}.
    const QCborValue existing = target.value(key);
    target.insert(key, setField(existing.isMap() ? existing.toMap() : QCborMap(), parts, index + 1, value));
    return target;
}

} // namespace

QCborMap DocumentWrite::toCbor() const
{
    return QCborMap { { QStringLiteral("kind"), kindName(kind) }, { QStringLiteral("path"), path },
        { QStringLiteral("fields"), fields } };
}

std::optional<DocumentWrite> DocumentWrite::fromCbor(const QCborMap &map)
{
    DocumentWrite write;
    const QString kind = map.value(QStringLiteral("kind")).toString();
    bool known = false;
    for (Kind k : { Kind::Set, Kind::Merge, Kind::Update, Kind::Delete }) {
        if (kind == QLatin1String(kindName(k))) {
            write.kind = k;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;
    // Only an unknown kind is refused; a missing path or fields member reads as empty.
    write.path = map.value(QStringLiteral("path")).toString();
    write.fields = map.value(QStringLiteral("fields")).toMap();
    return write;
}

WriteOutcome applyWrite(
    const DocumentWrite &write, const std::optional<QCborMap> &current, const QCborValue &serverTime)
{
    const QCborMap fields = resolveServerTimestamps(write.fields, serverTime).toMap();
    switch (write.kind) {
    case DocumentWrite::Kind::Set:
        return WriteOutcome { kOk, true, fields };
    case DocumentWrite::Kind::Merge:
        // Merging into a missing document creates it, whereas Update below refuses with kNotFound.
        return WriteOutcome { kOk, true, mergeMaps(current.value_or(QCborMap()), fields) };
    case DocumentWrite::Kind::Update: {
        if (!current)
            return WriteOutcome { kNotFound, false, {} };
        QCborMap data = *current;
        // Only Update reads dots in a key as a path; Set and Merge keep "a.b" as one literal key.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            data = setField(data, it.key().toString().split(QLatin1Char('.')), 0, it.value());
        return WriteOutcome { kOk, true, data };
    }
    case DocumentWrite::Kind::Delete:
        return WriteOutcome { kOk, false, {} };
    }
    return WriteOutcome { kInvalidArgument, false, {} };
}

} // namespace lmcloud
