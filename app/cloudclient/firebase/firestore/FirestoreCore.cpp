/*
 * Runs the document client: one-shot reads, writes, listeners and transactions over the App's
 * link. A write enters m_overlay before it is sent; its reply moves the result to m_acknowledged,
 * and computeView() lays both over what the server sent, so reads and listeners see local changes
 * at once. Link callbacks just hand their replies to the App's executor, where views are computed
 * and listeners called. m_mutex guards the overlay, the acknowledged documents, the targets and
 * the waiters, and is released before listeners or promises are called.
 */
#include "cloudclient/firebase/firestore/FirestoreCore.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/ListenerSlot.h"
#include "protocol/DocumentLimits.h"
#include "cloudclient/transport/Link.h"
#include "protocol/ResourcePath.h"

#include <QCborArray>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <future>
#include <limits>
#include <optional>
#include <utility>

namespace firebase::internal {

using firestore::DocumentSnapshot;
using firestore::QuerySnapshot;
using firestore::SnapshotMetadata;

namespace {

const char *const kTerminated = "The client has been terminated.";
const char *const kBadPath = "Invalid document or collection path.";

// Reads a reply's documents, whether sent as one "doc" or a "docs" array, into a map by path. A
// missing "docs" reads as an empty array, so a body with neither gives an empty map; of two
// entries with the same path the later one stays.
QMap<QString, lmcloud::DocumentState> documentsFrom(const QCborMap &body)
{
    QMap<QString, lmcloud::DocumentState> documents;
    if (body.contains(QStringLiteral("doc"))) {
        const lmcloud::DocumentState state
            = lmcloud::DocumentState::fromCbor(body.value(QStringLiteral("doc")).toMap());
        documents.insert(state.path, state);
    }
    for (const QCborValue &item : body.value(QStringLiteral("docs")).toArray()) {
        const lmcloud::DocumentState state = lmcloud::DocumentState::fromCbor(item.toMap());
        documents.insert(state.path, state);
    }
    return documents;
}

// Compares position by position, so the same documents in another order count as a change. The
// pending flag is left out; sameMetadata() looks at that.
bool sameDocuments(const FirestoreCore::View &a, const FirestoreCore::View &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).path != b.at(i).path || a.at(i).exists != b.at(i).exists || a.at(i).data != b.at(i).data)
            return false;
    }
    return true;
}

// Pairs the flags by position without looking at paths, so the answer means something only where
// sameDocuments() holds too; refreshViews() tests both.
bool sameMetadata(const FirestoreCore::View &a, const FirestoreCore::View &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).pending != b.at(i).pending)
            return false;
    }
    return true;
}

} // namespace

// One listener's state: what it watches, the last server result and the last view it was given.
// Shared ownership lets a delivery under way finish after removeListener() has dropped the target
// from m_targets.
struct FirestoreCore::Target
{
    std::uint64_t id = 0;
    Scope scope;
    bool includeMetadata = false;
    std::shared_ptr<ListenerSlot> slot;
    std::function<void(const View &, bool, int, const std::string &)> deliver;
    // The link's handle for the watch; 0 until watch() has returned.
    std::uint64_t watchId = 0;
    // Executor only:
    bool hasServerResult = false;
    qint64 serverVersion = 0;
    QMap<QString, lmcloud::DocumentState> serverDocuments;
    // Whether a view was ever delivered without error. Until then `last` is no basis for
    // comparison, so even an empty first result is sent.
    bool delivered = false;
    View last;
    // Makes the next refresh count as a metadata change, since the views refreshViews() delivers
    // are never from cache.
    bool lastFromCache = false;
    // Guarded by the core's m_mutex: the newest push the executor has not taken yet, and whether a task
    // to take it is posted. Pushes that arrive faster than the executor takes them replace each other
    // (each carries the whole result), so a target queues at most one, whatever the rate of writes.
    std::optional<lmcloud::Reply> queuedPush;
    bool pushPosted = false;
};

// The predicate runs under m_mutex in refreshViews(), so it must not take that lock.
std::function<bool(const FirestoreCore::Target &)> FirestoreCore::viewsOf(const QString &documentPath)
{
    return [documentPath](const Target &target) { return target.scope.contains(documentPath); };
}

// A query's scope is the direct children of its collection, whether or not they match its
// conditions: a write may move a document into or out of the result, so the view must be computed
// either way.
bool FirestoreCore::Scope::contains(const QString &documentPath) const
{
    if (!isQuery)
        return documentPath == path;
    return lmcloud::ResourcePath::parse(documentPath).parentPath() == query.collection;
}

FirestoreCore::FirestoreCore(std::shared_ptr<AppCore> app)
    : m_app(std::move(app))
{
}

