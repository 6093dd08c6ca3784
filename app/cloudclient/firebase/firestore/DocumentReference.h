#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Error.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/ListenerRegistration.h"
#include "cloudclient/firebase/firestore/SetOptions.h"
#include "cloudclient/firebase/firestore/Source.h"

#include <functional>
#include <memory>
#include <string>

namespace firebase {
namespace internal {
class FirestoreCore;
}
namespace firestore {

class CollectionReference;

// One document's path in a client. A path with an empty, "." or ".." segment, or a "\" or control
// character, is accepted here and fails every operation with kErrorInvalidArgument.
class DocumentReference
{
public:
    using Listener = std::function<void(const DocumentSnapshot &, Error, const std::string &)>;

    DocumentReference() = default;
    DocumentReference(std::shared_ptr<internal::FirestoreCore> core, std::string path);

    bool is_valid() const { return m_core != nullptr; }
    std::string id() const;
    std::string path() const { return m_path; }
    CollectionReference Collection(const std::string &collection_path) const;

    Future<DocumentSnapshot> Get(Source source = Source::kDefault) const;
    Future<void> Set(const MapFieldValue &data, const SetOptions &options = SetOptions()) const;
    // Fails with kErrorNotFound when the document does not exist.
    Future<void> Update(const MapFieldValue &data) const;
    Future<void> Delete() const;

    ListenerRegistration AddSnapshotListener(Listener listener) const;
    ListenerRegistration AddSnapshotListener(MetadataChanges metadata_changes, Listener listener) const;

    const std::shared_ptr<internal::FirestoreCore> &core() const { return m_core; }

    friend bool operator==(const DocumentReference &a, const DocumentReference &b)
    {
        return a.m_core == b.m_core && a.m_path == b.m_path;
    }

private:
    std::shared_ptr<internal::FirestoreCore> m_core;
    std::string m_path;
};

} // namespace firestore
} // namespace firebase
