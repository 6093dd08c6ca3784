#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <optional>

namespace lmcloud {

// A query over the documents of one collection: equality and greater-than filters and ascending or
// descending orders. The back-end and the client's write overlay both decide with this one matcher.
// A document lacking a filtered or ordered field is left out; values of different kinds never match.
class DocumentQuery
{
public:
    enum class Comparison { Equal, GreaterThan };
    struct Filter
    {
        QString field;
        Comparison comparison = Comparison::Equal;
        QCborValue value;
    };
    struct Order
    {
        QString field;
        bool descending = false;
    };

    QString collection;
    QList<Filter> filters;
    QList<Order> orders;

    bool matches(const QCborMap &data) const;
    // Strict weak order of two matching documents: the orders in turn, ties by document id
    // (in the direction of the last order).
    bool lessThan(const QString &idA, const QCborMap &a, const QString &idB, const QCborMap &b) const;

    QCborMap toCbor() const;
    static std::optional<DocumentQuery> fromCbor(const QCborMap &map);
};

} // namespace lmcloud