FirestoreCore::~FirestoreCore() = default;

// Calls `fail` and returns true when the client is terminated or the App is shutting down. The
// flag is copied out first, so that `fail` runs without m_mutex.
bool FirestoreCore::refuseIfClosed(const std::function<void(int, std::string)> &fail)
{
    bool terminated = false;
    {
        std::lock_guard lock(m_mutex);
        terminated = m_terminated;
    }
    if (terminated || m_app->isShuttingDown()) {
        fail(firestore::kErrorFailedPrecondition, kTerminated);
        return true;
    }
    return false;
}

// ---- reads ----

template<typename T>
Future<T> FirestoreCore::read(const Core &core, bool valid, lmcloud::Op op, QCborMap body,
    std::function<T(FirestoreCore &, const lmcloud::Reply &)> build)
{
    // A null core gives a default-constructed future, as there is no App to complete a promise
    // through.
    if (!core)
        return Future<T>();
    Promise<T> promise;
    const std::shared_ptr<AppCore> &app = core->app();
    if (core->refuseIfClosed([&](int code, std::string message) { app->failLater(promise, code, message); }))
        return promise.future();
    if (!valid) {
        app->failLater(promise, firestore::kErrorInvalidArgument, kBadPath);
        return promise.future();
    }
    app->track(promise.state());
    // The callback holds the client weakly, so a request under way does not keep it alive. It is
    // locked again inside the posted task because the client may go between the two.
    std::weak_ptr<FirestoreCore> weak = core;
    app->link()->send({ op, QString(), std::move(body) }, [weak, promise, build](lmcloud::Reply reply) {
        const Core core = weak.lock();
        if (!core)
            return;
        // `build` runs on the executor rather than in the link's callback, as it computes a view
        // and makes snapshots.
        core->app()->post([weak, promise, build, reply] {
            const Core core = weak.lock();
            if (!core)
                return;
            if (reply.ok())
                promise.succeed(build(*core, reply));
            else
                promise.fail(reply.code, reply.message.toStdString());
        });
    });
    return promise.future();
}

// Even a server read is laid under this client's pending writes, so a get right after a write
// shows that write. A document scope yields exactly one view entry, with exists false for a
// missing document, so value(0) is that entry.
Future<DocumentSnapshot> FirestoreCore::get(const Core &core, const std::string &path)
{
    const QString documentPath = QString::fromStdString(path);
    const bool valid = lmcloud::ResourcePath::parse(documentPath).isDocument();
    return read<DocumentSnapshot>(core, valid, lmcloud::Op::Get, { { QStringLiteral("path"), documentPath } },
        [documentPath](FirestoreCore &self, const lmcloud::Reply &reply) {
            const View view = self.computeView(Scope { false, documentPath, {} }, documentsFrom(reply.body),
                reply.body.value(QStringLiteral("version")).toInteger());
            return self.documentSnapshot(view.value(0), false);
        });
}

Future<QuerySnapshot> FirestoreCore::runQuery(const Core &core, const lmcloud::DocumentQuery &query, bool pathValid)
{
    // The scope takes its path from the query's collection, which is what Scope::contains()
    // compares parents with.
    return read<QuerySnapshot>(core, pathValid, lmcloud::Op::RunQuery, { { QStringLiteral("query"), query.toCbor() } },
        [query](FirestoreCore &self, const lmcloud::Reply &reply) {
            const View view = self.computeView(Scope { true, query.collection, query }, documentsFrom(reply.body),
                reply.body.value(QStringLiteral("version")).toInteger());
            return self.querySnapshot(view, false);
        });
}

