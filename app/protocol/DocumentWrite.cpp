#include "protocol/DocumentWrite.h"

#include "protocol/CborValues.h"
#include "protocol/Transport.h"

#include <QHash>
#include <QStringList>

namespace lmcloud {

namespace {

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

using MapEntries = QList<std::pair<QCborValue, QCborValue>>;

MapEntries mapEntriesOf(const QCborMap &map)
{
    MapEntries entries;
    entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        entries.append({ it.key(), it.value() });
    return entries;
}

// Where each key stands in the entries.
QHash<QString, qsizetype> positionsOfKeys(const MapEntries &entries)
{
    QHash<QString, qsizetype> index;
    index.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        index.insert(entries.at(i).first.toString(), i);
    return index;
}

// Maps in both merge deeply; anything else of the source replaces the target's. Linear in both sizes.
QCborMap mergeMaps(const QCborMap &target, const QCborMap &source)
{
    MapEntries entries = mapEntriesOf(target);
    const QHash<QString, qsizetype> index = positionsOfKeys(entries);
    for (auto it = source.begin(); it != source.end(); ++it) {
        const auto found = index.constFind(it.key().toString());
        if (found == index.constEnd()) {
            entries.append({ it.key(), it.value() });
            continue;
        }
        QCborValue &existing = entries[*found].second;
        existing = it.value().isMap() && existing.isMap() ? QCborValue(mergeMaps(existing.toMap(), it.value().toMap()))
                                                          : it.value();
    }
    return mapOfDistinctKeys(entries);
}

// One field of an update: the segments of its dotted path from `first` on, and the value it sets. The
// segments are shared by every level the path descends, so a long path is never copied per level.
struct DottedFieldUpdate
{
    QStringList segments;
    qsizetype first = 0;
    QCborValue value;

    bool isLeaf() const { return first >= segments.size(); }
    DottedFieldUpdate inner() const { return { segments, first + 1, value }; }
};

// Applies the updates in their order: a path of one segment sets the field, a longer one sets inside the
// field, which becomes a map when it is none. Updates of one field are grouped, so a document of many
// fields takes one pass. Recurses once per segment: the paths' lengths are checked before
// (updatePathProblem).
QCborMap applyUpdates(const QCborMap &target, const QList<DottedFieldUpdate> &updates)
{
    MapEntries entries = mapEntriesOf(target);
    QHash<QString, qsizetype> index = positionsOfKeys(entries);
    QList<QList<DottedFieldUpdate>> groups;
    QList<qsizetype> groupEntry;
    QHash<QString, qsizetype> groupOf;
    for (const DottedFieldUpdate &update : updates) {
        const QString &key = update.segments.at(update.first);
        auto group = groupOf.find(key);
        if (group == groupOf.end()) {
            group = groupOf.insert(key, groups.size());
            groups.append(QList<DottedFieldUpdate>());
            auto at = index.constFind(key);
            if (at == index.constEnd()) {
                at = index.insert(key, entries.size());
                entries.append({ QCborValue(key), QCborValue() });
            }
            groupEntry.append(*at);
        }
        groups[*group].append(update.inner());
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        QCborValue &value = entries[groupEntry.at(g)].second;
        const QList<DottedFieldUpdate> &group = groups.at(g);
        for (qsizetype i = 0; i < group.size();) {
            if (group.at(i).isLeaf()) {
                value = group.at(i).value;
                ++i;
                continue;
            }
            // The run of updates inside the field, applied together.
            QList<DottedFieldUpdate> inside;
            for (; i < group.size() && !group.at(i).isLeaf(); ++i)
                inside.append(group.at(i));
            value = applyUpdates(value.isMap() ? value.toMap() : QCborMap(), inside);
        }
    }
    return mapOfDistinctKeys(entries);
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
        return WriteOutcome { kOk, true, mergeMaps(current.value_or(QCborMap()), fields) };
    case DocumentWrite::Kind::Update: {
        if (!current)
            return WriteOutcome { kNotFound, false, {} };
        QList<DottedFieldUpdate> updates;
        updates.reserve(fields.size());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            updates.append(DottedFieldUpdate { it.key().toString().split(QLatin1Char('.')), 0, it.value() });
        return WriteOutcome { kOk, true, applyUpdates(*current, updates) };
    }
    case DocumentWrite::Kind::Delete:
        return WriteOutcome { kOk, false, {} };
    }
    return WriteOutcome { kInvalidArgument, false, {} };
}

} // namespace lmcloud
