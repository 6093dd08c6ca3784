/*
 * Carries a document's state to and from a CBOR map under six fixed keys, which toCbor and
 * fromCbor must keep alike.
 */
#include "protocol/DocumentState.h"

namespace lmcloud {

QString DocumentState::id() const
{
    // Section -1 is the part after the last slash: "users/ann" gives "ann", and a path without a
    // slash gives itself.
    return path.section(QLatin1Char('/'), -1);
}

QCborMap DocumentState::toCbor() const
{
    return QCborMap { { QStringLiteral("path"), path }, { QStringLiteral("exists"), exists },
        { QStringLiteral("data"), data }, { QStringLiteral("created"), createTime },
        { QStringLiteral("updated"), updateTime }, { QStringLiteral("version"), version } };
}

DocumentState DocumentState::fromCbor(const QCborMap &map)
{
    // Reading cannot fail: an absent key gives an empty path or map, false or 0, so an empty map
    // reads as a document that does not exist.
    DocumentState state;
    state.path = map.value(QStringLiteral("path")).toString();
    state.exists = map.value(QStringLiteral("exists")).toBool();
    state.data = map.value(QStringLiteral("data")).toMap();
    state.createTime = map.value(QStringLiteral("created")).toInteger();
    state.updateTime = map.value(QStringLiteral("updated")).toInteger();
    state.version = map.value(QStringLiteral("version")).toInteger();
    return state;
}

} // namespace lmcloud