FirestoreCore::View FirestoreCore::computeView(
    const Scope &scope, const QMap<QString, lmcloud::DocumentState> &server, qint64 serverVersion)
{
    // Both layers are copied under the lock and applied after it, so other threads are not held up
    // while writes are applied and documents sorted.
    std::deque<PendingWrite> overlay;
    QList<lmcloud::DocumentState> acknowledged;
    {
        std::lock_guard lock(m_mutex);
        for (const PendingWrite &pending : m_overlay) {
            if (scope.contains(pending.write.path))
                overlay.push_back(pending);
        }
        for (const lmcloud::DocumentState &state : std::as_const(m_acknowledged)) {
            // Just states newer than the server result count. With a result at version 5, an
            // acknowledged state of version 7 replaces the server's document, while one of version
            // 5 is already covered by it.
            if (state.version > serverVersion && scope.contains(state.path))
                acknowledged.append(state);
        }
    }
    // Three layers, the later over the earlier: server n=1, acknowledged n=2 and a pending write
    // of n=3 leave n=3, marked pending. A nullopt means the document does not exist; an absent
    // path reads the same way through value().
    QMap<QString, std::optional<QCborMap>> documents;
    for (const lmcloud::DocumentState &state : server)
        documents.insert(state.path, state.exists ? std::optional<QCborMap>(state.data) : std::nullopt);
    for (const lmcloud::DocumentState &state : acknowledged)
        documents.insert(state.path, state.exists ? std::optional<QCborMap>(state.data) : std::nullopt);
    QSet<QString> pending;
    // Overlay order is the order the writes were made, so each one applies to the result of those
    // before it.
    for (const PendingWrite &write : overlay) {
        const lmcloud::WriteOutcome outcome
            = lmcloud::applyWrite(write.write, documents.value(write.write.path), QCborValue(nullptr));
        if (outcome.code != lmcloud::kOk)
            continue; // an update of a document this client does not see: nothing to show until the reply
        documents.insert(write.write.path, outcome.exists ? std::optional<QCborMap>(outcome.data) : std::nullopt);
        // Also marks a pending delete: a document view then shows exists false with pending set,
        // whereas in a query the document just leaves the list.
        pending.insert(write.write.path);
    }

    View view;
    if (!scope.isQuery) {
        const std::optional<QCborMap> data = documents.value(scope.path);
        view.append(
            ViewDocument { scope.path, data.has_value(), data.value_or(QCborMap()), pending.contains(scope.path) });
        return view;
    }
    // The conditions are tested again here because an acknowledged or pending write may have
    // changed whether a document matches; the server's choice holds for its own data alone.
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        if (it.value() && scope.query.matches(*it.value()))
            view.append(ViewDocument { it.key(), true, *it.value(), pending.contains(it.key()) });
    }
    // The map is ordered by path, so the query's order is made here. The comparison gets the last
    // path segment beside the data, such as "b" for "notes/b".
    std::sort(view.begin(), view.end(), [&](const ViewDocument &a, const ViewDocument &b) {
        return scope.query.lessThan(
            a.path.section(QLatin1Char('/'), -1), a.data, b.path.section(QLatin1Char('/'), -1), b.data);
    });
    return view;
}

DocumentSnapshot FirestoreCore::documentSnapshot(const ViewDocument &document, bool fromCache)
{
    // shared_from_this() needs the core to be owned by a shared_ptr, as it is when Firestore makes
    // it.
    return DocumentSnapshot(shared_from_this(), document.path.toStdString(), document.exists, document.data,
        SnapshotMetadata(document.pending, fromCache));
}

// The query counts as pending as soon as one of its documents does; an empty view is never
// pending.
QuerySnapshot FirestoreCore::querySnapshot(const View &view, bool fromCache)
{
    std::vector<DocumentSnapshot> documents;
    bool anyPending = false;
    for (const ViewDocument &document : view) {
        documents.push_back(documentSnapshot(document, fromCache));
        anyPending = anyPending || document.pending;
    }
    return QuerySnapshot(std::move(documents), SnapshotMetadata(anyPending, fromCache));
}

// ---- writes ----

Future<void> FirestoreCore::write(const Core &core, lmcloud::DocumentWrite write)
{
    // The checks come before the overlay is touched, so a refused write never shows in a view.
    // From there on the write is pending until onCommitReply() removes it.
    if (!core)
        return Future<void>();
    Promise<void> promise;
    const std::shared_ptr<AppCore> &app = core->app();
    if (core->refuseIfClosed([&](int code, std::string message) { app->failLater(promise, code, message); }))
        return promise.future();
    if (!lmcloud::ResourcePath::parse(write.path).isDocument()) {
        app->failLater(promise, firestore::kErrorInvalidArgument, kBadPath);
        return promise.future();
    }
    app->track(promise.state());
    std::weak_ptr<FirestoreCore> weak = core;
    // Held until this returns, so two threads cannot interleave between taking a batch number and
    // sending: batch order, overlay order and send order stay the same. m_mutex covers just the
    // overlay entry and is free again before the link is called, since link callbacks take it in
    // queuePush().
    std::lock_guard order(core->m_writeOrder);
    std::uint64_t batch = 0;
    {
        std::lock_guard lock(core->m_mutex);
        batch = core->m_nextBatch++;
        core->m_overlay.push_back(PendingWrite { batch, write, promise });
    }
    // Posted before the send, so the views that show the write as pending are queued ahead of the
    // task that handles its reply.
    app->post([weak, path = write.path] {
        if (const Core core = weak.lock())
            core->refreshViews(viewsOf(path));
    });
    app->link()->send(
        { lmcloud::Op::Commit, QString(), { { QStringLiteral("writes"), QCborArray { write.toCbor() } } } },
        [weak, batch](lmcloud::Reply reply) {
            const Core core = weak.lock();
            if (!core)
                return;
            // The batch number, not the path, ties the reply to its overlay entry, as several
            // writes to one document may be pending at once.
            core->app()->post([weak, batch, reply] {
                if (const Core core = weak.lock())
                    core->onCommitReply(batch, reply);
            });
        });
    return promise.future();
}

