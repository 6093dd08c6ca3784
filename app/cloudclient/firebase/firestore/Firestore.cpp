/*
 * Forwards the calls on the database client to one FirestoreCore, which it creates and shares with
 * the collection and document references it hands out. Those references hold the core, not this
 * object. Paths are passed on unchecked here; the core checks a path when it is read, written or
 * listened to.
 */
#include "cloudclient/firebase/firestore/Firestore.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"

namespace firebase::firestore {

Firestore *Firestore::GetInstance(App *app, InitResult *init_result_out)
{
    // The factory uses plain new inside a member function because the constructor is private.
    return internal::AppCore::moduleOf<Firestore>(
        app, "firestore", [](std::shared_ptr<internal::AppCore> core) { return new Firestore(std::move(core)); },
        init_result_out);
}

Firestore *Firestore::GetInstance(InitResult *init_result_out)
{
    return GetInstance(App::GetInstance(), init_result_out);
}

Firestore::Firestore(std::shared_ptr<internal::AppCore> app)
    : m_core(std::make_shared<internal::FirestoreCore>(std::move(app)))
{
}

Firestore::~Firestore() = default;

App *Firestore::app() const
{
    return m_core->app()->app();
}

CollectionReference Firestore::Collection(const std::string &collection_path) const
{
    return CollectionReference(m_core, collection_path);
}

DocumentReference Firestore::Document(const std::string &document_path) const
{
    return DocumentReference(m_core, document_path);
}

Future<void> Firestore::RunTransaction(std::function<Error(Transaction &, std::string &)> update)
{
    return m_core->runTransaction(std::move(update));
}

Future<void> Firestore::WaitForPendingWrites()
{
    return m_core->waitForPendingWrites();
}

Future<void> Firestore::Terminate()
{
    return m_core->terminate();
}

void Firestore::shutdownForApp()
{
    // The future is dropped: terminate() has removed the listeners by the time it returns.
    m_core->terminate();
}

} // namespace firebase::firestore
