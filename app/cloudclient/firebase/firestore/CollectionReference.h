#pragma once

#include "cloudclient/firebase/firestore/Query.h"

#include <string>

namespace firebase::firestore {

class DocumentReference;

class CollectionReference : public Query
{
public:
    CollectionReference() = default;
    CollectionReference(std::shared_ptr<internal::FirestoreCore> core, std::string path);

    std::string id() const;
    std::string path() const { return m_path; }
    // A document of this collection; a bad id gives a reference whose operations fail with kErrorInvalidArgument.
    DocumentReference Document(const std::string &document_path) const;

private:
    std::string m_path;
};

} // namespace firebase::firestore