Future<void> FirestoreCore::write(
    const Core &core, lmcloud::DocumentWrite::Kind kind, const std::string &path, const firestore::MapFieldValue &data)
{
    // This check comes ahead of the closed-client check in the other overload, so fields that may
    // not be sent fail with kErrorInvalidArgument even after terminate().
    if (core) {
        // Refused before anything is built: encoding the fields, or applying an update's paths to the
        // pending view, costs what they hold.
        const QString problem = fieldsProblem(kind == lmcloud::DocumentWrite::Kind::Update, path, data);
        if (!problem.isEmpty()) {
            Promise<void> promise;
            core->app()->failLater(promise, firestore::kErrorInvalidArgument, problem.toStdString());
            return promise.future();
        }
    }
    return write(core, { kind, QString::fromStdString(path), encodeMap(data) });
}

// The caller holds m_mutex. Just the newest state of a path is kept: if version 12 is recorded and
// version 11 arrives later, 12 stays.
void FirestoreCore::recordAcknowledged(const QCborMap &body)
{
    for (const lmcloud::DocumentState &state : documentsFrom(body)) {
        auto it = m_acknowledged.find(state.path);
        if (it == m_acknowledged.end() || it->version < state.version)
            m_acknowledged.insert(state.path, state);
    }
}

// Settles one write, on the executor. Its order matters: the result is recorded and the overlay
// entry removed under one lock, then the views are refreshed, then the write's own future
// completes, and last the waiters. A listener has thus been offered the settled view before the
// future completes. After a refusal the same refresh takes the write's effect out of the views
// again.
void FirestoreCore::onCommitReply(std::uint64_t batch, const lmcloud::Reply &reply)
{
    std::optional<Promise<void>> promise;
    QString path;
    {
        std::lock_guard lock(m_mutex);
        if (reply.ok())
            recordAcknowledged(reply.body); // before the overlay entry goes: no view falls back to older data
        auto it = std::find_if(m_overlay.begin(), m_overlay.end(),
            [batch](const PendingWrite &pending) { return pending.batch == batch; });
        // With no entry found the path stays empty, and the empty predicate passed below makes
        // refreshViews() take in all targets.
        if (it != m_overlay.end()) {
            promise = it->promise;
            path = it->write.path;
            m_overlay.erase(it);
        }
    }
    // The acknowledged documents are the write's own.
    refreshViews(path.isEmpty() ? std::function<bool(const Target &)>() : viewsOf(path));
    if (promise) {
        if (reply.ok())
            promise->succeed();
        else
            promise->fail(reply.code, reply.message.toStdString());
    }
    completeWaiters();
}

Future<void> FirestoreCore::waitForPendingWrites()
{
    Promise<void> promise;
    if (refuseIfClosed([&](int code, std::string message) { m_app->failLater(promise, code, message); }))
        return promise.future();
    m_app->track(promise.state());
    {
        std::lock_guard lock(m_mutex);
        // Notes the last batch handed out, so writes made after this call do not hold the waiter
        // up.
        m_waiters.push_back(Waiter { m_nextBatch - 1, promise });
    }
    std::weak_ptr<FirestoreCore> weak = weak_from_this();
    // Needed when nothing is pending: no commit reply would come to complete the waiter.
    m_app->post([weak] {
        if (const Core core = weak.lock())
            core->completeWaiters();
    });
    return promise.future();
}

void FirestoreCore::completeWaiters()
{
    std::vector<Promise<void>> done;
    {
        std::lock_guard lock(m_mutex);
        // The overlay is in batch order, so its front is the oldest pending write. With batches 4
        // and 6 pending and m_nextBatch 7, a waiter for 6 compares 6 < 4 and stays; once both are
        // gone the bound is 7 and it completes. A reply for 6 alone changes nothing while 4 is
        // pending.
        const std::uint64_t oldestPending = m_overlay.empty() ? m_nextBatch : m_overlay.front().batch;
        auto finished = [&](const Waiter &waiter) { return waiter.upToBatch < oldestPending; };
        for (const Waiter &waiter : m_waiters) {
            if (finished(waiter))
                done.push_back(waiter.promise);
        }
        m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(), finished), m_waiters.end());
    }
    // Completed outside the lock, so that code run by a completion may call back into the client.
    for (const Promise<void> &promise : done)
        promise.succeed();
}

