#pragma once

#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/firestore/Error.h"
#include "cloudclient/firebase/firestore/FieldValue.h"
#include "cloudclient/firebase/firestore/SetOptions.h"
#include "protocol/DocumentWrite.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <string>

namespace firebase {
namespace internal {
class FirestoreCore;
}
namespace firestore {

class DocumentReference;

// One run of a transaction function. Reads block and see committed data only (never this client's
// pending writes); writes are kept and committed together when the function returns kErrorOk.
class Transaction
{
public:
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // A missing document reads exists() false with kErrorOk.
    DocumentSnapshot Get(const DocumentReference &document, Error *error_code, std::string *error_message);
    void Set(const DocumentReference &document, const MapFieldValue &data, const SetOptions &options = SetOptions());
    void Delete(const DocumentReference &document);

private:
    friend class internal::FirestoreCore;
    Transaction(std::shared_ptr<internal::FirestoreCore> core, std::uint64_t id);

    std::shared_ptr<internal::FirestoreCore> m_core;
    std::uint64_t m_id = 0;
    QList<lmcloud::DocumentWrite> m_writes;
    bool m_leaseLapsed = false; // the back-end gave the lease away: this run must be repeated
    int m_writeError = kErrorOk;
};

} // namespace firestore
} // namespace firebase
