/*
 * Decides which documents belong to a query and in what order they come, and turns the query into
 * a CBOR map and back. matches comes first: lessThan reads the ordered fields of documents that
 * passed it, so both sides have them. toCbor and fromCbor share their keys and the operator texts
 * "==" and ">", so a change to one needs the same change in the other.
 */
#include "protocol/DocumentQuery.h"

#include "protocol/CborValues.h"
#include "protocol/ResourcePath.h"

#include <QCborArray>

namespace lmcloud {

bool DocumentQuery::matches(const QCborMap &data) const
{
    for (const Filter &filter : filters) {
        const std::optional<QCborValue> value = fieldAt(data, filter.field);
        if (!value || valueKind(*value) != valueKind(filter.value))
            return false;
        const int c = compareValues(*value, filter.value);
        // Equal fails on a nonzero result, GreaterThan on zero or less. With a filter value of 5,
        // a field of 5 gives c == 0, which passes Equal and fails GreaterThan.
        if (filter.comparison == Comparison::Equal ? c != 0 : c <= 0)
            return false;
    }
    for (const Order &order : orders) {
        if (!fieldAt(data, order.field))
            return false;
    }
    return true;
}

bool DocumentQuery::lessThan(const QString &idA, const QCborMap &a, const QString &idB, const QCborMap &b) const
{
    for (const Order &order : orders) {
        const int c = compareValues(
            fieldAt(a, order.field).value_or(QCborValue()), fieldAt(b, order.field).value_or(QCborValue()));
        // The first order that tells the documents apart decides, and later ones are not looked
        // at. For values 2 in a and 7 in b, c is negative: a comes first when ascending, b when
        // descending.
        if (c != 0)
            return order.descending ? c > 0 : c < 0;
    }
    // Without orders the ids ascend.
    const bool descending = !orders.isEmpty() && orders.last().descending;
    // Ids compare by their UTF-8 bytes. QString's own comparison goes by UTF-16 units and would
    // put U+10000, a surrogate pair, before U+FF5E; the bytes put it after.
    const QByteArray x = idA.toUtf8();
    const QByteArray y = idB.toUtf8();
    return descending ? y < x : x < y;
}

QCborMap DocumentQuery::toCbor() const
{
    QCborArray filterArray;
    for (const Filter &filter : filters) {
        filterArray.append(QCborMap { { QStringLiteral("field"), filter.field },
            { QStringLiteral("op"), filter.comparison == Comparison::Equal ? "==" : ">" },
            { QStringLiteral("value"), filter.value } });
    }
    QCborArray orderArray;
    for (const Order &order : orders)
        orderArray.append(
            QCborMap { { QStringLiteral("field"), order.field }, { QStringLiteral("desc"), order.descending } });
    return QCborMap { { QStringLiteral("collection"), collection }, { QStringLiteral("filters"), filterArray },
        { QStringLiteral("orders"), orderArray } };
}

std::optional<DocumentQuery> DocumentQuery::fromCbor(const QCborMap &map)
{
    DocumentQuery query;
    query.collection = map.value(QStringLiteral("collection")).toString();
    // An absent collection reads as an empty string, which is no valid path. "a/b" is refused too,
    // since it names a document; "a/b/c" passes.
    if (!ResourcePath::parse(query.collection).isCollection())
        return std::nullopt;
    // An absent "filters" or "orders" reads as an empty array, so the query simply has none. An
    // item that is no map reads as an empty one and is refused for its empty field name.
    for (const QCborValue &item : map.value(QStringLiteral("filters")).toArray()) {
        const QCborMap f = item.toMap();
        Filter filter;
        filter.field = f.value(QStringLiteral("field")).toString();
        const QString op = f.value(QStringLiteral("op")).toString();
        // One bad filter refuses the whole query, because leaving it out would let more documents
        // match than the sender asked for.
        if (filter.field.isEmpty() || (op != QLatin1String("==") && op != QLatin1String(">")))
            return std::nullopt;
        filter.comparison = op == QLatin1String("==") ? Comparison::Equal : Comparison::GreaterThan;
        filter.value = f.value(QStringLiteral("value"));
        query.filters.append(filter);
    }
    for (const QCborValue &item : map.value(QStringLiteral("orders")).toArray()) {
        const QCborMap o = item.toMap();
        Order order { o.value(QStringLiteral("field")).toString(), o.value(QStringLiteral("desc")).toBool() };
        if (order.field.isEmpty())
            return std::nullopt;
        query.orders.append(order);
    }
    return query;
}

} // namespace lmcloud