// ---- listeners ----

std::shared_ptr<FirestoreCore::Target> FirestoreCore::addTarget(
    Scope scope, bool includeMetadata, std::function<void(const View &, bool, int, const std::string &)> deliver)
{
    auto target = std::make_shared<Target>();
    target->scope = std::move(scope);
    target->includeMetadata = includeMetadata;
    target->slot = std::make_shared<ListenerSlot>();
    target->deliver = std::move(deliver);
    {
        // The flag is tested under the same lock that inserts the target. terminate() sets it and
        // collects the targets under that lock, so a target is either refused here or seen there.
        std::lock_guard lock(m_mutex);
        if (m_terminated)
            return nullptr;
        target->id = m_nextTarget++;
        m_targets[target->id] = target;
    }
    QCborMap body;
    if (target->scope.isQuery)
        body.insert(QStringLiteral("query"), target->scope.query.toCbor());
    else
        body.insert(QStringLiteral("path"), target->scope.path);
    std::weak_ptr<FirestoreCore> weak = weak_from_this();
    const std::uint64_t id = target->id;
    // Called without m_mutex, which the callback takes in queuePush(). The callback carries the
    // target's id rather than the target, so a push for a removed listener finds nothing and is
    // dropped.
    const std::uint64_t watchId
        = m_app->link()->watch({ lmcloud::Op::Watch, QString(), body }, [weak, id](lmcloud::Reply push) {
              const Core core = weak.lock();
              if (!core || !core->queuePush(id, std::move(push)))
                  return;
              core->app()->post([weak, id] {
                  if (const Core core = weak.lock())
                      core->takeQueuedPush(id);
              });
          });
    std::lock_guard lock(m_mutex);
    target->watchId = watchId;
    return target;
}

firestore::ListenerRegistration FirestoreCore::listenDocument(
    const Core &core, const std::string &path, bool includeMetadata, firestore::DocumentReference::Listener listener)
{
    if (!core || !listener)
        return {};
    // Held weakly because the core owns the target and the target owns this function; a strong
    // pointer would be a cycle that keeps the client alive.
    std::weak_ptr<FirestoreCore> weak = core;
    auto deliver = [weak, listener](const View &view, bool fromCache, int code, const std::string &message) {
        const Core core = weak.lock();
        if (!core)
            return;
        // On an error the listener gets a default snapshot beside the code, never the view.
        listener(code ? DocumentSnapshot() : core->documentSnapshot(view.value(0), fromCache), firestore::Error(code),
            message);
    };
    const QString documentPath = QString::fromStdString(path);
    const bool valid = lmcloud::ResourcePath::parse(documentPath).isDocument();
    return listenScope(core, Scope { false, documentPath, {} }, valid, includeMetadata, std::move(deliver));
}

firestore::ListenerRegistration FirestoreCore::listenQuery(const Core &core, const lmcloud::DocumentQuery &query,
    bool pathValid, bool includeMetadata, firestore::Query::Listener listener)
{
    if (!core || !listener)
        return {};
    std::weak_ptr<FirestoreCore> weak = core;
    // The weak pointer avoids the same ownership cycle as in listenDocument().
    auto deliver = [weak, listener](const View &view, bool fromCache, int code, const std::string &message) {
        const Core core = weak.lock();
        if (!core)
            return;
        listener(code ? QuerySnapshot() : core->querySnapshot(view, fromCache), firestore::Error(code), message);
    };
    return listenScope(core, Scope { true, query.collection, query }, pathValid, includeMetadata, std::move(deliver));
}

// Shared end of both listen calls: refuses a closed client or a bad path, or else adds a target
// and returns its registration. An empty `deliver` is not expected here, as both callers turn away
// an empty listener first.
firestore::ListenerRegistration FirestoreCore::listenScope(const Core &core, Scope scope, bool valid,
    bool includeMetadata, std::function<void(const View &, bool, int, const std::string &)> deliver)
{
    const std::shared_ptr<AppCore> &app = core->app();
    // Serves the refused registration alone; a target that is added brings its own slot.
    auto slot = std::make_shared<ListenerSlot>();
    int refusal = firestore::kErrorOk;
    std::string message;
    if (core->refuseIfClosed([&](int code, std::string text) {
            refusal = code;
            message = std::move(text);
        })) {
    } else if (!valid) {
        refusal = firestore::kErrorInvalidArgument;
        message = kBadPath;
    }
    if (refusal != firestore::kErrorOk) {
        // The listener hears of the refusal once, on the executor, like any other listener error.
        app->post([slot, deliver, refusal, message] {
            // The slot is asked when the task runs, not when it is posted, since the registration
            // may be removed in between.
            if (slot->begin()) {
                deliver(View(), false, refusal, message);
                slot->end();
            }
        });
        return firestore::ListenerRegistration(core, 0, slot);
    }
    const std::shared_ptr<Target> target = core->addTarget(std::move(scope), includeMetadata, std::move(deliver));
    if (!target)
        return firestore::ListenerRegistration(core, 0, slot);
    return firestore::ListenerRegistration(core, target->id, target->slot);
}

