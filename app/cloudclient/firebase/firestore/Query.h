#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/firestore/Error.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/ListenerRegistration.h"
#include "cloudclient/firebase/firestore/QuerySnapshot.h"
#include "cloudclient/firebase/firestore/Source.h"
#include "protocol/DocumentQuery.h"

#include <functional>
#include <memory>
#include <string>

namespace firebase {
namespace internal {
class FirestoreCore;
}
namespace firestore {

// The documents of one collection that pass its filters, in its order. A document lacking a filtered
// or ordered field is left out; integers and doubles compare as numbers; values of different kinds
// never match. Without an order, and between equal values, documents come by id.
class Query
{
public:
    enum class Direction { kAscending, kDescending };
    using Listener = std::function<void(const QuerySnapshot &, Error, const std::string &)>;

    Query() = default;
    virtual ~Query() = default;

    Query WhereEqualTo(const std::string &field, const FieldValue &value) const;
    Query WhereGreaterThan(const std::string &field, const FieldValue &value) const;
    Query OrderBy(const std::string &field, Direction direction = Direction::kAscending) const;

    Future<QuerySnapshot> Get(Source source = Source::kDefault) const;
    ListenerRegistration AddSnapshotListener(Listener listener) const;
    ListenerRegistration AddSnapshotListener(MetadataChanges metadata_changes, Listener listener) const;

protected:
    Query(std::shared_ptr<internal::FirestoreCore> core, const std::string &collectionPath);

    std::shared_ptr<internal::FirestoreCore> m_core;
    lmcloud::DocumentQuery m_query;
    bool m_pathValid = false;
};

} // namespace firestore
} // namespace firebase
