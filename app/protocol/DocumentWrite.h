#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <optional>

namespace lmcloud {

// One write of one document, as it travels in a commit and as the client's overlay applies it.
// Set replaces the document; Merge merges maps deeply (arrays are replaced) and creates a missing
// document; Update sets the given dotted field paths and needs the document to exist; Delete removes it.
struct DocumentWrite
{
    enum class Kind { Set, Merge, Update, Delete };

    Kind kind = Kind::Set;
    QString path;
    QCborMap fields;

    QCborMap toCbor() const;
    static std::optional<DocumentWrite> fromCbor(const QCborMap &map);
};

struct WriteOutcome
{
    int code = 0; // 0, or kNotFound for an update of a missing document
    bool exists = false;
    QCborMap data;
};

// Applies the write to the document's present data (nothing: no document). Server-timestamp markers
// become `serverTime`: the commit time in the back-end, null in the client's pending view.
WriteOutcome applyWrite(
    const DocumentWrite &write, const std::optional<QCborMap> &current, const QCborValue &serverTime);

} // namespace lmcloud