// Closes the slot first, then forgets the target, then ends the watch. A second call for the same
// target finds no entry and returns, so the watch is ended once at most.
void FirestoreCore::removeListener(std::uint64_t target, const std::shared_ptr<ListenerSlot> &slot)
{
    // The slot is told whether this is the executor, since removal may come from there, as it does
    // from onWatchPush(). m_mutex is not held, so a listener that is running can still use the
    // client.
    slot->remove(m_app->isExecutorThread());
    std::uint64_t watchId = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(target);
        if (it == m_targets.end())
            return;
        watchId = it->second->watchId;
        m_targets.erase(it);
    }
    if (watchId && m_app->link())
        m_app->link()->unwatch(watchId);
}

// Returns true when the caller must post takeQueuedPush(). Of three pushes that arrive before the
// executor gets to them, the first returns true, the other two replace it and return false, and
// the one task then takes the third.
bool FirestoreCore::queuePush(std::uint64_t id, lmcloud::Reply push)
{
    std::lock_guard lock(m_mutex);
    auto it = m_targets.find(id);
    if (it == m_targets.end())
        return false;
    Target &target = *it->second;
    // A refusal ends the watch: nothing after it replaces it.
    if (!target.queuedPush || target.queuedPush->ok())
        target.queuedPush = std::move(push);
    return !std::exchange(target.pushPosted, true);
}

void FirestoreCore::takeQueuedPush(std::uint64_t id)
{
    std::optional<lmcloud::Reply> push;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(id);
        if (it == m_targets.end())
            return;
        // Push and flag are cleared under one lock: a push that comes later finds pushPosted false
        // and has a new task posted, so none is left lying.
        push = std::exchange(it->second->queuedPush, std::nullopt);
        it->second->pushPosted = false;
    }
    if (push)
        onWatchPush(id, *push);
}

void FirestoreCore::onWatchPush(std::uint64_t id, const lmcloud::Reply &reply)
{
    std::shared_ptr<Target> target;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(id);
        if (it == m_targets.end())
            return;
        // The shared pointer keeps the target alive through the delivery and through
        // removeListener(), which erases it from the map.
        target = it->second;
    }
    if (!reply.ok()) {
        // The back-end ends a watch it refuses; so does the listener after hearing the error once.
        deliver(*target, View(), false, reply.code, reply.message.toStdString());
        removeListener(id, target->slot);
        return;
    }
    // The new result replaces the old one whole; nothing is merged from the push before it.
    target->serverDocuments = documentsFrom(reply.body);
    target->serverVersion = reply.body.value(QStringLiteral("version")).toInteger();
    target->hasServerResult = true;
    // Only this target's server result changed.
    refreshViews([id](const Target &candidate) { return candidate.id == id; });
}

// Computes the affected views again and delivers those that changed, then drops acknowledged
// documents no view needs. An empty `affected` means all targets. Runs on the executor, which
// alone touches the targets' server results and last views.
void FirestoreCore::refreshViews(const std::function<bool(const Target &)> &affected)
{
    // The targets are copied so that m_mutex is free in the loop below: computeView() takes it,
    // and a listener may remove itself or others. One removed meanwhile is still in this list, and
    // its slot then decides in deliver().
    std::vector<std::shared_ptr<Target>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[id, target] : m_targets) {
            if (!affected || affected(*target))
                targets.push_back(target);
        }
    }
    for (const std::shared_ptr<Target> &target : targets) {
        // Pending writes alone make no first snapshot; the listener waits for the server's first
        // result.
        if (!target->hasServerResult)
            continue;
        const View view = computeView(target->scope, target->serverDocuments, target->serverVersion);
        // When a write is acknowledged unchanged, the data stays equal and pending goes from true
        // to false: documentsChanged is false and metadataChanged true, so just listeners that
        // asked for metadata are called.
        const bool documentsChanged = !target->delivered || !sameDocuments(view, target->last);
        const bool metadataChanged = target->lastFromCache || !sameMetadata(view, target->last);
        if (documentsChanged || (metadataChanged && target->includeMetadata))
            deliver(*target, view, false, firestore::kErrorOk, std::string());
        else
            target->last = view; // a metadata-only change this listener did not ask for
    }
    // Acknowledged documents are needed until every view has a newer result of its own.
    std::lock_guard lock(m_mutex);
    // With views at versions 10 and 14 the bound is 10: acknowledged states of versions 9 and 10
    // go, one of version 12 stays for the older view. With no targets the bound stays at the
    // maximum and all of them go.
    qint64 oldestView = std::numeric_limits<qint64>::max();
    for (const auto &[id, target] : m_targets) {
        // A target without a result may still get one older than an acknowledged write, so nothing
        // is dropped until it has its first.
        if (!target->hasServerResult)
            return;
        oldestView = std::min(oldestView, target->serverVersion);
    }
    for (auto it = m_acknowledged.begin(); it != m_acknowledged.end();) {
        if (it->version <= oldestView)
            it = m_acknowledged.erase(it);
        else
            ++it;
    }
}

