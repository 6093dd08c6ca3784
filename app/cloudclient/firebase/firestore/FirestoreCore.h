#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/Query.h"
#include "cloudclient/firebase/firestore/Transaction.h"
#include "protocol/DocumentQuery.h"
#include "protocol/DocumentState.h"
#include "protocol/DocumentWrite.h"
#include "protocol/Transport.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace firebase::internal {

class AppCore;
class ListenerSlot;

// The document client behind Firestore and its references.
//
// Latency compensation: every write first enters the overlay, an ordered list of pending writes that
// reads and listeners lay over the back-end's documents (server timestamps null, metadata "pending").
// A commit reply carries the committed documents; they are recorded as acknowledged before the
// overlay entry goes, so no listener ever sees the older data again. Listener views are recomputed
// on the executor after every change and delivered when the documents changed (or, for listeners
// that asked, when only the metadata did).
//
// Thread rules: m_mutex guards the overlay, the acknowledged documents, the target table and the
// terminated flag. The views, server results and delivery state of the targets are touched on the
// executor only. No lock is held while a user callback runs or a request is sent.
class FirestoreCore : public std::enable_shared_from_this<FirestoreCore>
{
public:
    explicit FirestoreCore(std::shared_ptr<AppCore> app);
    ~FirestoreCore();

    const std::shared_ptr<AppCore> &app() const { return m_app; }

    using Core = std::shared_ptr<FirestoreCore>;
    static Future<firestore::DocumentSnapshot> get(const Core &core, const std::string &path);
    static Future<firestore::QuerySnapshot> runQuery(
        const Core &core, const lmcloud::DocumentQuery &query, bool pathValid);
    static Future<void> write(const Core &core, lmcloud::DocumentWrite write);
    // The write of these fields; fails with kErrorInvalidArgument, before anything is encoded or sent, when
    // they nest deeper than the document database takes.
    static Future<void> write(const Core &core, lmcloud::DocumentWrite::Kind kind, const std::string &path,
        const firestore::MapFieldValue &data);
    static firestore::ListenerRegistration listenDocument(const Core &core, const std::string &path,
        bool includeMetadata, firestore::DocumentReference::Listener listener);
    static firestore::ListenerRegistration listenQuery(const Core &core, const lmcloud::DocumentQuery &query,
        bool pathValid, bool includeMetadata, firestore::Query::Listener listener);
    void removeListener(std::uint64_t target, const std::shared_ptr<ListenerSlot> &slot);

    Future<void> runTransaction(std::function<firestore::Error(firestore::Transaction &, std::string &)> update);
    Future<void> waitForPendingWrites();
    Future<void> terminate();

    // A request answered before this returns; for transaction functions on the executor.
    lmcloud::Reply call(lmcloud::Op op, QCborMap body);

    // A document as a listener or a test hands it over.
    struct ViewDocument
    {
        QString path;
        bool exists = false;
        QCborMap data;
        bool pending = false;
    };
    using View = QList<ViewDocument>;
    // Delivers a snapshot to the listeners of a document path (or of queries on a collection path)
    // as if it had come from the back-end, in order with the other snapshots.
    void injectSnapshot(const QString &path, View documents, bool fromCache, int errorCode, std::string errorMessage);

private:
    struct PendingWrite
    {
        std::uint64_t batch = 0;
        lmcloud::DocumentWrite write;
        Promise<void> promise;
    };
    struct Scope
    {
        bool isQuery = false;
        QString path;
        lmcloud::DocumentQuery query;
        bool contains(const QString &documentPath) const;
    };
    struct Target;
    struct Waiter
    {
        std::uint64_t upToBatch = 0;
        Promise<void> promise;
    };

    // A one-shot read: refused at once (on the executor) when closed or invalid, else sent; the reply
    // is turned into the result on the executor.
    template<typename T>
    static Future<T> read(const Core &core, bool valid, lmcloud::Op op, QCborMap body,
        std::function<T(FirestoreCore &, const lmcloud::Reply &)> build);
    bool refuseIfClosed(const std::function<void(int, std::string)> &fail);
    View computeView(const Scope &scope, const QMap<QString, lmcloud::DocumentState> &server, qint64 serverVersion);
    firestore::DocumentSnapshot documentSnapshot(const ViewDocument &document, bool fromCache);
    firestore::QuerySnapshot querySnapshot(const View &view, bool fromCache);
    static firestore::ListenerRegistration listenScope(const Core &core, Scope scope, bool valid, bool includeMetadata,
        std::function<void(const View &, bool, int, const std::string &)> deliver);
    std::shared_ptr<Target> addTarget(
        Scope scope, bool includeMetadata, std::function<void(const View &, bool, int, const std::string &)> deliver);
    // Keeps the newest push of the target for the executor; true when a task must be posted to take it.
    bool queuePush(std::uint64_t target, lmcloud::Reply push);
    void takeQueuedPush(std::uint64_t target);
    void onWatchPush(std::uint64_t target, const lmcloud::Reply &reply);
    void onCommitReply(std::uint64_t batch, const lmcloud::Reply &reply);
    void recordAcknowledged(const QCborMap &body);
    // Recomputes the views of the targets `affected` picks (every target without it) and delivers the
    // changed ones; what a change can reach is all it recomputes.
    void refreshViews(const std::function<bool(const Target &)> &affected = nullptr);
    static std::function<bool(const Target &)> viewsOf(const QString &documentPath);
    void deliver(Target &target, const View &view, bool fromCache, int code, const std::string &message);
    void completeWaiters();
    void runTransactionOnExecutor(
        std::function<firestore::Error(firestore::Transaction &, std::string &)> update, Promise<void> promise);

    std::shared_ptr<AppCore> m_app;

    std::mutex m_writeOrder; // held while a write enters the overlay and leaves for the back-end
    std::mutex m_mutex; // guards every member below
    bool m_terminated = false;
    std::uint64_t m_nextBatch = 1;
    std::deque<PendingWrite> m_overlay;
    QHash<QString, lmcloud::DocumentState> m_acknowledged; // committed documents not yet in every view
    std::uint64_t m_nextTarget = 1;
    std::map<std::uint64_t, std::shared_ptr<Target>> m_targets;
    std::vector<Waiter> m_waiters;
};

} // namespace firebase::internal
