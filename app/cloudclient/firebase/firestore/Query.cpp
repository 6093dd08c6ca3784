/*
 * Builds a collection query step by step and hands it to FirestoreCore to run or to listen on.
 * Each refinement copies the query, appends to the copy and returns it, so a base query can be
 * reused for several variants. Path validity is worked out once in the constructor, travels with
 * the copies and is passed along with the query.
 */
#include "cloudclient/firebase/firestore/Query.h"

#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"
#include "protocol/ResourcePath.h"

namespace firebase::firestore {

Query::Query(std::shared_ptr<internal::FirestoreCore> core, const std::string &collectionPath)
    : m_core(std::move(core))
    , m_pathValid(lmcloud::ResourcePath::parse(QString::fromStdString(collectionPath)).isCollection())
{
    m_query.collection = QString::fromStdString(collectionPath);
}

Query Query::WhereEqualTo(const std::string &field, const FieldValue &value) const
{
    // Copying as a plain Query also drops whatever a derived class adds.
    Query next = *this;
    next.m_query.filters.append({ QString::fromStdString(field), lmcloud::DocumentQuery::Comparison::Equal,
        internal::encodeFieldValue(value) });
    return next;
}

Query Query::WhereGreaterThan(const std::string &field, const FieldValue &value) const
{
    Query next = *this;
    next.m_query.filters.append({ QString::fromStdString(field), lmcloud::DocumentQuery::Comparison::GreaterThan,
        internal::encodeFieldValue(value) });
    return next;
}

Query Query::OrderBy(const std::string &field, Direction direction) const
{
    Query next = *this;
    // Orders accumulate: a second call appends another key after the first instead of replacing
    // it.
    next.m_query.orders.append({ QString::fromStdString(field), direction == Direction::kDescending });
    return next;
}

Future<QuerySnapshot> Query::Get(Source) const
{
    // The source argument is ignored, since both values read the back-end.
    return internal::FirestoreCore::runQuery(m_core, m_query, m_pathValid);
}

ListenerRegistration Query::AddSnapshotListener(Listener listener) const
{
    return AddSnapshotListener(MetadataChanges::kExclude, std::move(listener));
}

ListenerRegistration Query::AddSnapshotListener(MetadataChanges metadata_changes, Listener listener) const
{
    return internal::FirestoreCore::listenQuery(
        m_core, m_query, m_pathValid, metadata_changes == MetadataChanges::kInclude, std::move(listener));
}

} // namespace firebase::firestore