void FirestoreCore::deliver(Target &target, const View &view, bool fromCache, int code, const std::string &message)
{
    // An error leaves the last view as it was. The view is recorded before the slot is asked, so
    // the comparison state moves on even when the listener is not called.
    if (code == firestore::kErrorOk) {
        target.last = view;
        target.lastFromCache = fromCache;
        target.delivered = true;
    }
    // begin() and end() bracket the listener's call; a refused begin() must have no end().
    if (!target.slot->begin())
        return;
    target.deliver(view, fromCache, code, message);
    target.slot->end();
}

// Hands a made-up snapshot to the listeners on exactly this path, past the server result and the
// overlay. A query's listener gets the documents as given, neither filtered nor sorted.
void FirestoreCore::injectSnapshot(
    const QString &path, View documents, bool fromCache, int errorCode, std::string errorMessage)
{
    std::weak_ptr<FirestoreCore> weak = weak_from_this();
    // Heard by the listeners when this returns (from any thread but the executor's): a step the caller
    // takes next, such as going online, comes after the snapshot, as it would after a cache read.
    auto heard = std::make_shared<std::promise<void>>();
    std::future<void> delivered = heard->get_future();
    const bool posted = m_app->post([weak, path, documents, fromCache, errorCode, errorMessage, heard] {
        // Set on each way out of the task, including the early return when the client is gone;
        // otherwise the caller would wait for ever.
        const auto done = qScopeGuard([&heard] { heard->set_value(); });
        const Core core = weak.lock();
        if (!core)
            return;
        std::vector<std::shared_ptr<Target>> targets;
        {
            std::lock_guard lock(core->m_mutex);
            for (const auto &[id, target] : core->m_targets) {
                if (target->scope.isQuery ? target->scope.query.collection == path : target->scope.path == path)
                    targets.push_back(target);
            }
        }
        for (const std::shared_ptr<Target> &target : targets) {
            // A document's listener takes its own entry from the list, or a non-existing document
            // when the list has none, so its view has one entry as computeView() would give it.
            View view = documents;
            if (!target->scope.isQuery) {
                auto it = std::find_if(documents.begin(), documents.end(),
                    [&](const ViewDocument &document) { return document.path == path; });
                view = { it != documents.end() ? *it : ViewDocument { path, false, {}, false } };
            }
            core->deliver(*target, view, fromCache, errorCode, errorMessage);
        }
    });
    // On the executor the wait would block the very thread that has to run the task, so there the
    // snapshot is delivered after this returns.
    if (posted && !m_app->isExecutorThread())
        delivered.wait();
}

// ---- transactions ----

lmcloud::Reply FirestoreCore::call(lmcloud::Op op, QCborMap body)
{
    // Sends a request and blocks until its reply, so it must not be used on the thread that runs
    // the link's callbacks. The promise is shared because a std::promise cannot be copied along
    // with the lambda.
    auto reply = std::make_shared<std::promise<lmcloud::Reply>>();
    std::future<lmcloud::Reply> answer = reply->get_future();
    m_app->link()->send(
        { op, QString(), std::move(body) }, [reply](lmcloud::Reply r) { reply->set_value(std::move(r)); });
    return answer.get();
}

Future<void> FirestoreCore::runTransaction(
    std::function<firestore::Error(firestore::Transaction &, std::string &)> update)
{
    Promise<void> promise;
    if (refuseIfClosed([&](int code, std::string message) { m_app->failLater(promise, code, message); }))
        return promise.future();
    if (!update) {
        m_app->failLater(promise, firestore::kErrorInvalidArgument, "No transaction function.");
        return promise.future();
    }
    m_app->track(promise.state());
    std::weak_ptr<FirestoreCore> weak = weak_from_this();
    // The promise goes along with the task, and the client is held weakly until the task starts;
    // from then on the locked pointer keeps it alive for the whole transaction.
    m_app->post([weak, update, promise] {
        if (const Core core = weak.lock())
            core->runTransactionOnExecutor(update, promise);
    });
    return promise.future();
}

