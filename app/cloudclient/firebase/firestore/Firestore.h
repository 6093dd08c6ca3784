#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/InitResult.h"
#include "cloudclient/firebase/firestore/CollectionReference.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/Error.h"
#include "cloudclient/firebase/firestore/Transaction.h"

#include <functional>
#include <memory>
#include <string>

namespace firebase {

class App;

namespace internal {
class AppCore;
class FirestoreCore;
} // namespace internal

namespace firestore {

// The App's document database client (the default database). Writes show in this client's reads and
// listeners at once, marked as pending, and complete in the order they were made once the back-end
// has them. Completions, listener calls and transaction functions run on the App's executor thread,
// never inside the call that started them.
class Firestore
{
public:
    // Null, with kInitResultFailedMissingDependency, when the App's back-end could not be opened.
    static Firestore *GetInstance(App *app, InitResult *init_result_out = nullptr);
    static Firestore *GetInstance(InitResult *init_result_out = nullptr);

    ~Firestore();
    Firestore(const Firestore &) = delete;
    Firestore &operator=(const Firestore &) = delete;

    App *app() const;

    CollectionReference Collection(const std::string &collection_path) const;
    DocumentReference Document(const std::string &document_path) const;

    // Runs `update` on the executor, reading and writing through the transaction; it is run again only
    // when the store's write lease lapsed (at most five runs, then kErrorAborted). An error it returns
    // fails the future with that code and its message.
    Future<void> RunTransaction(std::function<Error(Transaction &, std::string &)> update);
    // Completes once every write made before it has been acknowledged or refused.
    Future<void> WaitForPendingWrites();
    // Removes every listener; later calls fail with kErrorFailedPrecondition.
    Future<void> Terminate();

    // Called by the App when it goes.
    void shutdownForApp();
    // The client's machinery, for the test hooks.
    const std::shared_ptr<internal::FirestoreCore> &core() const { return m_core; }

private:
    explicit Firestore(std::shared_ptr<internal::AppCore> app);
    std::shared_ptr<internal::FirestoreCore> m_core;
};

} // namespace firestore
} // namespace firebase