// Holds the executor from the first begin to the last reply. Completions and listener calls posted
// meanwhile wait, so `update` must not wait on another future of this client: it would never
// complete.
void FirestoreCore::runTransactionOnExecutor(
    std::function<firestore::Error(firestore::Transaction &, std::string &)> update, Promise<void> promise)
{
    constexpr int kMaxRuns = 5;
    // Each pass begins a new transaction and calls `update` again, so the function must bear being
    // run more than once. A lapsed lease, an aborted commit and the forced second run each use up
    // one of the five passes.
    for (int run = 1; run <= kMaxRuns; ++run) {
        const lmcloud::Reply begun = call(lmcloud::Op::BeginTransaction, {});
        if (!begun.ok()) {
            promise.fail(begun.code, begun.message.toStdString());
            return;
        }
        const std::uint64_t id = std::uint64_t(begun.body.value(QStringLiteral("tx")).toInteger());
        // Made anew for each run, so writes gathered by an earlier run are not sent again.
        firestore::Transaction transaction(shared_from_this(), id);
        std::string message;
        const firestore::Error result = update(transaction, message);
        const QCborMap txBody { { QStringLiteral("tx"), qint64(id) } };
        // Tested before the function's result: an error returned after the lease lapsed leads to
        // another run, not to a failure.
        if (transaction.m_leaseLapsed) {
            call(lmcloud::Op::TxRollback, txBody);
            continue;
        }
        // The function's own error takes precedence over one noted by the transaction's writes.
        // Either way nothing is committed and there is no further run.
        if (result != firestore::kErrorOk || transaction.m_writeError != firestore::kErrorOk) {
            call(lmcloud::Op::TxRollback, txBody);
            if (result == firestore::kErrorOk)
                message = kBadPath;
            promise.fail(result != firestore::kErrorOk ? result : transaction.m_writeError, message);
            return;
        }
        // Rolls back a first run that went well, so that `update` is seen to run twice; four
        // passes are left for the commit.
        if (run == 1 && m_app->runTransactionsTwice) {
            call(lmcloud::Op::TxRollback, txBody);
            continue;
        }
        // The writes travel in one commit, in the order the function made them.
        QCborArray writes;
        for (const lmcloud::DocumentWrite &write : transaction.m_writes)
            writes.append(write.toCbor());
        QCborMap commitBody = txBody;
        commitBody.insert(QStringLiteral("writes"), writes);
        const lmcloud::Reply committed = call(lmcloud::Op::TxCommit, commitBody);
        if (!committed.ok()) {
            // A refused or lost commit may leave the transaction open on the back-end, holding the
            // store's write lease until it lapses; ending it (harmless when already ended) lets the
            // writers waiting behind it go on at once.
            call(lmcloud::Op::TxRollback, txBody);
        }
        // An aborted commit is worth another run; other failures end the transaction with their
        // own code.
        if (committed.code == lmcloud::kAborted)
            continue;
        if (!committed.ok()) {
            promise.fail(committed.code, committed.message.toStdString());
            return;
        }
        // The transaction's writes never were in the overlay, so listeners first see them here.
        // Recording them as acknowledged shows them before the watches push a newer result.
        QStringList paths;
        {
            std::lock_guard lock(m_mutex);
            recordAcknowledged(committed.body);
            for (const lmcloud::DocumentState &state : documentsFrom(committed.body))
                paths.append(state.path);
        }
        refreshViews([paths](const Target &target) {
            return std::any_of(
                paths.cbegin(), paths.cend(), [&](const QString &path) { return target.scope.contains(path); });
        });
        // Completed after the refresh, so listeners have been offered the new documents first.
        promise.succeed();
        return;
    }
    // Reached when all five passes ended in a rerun, for example after five lapsed leases.
    promise.fail(firestore::kErrorAborted, "The transaction could not be committed.");
}

// May be called again: the second time there are no targets left and the future succeeds just the
// same. Writes already sent are left alone, and their replies still settle them while the client
// lives.
Future<void> FirestoreCore::terminate()
{
    Promise<void> promise;
    std::vector<std::shared_ptr<Target>> targets;
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
        for (const auto &[id, target] : m_targets)
            targets.push_back(target);
    }
    // Outside the lock above, since removeListener() takes m_mutex itself.
    for (const std::shared_ptr<Target> &target : targets)
        removeListener(target->id, target->slot);
    m_app->succeedLater(promise);
    return promise.future();
}

} // namespace firebase::internal
