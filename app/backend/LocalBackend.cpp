/*
 * Serves documents, objects, accounts and functions from inside the process, over SQLite in a
 * private folder or a PostgreSQL database shared by several servers. Calls from other threads post
 * to the store thread, which runs requests, watches, transactions and the write lease; sign-in
 * password checks go to a worker thread and back. open comes first: it finds or starts the
 * back-end, and start builds the stores in a fixed order. A document request passes body checks,
 * then the rules, and for writes the lease; a commit then notifies the watches it touches.
 * Requests the lease holds up queue in `waiting`, which each release drains.
 */
#include "backend/LocalBackend.h"

#include "backend/CallableHttpListener.h"
#include "backend/CaseOwners.h"
#include "backend/CaseTombstones.h"
#include "backend/LocalBackendPrivate.h"
#include "backend/ObjectBytes.h"
#include "backend/PostgresDatabase.h"
#include "backend/SignInFailures.h"
#include "backend/SqlSchema.h"
#include "backend/SqliteDatabase.h"
#include "protocol/DocumentLimits.h"
#include "protocol/PrivateFile.h"
#include "protocol/ResourcePath.h"
#include "protocol/SignInRefusal.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUuid>

#include <sodium.h>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace lmcloud {

namespace {

// Both key loaders go by this length: a token.key file of another size is replaced, a database key
// of another size fails the start.
constexpr int kKeyBytes = 32;
// A retry of waiting requests comes a little after the lease's expiry, which the database's clock tells.
constexpr std::chrono::milliseconds kLeaseRetryMargin { 5 };
// Said with kUnavailable by sign-in and refresh when the store failed, so the client can tell it
// from a refusal of the person.
const QString kStoreUnreachable = QStringLiteral("The cloud's store cannot be reached just now; try again.");

std::mutex registryMutex; // guards registry
// Weak pointers, so the registry keeps no back-end alive: once the last owner has let go, the
// entry locks to null and open puts a new back-end in its place.
std::map<QString, std::weak_ptr<LocalBackend>> registry;

Reply okReply(QCborMap body = {})
{
    return Reply { kOk, QString(), std::move(body) };
}

QCborArray toCbor(const QList<DocumentState> &documents)
{
    QCborArray array;
    for (const DocumentState &document : documents)
        array.append(document.toCbor());
    return array;
}

// One bad write refuses the whole list: of three writes whose second has a path that names no
// document, none is returned. A body without a `writes` array gives an empty list, not nullopt,
// because toArray() then yields an empty array.
std::optional<QList<DocumentWrite>> writesFrom(const QCborMap &body)
{
    QList<DocumentWrite> writes;
    for (const QCborValue &item : body.value(QStringLiteral("writes")).toArray()) {
        std::optional<DocumentWrite> write = DocumentWrite::fromCbor(item.toMap());
        if (!write || !ResourcePath::parse(write->path).isDocument())
            return std::nullopt;
        writes.append(*write);
    }
    return writes;
}

// token.key: made once per store from the system's random source, never built in.
bool loadOrCreateKey(const QString &path, QByteArray *key, QString *message)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *message = QStringLiteral("The token key cannot be read.");
            return false;
        }
        *key = file.readAll();
        if (key->size() == kKeyBytes)
            return true;
        // A damaged key only invalidates the ID tokens issued so far; sessions survive a new one.
    }
    key->resize(kKeyBytes);
    // Needs sodium_init to have run, which open sees to before it calls start.
    randombytes_buf(key->data(), size_t(key->size()));
    // The new key counts only once it is on disk; tokens signed with an unsaved key would no
    // longer verify after the next start.
    if (!writePrivateFile(path, *key, message))
        return false;
    return true;
}

// The token key of a PostgreSQL store: made by whichever server process starts first, kept in the
// database beside the sessions it signs for, so every server process verifies every other's tokens.
bool loadOrCreateSharedKey(SqlDatabase &db, QByteArray *key, QString *message)
{
    // Each process offers a random key of its own, and the insert leaves a row that is already
    // there alone, so the first one stored wins.
    QByteArray fresh(kKeyBytes, Qt::Uninitialized);
    randombytes_buf(fresh.data(), size_t(fresh.size()));
    SqlStatement insert
        = db.prepare("INSERT INTO store_keys(name, key) VALUES('token', ?) ON CONFLICT(name) DO NOTHING");
    insert.bind(1, fresh);
    // Read back instead of using `fresh`: where another process was first, the insert changed
    // nothing and `fresh` is not the key the others sign with.
    SqlStatement row = db.prepare("SELECT key FROM store_keys WHERE name = 'token'");
    if (!insert.run() || !row.next() || row.blob(0).size() != kKeyBytes) {
        *message = QStringLiteral("The token key cannot be read from the database.");
        return false;
    }
    *key = row.blob(0);
    return true;
}

} // namespace

LocalBackend::Private::Private(const Options &options)
    : options(options)
{
}

LocalBackend::Private::~Private() = default;

// Empty both for a request without a token and for a token the signer refuses, so the rules see
// the same empty uid in either case. now() counts microseconds and the signer takes seconds:
// 1700000000500000 becomes 1700000000.
QString LocalBackend::Private::uidFor(const Request &request) const
{
    if (request.idToken.isEmpty())
        return QString();
    const std::optional<TokenSigner::Claims> claims = signer->verify(request.idToken, now() / 1000000);
    return claims ? claims->uid : QString();
}

LocalBackend::LocalBackend(const Options &options)
    : m_root(options.root)
    , m_projectId(options.projectId)
    , d(std::make_unique<Private>(options))
{
}

// Takes down the sources of work before the threads they feed. The store thread stops last,
// because the change listener and the sign-in worker both post to it.
LocalBackend::~LocalBackend()
{
    d->storeListener.reset(); // it posts to the store thread
    {
        // Its calls in progress still complete: every thread they wait for is running.
        std::lock_guard lock(d->listenerMutex);
        d->listener.reset();
    }
    d->authWorker.stop(); // its last results still reach the running store thread
    d->functionsWorker.stop();
    d->store.stop();
}

// Asked by the deleter in open: the destructor stops these threads, and a thread cannot join
// itself, so a last reference dropped on one of them must be destroyed from elsewhere.
bool LocalBackend::isOwnThread() const
{
    return d->store.isCurrentThread() || d->authWorker.isCurrentThread() || d->functionsWorker.isCurrentThread()
        || d->landmarks.isCurrentThread();
}

QString LocalBackend::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cloud_local");
}

// Gives back the running back-end of this folder and database, or starts one. On failure the
// result is null with `code` and `message` set; on success neither is touched. A back-end that
// already runs keeps the options it was opened with: only the project id is compared, so a
// different password cost, for example, has no effect.
std::shared_ptr<LocalBackend> LocalBackend::open(const Options &options, int *code, QString *message)
{
    // Each failure of open carries the same code; only the text tells them apart.
    auto fail = [&](const QString &text) {
        *code = kInvalidArgument;
        *message = text;
        return std::shared_ptr<LocalBackend>();
    };
    const QString root = options.root.isEmpty() ? defaultRoot() : options.root;
    if (root.isEmpty() || root.contains(QChar(0)) || !makePrivateFolder(root))
        return fail(QStringLiteral("The cloud store folder cannot be created: %1").arg(root));
    // Possible only now that the folder exists, since canonicalFilePath is empty for a missing
    // path. Two spellings of one folder, say through a symbolic link, become one registry key this
    // way.
    const QString canonical = QFileInfo(root).canonicalFilePath();
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and a second back-end can open.
    if (sodium_init() < 0)
        return fail(QStringLiteral("The crypto library cannot start."));
    Options opened = options;
    opened.root = canonical;
    auto deleter = [](LocalBackend *gone) {
        if (gone->isOwnThread())
            std::thread([gone] { delete gone; }).detach();
        else
            delete gone;
    };
    // One back-end per root and store in a process; several processes (server processes) share a
    // PostgreSQL store, each with a back-end of its own.
    const QString key = canonical + QLatin1Char('\n') + options.postgres;

    // Held through start as well: of two threads opening the same folder at once, the second waits
    // and then finds the back-end the first has registered.
    std::lock_guard lock(registryMutex);
    if (std::shared_ptr<LocalBackend> existing = registry[key].lock()) {
        if (existing->projectId() != options.projectId)
            return fail(QStringLiteral("The cloud store folder belongs to another project."));
        return existing;
    }
    // The last owner may let go on one of the back-end's own threads (a reply handler); the threads
    // are then stopped and joined from a thread of its own, so what they still run finds the back-end whole.
    std::shared_ptr<LocalBackend> backend(new LocalBackend(opened), deleter);
    QString reason;
    // Registered only after a successful start. After a failure the pointer is dropped here, the
    // deleter destroys the back-end, and the next open tries from the beginning.
    if (!backend->start(&reason))
        return fail(reason);
    registry[key] = backend;
    return backend;
}

bool LocalBackend::start(QString *message)
{
    return d->start(m_root, message);
}

// Builds the back-end step by step and stops with a message at the first step that fails. The
// order counts: the database is opened first, its schema migrated before the sign-in waits or the
// shared key are read from it, and the key is known before the signer is made.
bool LocalBackend::Private::start(const QString &root, QString *message)
{
    QString error;
    QByteArray key;
    if (options.postgres.isEmpty()) {
        // Comes before the key and the database: when the lock cannot be had, neither of them is
        // opened or created.
        storeLock = StoreLock::acquire(root, message);
        if (!storeLock)
            return false;
        if (!loadOrCreateKey(root + QStringLiteral("/token.key"), &key, message))
            return false;
        auto sqlite = std::make_unique<SqliteDatabase>();
        if (!sqlite->open(root + QStringLiteral("/store.sqlite"), &error)) {
            *message = QStringLiteral("The cloud store cannot be opened: %1").arg(error);
            return false;
        }
        database = std::move(sqlite);
        objects = std::make_unique<ObjectStore>(db(), std::make_unique<ObjectFiles>(root + QStringLiteral("/objects")));
    } else {
        auto postgres = std::make_unique<PostgresDatabase>();
        if (!postgres->open(options.postgres, &error)) {
            *message = QStringLiteral("The cloud store cannot be opened: %1").arg(error);
            return false;
        }
        database = std::move(postgres);
        // Object bytes go through the database here instead of to files under `root`, so that what
        // one server process stores is within reach of the others.
        objects = std::make_unique<ObjectStore>(db(), std::make_unique<ObjectChunks>(db()));
    }
    // Made before the migration has run, so on a new store their constructors must not count on
    // any table being there.
    documents = std::make_unique<DocumentStore>(db());
    accounts = std::make_unique<AccountStore>(db());
    if (!migrateStoreSchema(db(), &error) || !objects->prepare(&error)) {
        *message = QStringLiteral("The cloud store cannot be prepared: %1").arg(error);
        return false;
    }
    if (!options.postgres.isEmpty() && !startPostgres(message))
        return false;
    // The waits of failed sign-ins outlast a restart: an entry that cannot be written only spares the
    // next attempt its wait.
    signIns.restore(SignInFailures(db()).all());
    signIns.setPersistence([this](const SignInThrottle::Entry &entry) { SignInFailures(db()).keep(entry); });
    // Other processes on the database count failures too.
    if (!options.postgres.isEmpty())
        signIns.setFetch([this](const SignInThrottle::Key &key) { return SignInFailures(db()).find(key); });
    // Waits until after the migration because the key lives in a table; the SQLite store's key was
    // already read from its file above.
    if (!options.postgres.isEmpty() && !loadOrCreateSharedKey(db(), &key, message))
        return false;
    signer = std::make_unique<TokenSigner>(key, options.projectId);
    activityLogPath = root + QStringLiteral("/activity.jsonl");
    // Made once at the accounts' cost, before any sign-in reaches the worker.
    authWorker.post(
        [this] { dummyPasswordHash = PasswordHasher::hash(QUuid::createUuid().toString(), options.passwordCost); });
    return true;
}

// Sets up what the server processes on one database share: the lease, the change feed and the
// listener that hears about both. start calls it after the migration, and for PostgreSQL only.
bool LocalBackend::Private::startPostgres(QString *message)
{
    // Twelve random bytes make a name of 24 hex digits, new at each start. It goes into this
    // process's lease names and its change feed, which keeps its entries apart from those of the
    // other servers.
    unsigned char random[12];
    randombytes_buf(random, sizeof random);
    instanceId = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex());
    sharedLease = std::make_unique<PostgresLease>(db());
    changeFeed = std::make_unique<PostgresChangeFeed>(db(), instanceId);
    const QString changes = QString::fromLatin1(PostgresChangeFeed::kChannel);
    const QString lease = QString::fromLatin1(PostgresLease::kChannel);
    storeListener = std::make_unique<PostgresListener>(options.postgres, QStringList { changes, lease },
        [this, changes](const QString &channel, const QString &payload) {
            // The handler does no work itself but posts it, as the documents, the watches and the
            // queue of waiting requests belong to the store thread.
            if (channel == changes) {
                store.post([this, payload] {
                    if (const qint64 version = changeFeed->versionOfOthers(payload))
                        heardCommit(version);
                });
            } else if (channel.isEmpty()) {
                // The listener was away: every watch hears where its target stands now, and the waiting
                // requests try the lease again.
                store.post([this] {
                    refreshWatches();
                    drainWaiting();
                });
            } else {
                // Only the lease channel is left at this point: the listener subscribes to two
                // channels, and an empty name was handled above.
                store.post([this] { drainWaiting(); });
            }
        });
    QString error;
    // Started last, because a notification may arrive at once and its handler uses the change feed
    // and the lease made above.
    if (!storeListener->start(&error)) {
        *message = QStringLiteral("The cloud store's change listener cannot start: %1").arg(error);
        return false;
    }
    return true;
}

// Numbers only count up, so the number of a closed connection does not come back for a new client.
std::uint64_t LocalBackend::connect()
{
    std::lock_guard lock(d->mutex);
    return d->nextConnection++;
}

// The reply normally comes on the store thread. When the connection is closed, or the store thread
// takes no more work, the handler is called right here on the caller's thread.
void LocalBackend::submit(std::uint64_t connection, Request request, ReplyHandler onReply)
{
    Private *p = d.get();
    // `onReply` is copied into the task, not moved, because the refusal below still needs it when
    // post returns false.
    if (p->isClosed(connection) || !p->store.post([p, connection, request = std::move(request), onReply]() mutable {
            p->handle(connection, std::move(request), std::move(onReply));
        }))
        onReply(Reply::failure(kFailedPrecondition, QStringLiteral("The connection is closed.")));
}

// Returns the id before the watch exists: the store thread checks the query or path, asks the
// rules and then pushes the first result. A refused watch gets a single failure through `onPush`
// and is not stored.
std::uint64_t LocalBackend::addWatch(std::uint64_t connection, Request request, ReplyHandler onPush)
{
    Private *p = d.get();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(p->mutex);
        id = p->nextWatchId++;
    }
    p->store.post([p, id, connection, request = std::move(request), onPush = std::move(onPush)] {
        if (p->isClosed(connection))
            return;
        Private::Watch watch;
        watch.connection = connection;
        watch.uid = p->uidFor(request);
        RuleRequest rule { Op::Watch, watch.uid, QString(), std::nullopt, {} };
        if (request.body.contains(QStringLiteral("query"))) {
            watch.query = DocumentQuery::fromCbor(request.body.value(QStringLiteral("query")).toMap());
            rule.query = watch.query;
            if (!watch.query) {
                onPush(Reply::failure(kInvalidArgument, QStringLiteral("Invalid query.")));
                return;
            }
        } else {
            watch.path = request.body.value(QStringLiteral("path")).toString();
            rule.path = watch.path;
            if (!ResourcePath::parse(watch.path).isDocument()) {
                onPush(Reply::failure(kInvalidArgument, QStringLiteral("Invalid document path.")));
                return;
            }
        }
        // check gives 0 for allowed; any other value is the code the client is told.
        if (const int code = p->rules->check(rule, p->db())) {
            onPush(Reply::failure(code, QStringLiteral("Missing or insufficient permissions.")));
            return;
        }
        watch.onPush = onPush;
        // The first result, the storing and the first push happen in one task of the store thread.
        // A commit run by this process therefore falls either before the result or after the watch
        // is stored, and none goes unseen in between.
        const QCborMap first = p->watchResult(watch);
        p->watches.emplace(id, std::move(watch));
        onPush(okReply(first));
    });
    return id;
}

// Takes effect only when the store thread gets to it, so a push may still reach the handler after
// this call has returned. An unknown id, such as that of a refused watch, is ignored.
void LocalBackend::removeWatch(std::uint64_t watchId)
{
    Private *p = d.get();
    p->store.post([p, watchId] { p->watches.erase(watchId); });
}

// The mark is set at once, so submit refuses new requests and watches get no more pushes from here
// on; the clean-up of what the connection holds follows on the store thread.
void LocalBackend::disconnect(std::uint64_t connection)
{
    Private *p = d.get();
    {
        std::lock_guard lock(p->mutex);
        p->closedConnections.insert(connection);
    }
    p->store.post([p, connection] { p->closeConnection(connection); });
}

// Writes past the rules, the owner claims and the lease, and still notifies the watches. It blocks
// until the store thread is done, which also keeps `done`, referenced from the task, alive on this
// stack.
int LocalBackend::seedDocument(const QString &path, const QCborMap &data)
{
    if (!ResourcePath::parse(path).isDocument())
        return kInvalidArgument;
    Private *p = d.get();
    std::promise<int> done;
    p->store.post([p, &done, path, data] {
        // Of the commit hooks only `committing` is used: it records the change for the other
        // server processes. On SQLite it is empty.
        const DocumentStore::CommitResult result
            = p->documents->commit({ DocumentWrite { DocumentWrite::Kind::Set, path, data } }, p->now(),
                { nullptr, nullptr, p->commitHooks(0, nullptr).committing });
        if (result.code == kOk)
            p->notifyWatches(result.documents);
        done.set_value(result.code);
    });
    return done.get_future().get();
}

// Returns the new uid, or an empty string with the reason in `code`, which may be null. The hash
// is made on the calling thread, so its cost does not hold up the store thread. A blank address or
// an empty password is refused before any hashing.
QString LocalBackend::seedAccount(
    const QString &email, const QString &password, std::optional<qint64> legacyId, int *code)
{
    int result = kInvalidArgument;
    QString uid;
    if (!email.trimmed().isEmpty() && !password.isEmpty()) {
        const QByteArray hash = PasswordHasher::hash(password, d->options.passwordCost);
        Private *p = d.get();
        std::promise<void> done;
        // The task writes to locals through references, which is sound only because the wait below
        // outlasts it.
        p->store.post([p, &done, &result, &uid, email, hash, legacyId] {
            result = hash.isEmpty() ? kInternal : p->accounts->create(email, hash, legacyId, &uid);
            done.set_value();
        });
        done.get_future().wait();
    }
    if (code)
        *code = result;
    return result == kOk ? uid : QString();
}

// Stores an object past the rules and waits for the result. The object store's message is dropped;
// the caller gets just the code.
int LocalBackend::seedObject(const QString &path, const QByteArray &bytes, const QString &contentType)
{
    const std::optional<QString> objectPath = ResourcePath::objectPath(path);
    if (!objectPath)
        return kInvalidArgument;
    Private *p = d.get();
    std::promise<int> done;
    p->store.post([p, &done, objectPath, bytes, contentType] {
        QString message;
        done.set_value(p->objects->store(*objectPath, bytes, contentType, &message));
    });
    return done.get_future().get();
}

// Sets the owner directly, without a commit. The owner is kept under the case's document path:
// caseId `c1` becomes `lmx_cases/c1`. The id must be a single valid path segment, or the joined
// path would name something else.
int LocalBackend::seedOwner(const QString &caseId, const QString &uid)
{
    if (!ResourcePath::isValidSegment(caseId) || uid.isEmpty())
        return kInvalidArgument;
    Private *p = d.get();
    std::promise<int> done;
    p->store.post([p, &done, caseId, uid] {
        done.set_value(CaseOwners(p->db()).set(QStringLiteral("lmx_cases/") + caseId, uid) ? kOk : kInternal);
    });
    return done.get_future().get();
}

// `uid` is taken as given, and no token is looked at here: whoever calls must have worked it out,
// as functionsBaseUrl's listener can through uidForToken. `done` is copied into the task because
// the shutdown reply still needs it when post refuses.
void LocalBackend::call(
    const QString &name, const QJsonValue &data, const QString &uid, std::function<void(CallReply)> done)
{
    Private *p = d.get();
    if (!p->store.post([p, name, data, uid, done] { p->runFunction(name, data, uid, done); }))
        done(CallReply { kUnavailable, QStringLiteral("The back-end is shutting down."), QJsonValue() });
}

// An empty handler removes the one registered under the name.
void LocalBackend::setFunctionHandler(const QString &name, CallHandler handler)
{
    std::lock_guard lock(d->functionsMutex);
    if (handler)
        d->handlers[name] = std::move(handler);
    else
        d->handlers.erase(name);
}

void LocalBackend::queueFunctionReply(const QString &name, CallReply reply)
{
    std::lock_guard lock(d->functionsMutex);
    d->cannedReplies[name].push_back(std::move(reply));
}

// The HTTP listener is started by the first call and shared by later ones. If it cannot start, the
// result is empty and nothing is kept, so the next call tries again.
QString LocalBackend::functionsBaseUrl()
{
    std::lock_guard lock(d->listenerMutex);
    if (!d->listener) {
        // Both callbacks hold a bare `this`; the destructor therefore resets the listener while
        // the threads that its calls need are still running.
        auto listener
            = std::make_unique<CallableHttpListener>([this](const QString &token) { return uidForToken(token); },
                [this](const QString &name, const QJsonValue &data, const QString &uid,
                    std::function<void(CallReply)> done) { call(name, data, uid, std::move(done)); });
        if (!listener->start())
            return QString();
        d->listener = std::move(listener);
    }
    return d->listener->baseUrl();
}

// Goes through uidFor, so an HTTP call's token is judged exactly as a request's token is; the
// result is empty for one that does not verify.
QString LocalBackend::uidForToken(const QString &idToken) const
{
    Request request;
    request.idToken = idToken;
    return d->uidFor(request);
}

// An empty clock puts the system clock back. Lease timers and sign-in holds wait on steady_clock,
// so moving this clock forward does not make them fire.
void LocalBackend::setClock(Clock clock)
{
    std::lock_guard lock(d->mutex);
    d->clock = clock ? std::move(clock) : systemClock();
}

qint64 LocalBackend::now() const
{
    return d->now();
}

// Counted on the store thread, which owns the queue; 0 when that thread takes no more work.
std::size_t LocalBackend::leaseWaiters()
{
    Private *p = d.get();
    std::promise<std::size_t> done;
    if (!p->store.post([p, &done] { done.set_value(p->waiting.size()); }))
        return 0;
    return done.get_future().get();
}

// Counts for leases granted from now on. The timer of a lease already granted keeps its old
// length.
void LocalBackend::setLeaseDuration(std::chrono::milliseconds duration)
{
    std::lock_guard lock(d->mutex);
    d->leaseDuration = duration;
}

// Exists only after a successful start, and the reference is good only as long as the back-end
// lives.
const TokenSigner &LocalBackend::tokenSigner() const
{
    return *d->signer;
}

// ---- store thread ----

void LocalBackend::Private::handle(std::uint64_t connection, Request request, ReplyHandler onReply)
{
    // Requests sent before the connection closed still run (a sign-out's revoke, a last write);
    // only transactions, which would hold the lease for a client that is gone, are refused.
    const bool transactional
        = request.op == Op::BeginTransaction || request.op == Op::TxGet || request.op == Op::TxCommit;
    if (transactional && isClosed(connection)) {
        onReply(Reply::failure(kFailedPrecondition, QStringLiteral("The connection is closed.")));
        return;
    }
    // Sign-in, refresh and revoke come without an ID token, so they must branch off before the
    // rules, which go by the token's uid.
    if (!opCarriesIdToken(request.op)) {
        handleAuth(request, onReply);
        return;
    }
    if (request.op == Op::Call) {
        handleCall(request, onReply);
        return;
    }
    if (isObjectOp(request.op)) {
        handleObject(connection, request, onReply);
        return;
    }
    const QCborMap &body = request.body;
    RuleRequest rule { request.op, uidFor(request), QString(), std::nullopt, {} };
    std::optional<QList<DocumentWrite>> writes;
    // 0 when the body names no transaction. It is looked up only for the operations that work
    // inside one.
    const std::uint64_t tx = std::uint64_t(body.value(QStringLiteral("tx")).toInteger());
    // First pass: notes in `rule` what the operation touches and refuses malformed bodies. The
    // second switch does the work, once the rules have agreed.
    switch (request.op) {
    case Op::Get:
    case Op::TxGet:
        rule.path = body.value(QStringLiteral("path")).toString();
        if (!ResourcePath::parse(rule.path).isDocument()) {
            onReply(Reply::failure(kInvalidArgument, QStringLiteral("Invalid document path.")));
            return;
        }
        break;
    case Op::RunQuery:
        rule.query = DocumentQuery::fromCbor(body.value(QStringLiteral("query")).toMap());
        if (!rule.query) {
            onReply(Reply::failure(kInvalidArgument, QStringLiteral("Invalid query.")));
            return;
        }
        break;
    case Op::Commit:
    case Op::TxCommit:
        writes = writesFrom(body);
        if (!writes) {
            onReply(Reply::failure(kInvalidArgument, QStringLiteral("Invalid write.")));
            return;
        }
        if (const QString problem = commitProblem(*writes); !problem.isEmpty()) {
            onReply(Reply::failure(kInvalidArgument, problem));
            return;
        }
        rule.writes = *writes;
        break;
    default:
        break;
    }
    // The connection must match too, or a client could use another's transaction by its number. A
    // foreign transaction is answered like one that is gone, so the reply does not tell that it
    // exists.
    if (request.op == Op::TxGet || request.op == Op::TxCommit || request.op == Op::TxRollback) {
        auto it = transactions.find(tx);
        if (it == transactions.end() || it->second.connection != connection) {
            onReply(Reply::failure(kAborted, QStringLiteral("The transaction is no longer open.")));
            return;
        }
    }
    if (const int code = rules->check(rule, db())) {
        onReply(Reply::failure(code, QStringLiteral("Missing or insufficient permissions.")));
        return;
    }
    // Worked out before any wait for the lease, but recorded only by claimCases, inside the
    // commit.
    const QStringList claims = writes ? rules->claims(rule, db()) : QStringList();

    switch (request.op) {
    case Op::Commit:
        // The task carries copies of the writes, claims and uid, as it may run long after this
        // call has returned.
        whenLeaseFree(
            connection,
            [this, w = *writes, claims, uid = rule.uid, onReply] { return runCommit(w, claims, uid, onReply); },
            onReply);
        return;
    case Op::Get: {
        const DocumentState document = readFor(rule.uid, rule.path);
        onReply(okReply(
            { { QStringLiteral("version"), documents->version() }, { QStringLiteral("doc"), document.toCbor() } }));
        return;
    }
    case Op::RunQuery: {
        // A query is answered like the first result of a watch that is not kept, so both filter
        // the documents by the same rule.
        Watch asWatch;
        asWatch.uid = rule.uid;
        asWatch.query = rule.query;
        onReply(okReply(watchResult(asWatch)));
        return;
    }
    case Op::BeginTransaction: {
        // No lease is taken yet: the first TxGet or TxCommit does that in holdLease, so an idle
        // transaction blocks no one.
        const std::uint64_t id = nextTransaction++;
        transactions[id] = Transaction { connection, rule.uid, false };
        onReply(okReply({ { QStringLiteral("tx"), qint64(id) } }));
        return;
    }
    case Op::TxGet:
    case Op::TxCommit: {
        // Both tasks follow the queue's contract: false means the lease was busy and no reply has
        // been sent, so the task can be run again; true means the client has its answer.
        std::function<bool()> run = request.op == Op::TxGet
            ? std::function<bool()>([this, tx, path = rule.path, onReply] { return runTxGet(tx, path, onReply); })
            : std::function<bool()>(
                [this, tx, w = *writes, claims, onReply] { return runTxCommit(tx, w, claims, onReply); });
        // In line behind the lease's holder and whoever waits already (a lapsed transaction goes at once,
        // to hear that it lapsed); in line too when another server process holds the lease.
        if (((leaseHolder || !waiting.empty()) && needsLease(tx) && !transactions[tx].lapsed) || !run())
            waiting.push_back({ connection, std::move(run), onReply });
        // With a holder in this process, its release drains the queue. With none, the queue waits
        // for another server's lease, and a timed retry is needed.
        if (!leaseHolder && !waiting.empty())
            scheduleLeaseRetry();
        return;
    }
    case Op::TxRollback:
        // Has no effect if this transaction never took the lease; drainWaiting below then finds
        // the queue as it was.
        releaseLease(tx);
        transactions.erase(tx);
        onReply(okReply());
        drainWaiting();
        return;
    default:
        onReply(Reply::failure(kInvalidArgument, QStringLiteral("Unknown operation.")));
        return;
    }
}

// Answers the three operations that come without an ID token. A sign-in crosses threads: lookup on
// the store thread, password check on the worker, session on the store thread again. Refresh and
// revoke finish within this call.
void LocalBackend::Private::handleAuth(const Request &request, const ReplyHandler &onReply)
{
    const QCborMap &body = request.body;
    // Shared by sign-in and refresh; refresh passes an empty token, and the field is then left
    // out. `expiresAt` goes back to microseconds from whole seconds: at 1700000000900000 the
    // lifetime is counted from 1700000000, not from the fraction.
    auto tokenReply = [this](const AccountStore::Account &account, const QString &refreshToken) {
        const qint64 nowSeconds = now() / 1000000;
        QCborMap reply { { QStringLiteral("uid"), account.uid }, { QStringLiteral("email"), account.email },
            { QStringLiteral("idToken"), signer->mint(account.uid, account.email, account.legacyId, nowSeconds) },
            { QStringLiteral("expiresAt"), (nowSeconds + TokenSigner::kLifetimeSeconds) * 1000000 } };
        if (!refreshToken.isEmpty())
            reply.insert(QStringLiteral("refreshToken"), refreshToken);
        return okReply(reply);
    };
    switch (request.op) {
    // An attempt that begin lets go must be closed exactly once, by end or endUnchecked; each way
    // through `check` does so before it replies.
    case Op::SignIn: {
        const QString password = body.value(QStringLiteral("password")).toString();
        const QString address = body.value(QStringLiteral("email")).toString();
        const SignInThrottle::Key key { SignInThrottle::accountOf(address), signInSource(request) };
        // An unknown address and a wrong password get this same reply, so its words do not tell
        // them apart.
        const Reply refused
            = Reply::failure(kWrongCredentials, QStringLiteral("The e-mail address or password is wrong."));
        // The store out of reach for a moment (its database restarting) refuses no one: the person tries
        // again, and the attempt counts neither way.
        const Reply unchecked = Reply::failure(kUnavailable, kStoreUnreachable);
        // Runs on the store thread once the throttle lets the attempt go, and again after its hold.
        auto check = [this, key, address, password, onReply, refused, unchecked, tokenReply] {
            // Refused without a lookup or any hashing, yet it still counts as a failed attempt.
            if (password.isEmpty()) {
                signIns.end(key, false, now());
                onReply(refused);
                return;
            }
            bool storeFailed = false;
            const std::optional<AccountStore::Account> account = accounts->findByEmail(address, &storeFailed);
            if (storeFailed) {
                signIns.endUnchecked(key, now());
                onReply(unchecked);
                return;
            }
            // An unknown address costs the same password work as a wrong password, so the time of the
            // answer does not tell which addresses have accounts.
            authWorker.post([this, key, account, password, onReply, refused, unchecked, tokenReply] {
                // Runs on the worker thread and uses only its captured copies and
                // dummyPasswordHash. That hash was written on this same thread by the task start
                // posted, so no lock is needed.
                bool verified = false;
                if (account)
                    verified = PasswordHasher::verify(account->passwordHash, password);
                else
                    PasswordHasher::verify(dummyPasswordHash, password); // for its time only: it never matches
                // Back to the store thread, which is where the throttle and the sessions are used.
                store.post([this, key, verified, account, onReply, refused, unchecked, tokenReply] {
                    // Settled before the session is opened: a right password counts as right even
                    // if the store then fails to write the session.
                    signIns.end(key, verified, now());
                    if (!verified) {
                        onReply(refused);
                        return;
                    }
                    // A session the store could not write (its database restarting) is the store's
                    // passing failure, not the person's: they try again, as when the account could not
                    // be read; the store's own words are no business of the client's.
                    const QString refreshToken = accounts->openSession(account->uid);
                    onReply(refreshToken.isEmpty() ? unchecked : tokenReply(*account, refreshToken));
                });
            });
        };
        qint64 secondsLeft = 0;
        // begin either refuses, with the seconds left, or hands a hold in microseconds to the
        // callback: a hold of 2000000 runs `check` two seconds from now.
        const bool started = signIns.begin(
            key, now(),
            [this, check](qint64 hold) {
                // Never inside begin: the throttle's entry is settled before the attempt can end.
                store.postAt(std::chrono::steady_clock::now() + std::chrono::microseconds(hold), check);
            },
            &secondsLeft);
        if (!started)
            onReply(Reply::failure(kResourceExhausted, tooManySignInsMessage(secondsLeft)));
        return;
    }
    case Op::Refresh: {
        // Refused only when the store says so: a refusal ends the device's sign-in, which a store out of
        // reach for a moment must not do.
        bool storeFailed = false;
        const std::optional<QString> uid
            = accounts->sessionOwner(body.value(QStringLiteral("refreshToken")).toString(), &storeFailed);
        const std::optional<AccountStore::Account> account
            = uid ? accounts->findByUid(*uid, &storeFailed) : std::nullopt;
        // Either lookup may have set the flag. It is asked before the missing account is, because
        // a failed lookup leaves `account` empty as well.
        if (storeFailed) {
            onReply(Reply::failure(kUnavailable, kStoreUnreachable));
            return;
        }
        if (!account) {
            onReply(Reply::failure(kUnauthenticated, QStringLiteral("The sign-in is no longer valid.")));
            return;
        }
        onReply(tokenReply(*account, QString()));
        return;
    }
    // Answered as done whatever became of the token, so revoking an unknown or already revoked one
    // is no error for the client.
    case Op::Revoke:
        accounts->revoke(body.value(QStringLiteral("refreshToken")).toString());
        onReply(okReply());
        return;
    default:
        onReply(Reply::failure(kInvalidArgument, QStringLiteral("Unknown operation.")));
        return;
    }
}

// Requests that name no source share one, `local`, so for a given account they are throttled
// together.
QString LocalBackend::Private::signInSource(const Request &request)
{
    return request.source.isEmpty() ? QStringLiteral("local") : request.source;
}

namespace {

// The commit's share of the owner claims: recorded in its own transaction, so two first writers of a
// case cannot both pass. The tombstones are asked again there too: a case deleted (by another server
// process, or while the commit waited for the lease) after the rules let the commit pass stays deleted.
DocumentStore::AlsoInTransaction claimCases(
    SqlDatabase &db, const QList<DocumentWrite> &writes, const QStringList &claims, const QString &uid)
{
    // The hook owns copies of the writes, claims and uid but only refers to the database, which
    // must outlive the commit. kOk lets the commit go on; any other code comes with a message for
    // the client.
    return [&db, writes, claims, uid](QString *message) {
        if (CaseTombstones(db).check(RuleRequest { Op::Commit, uid, QString(), std::nullopt, writes }) != kOk) {
            *message = QStringLiteral("Missing or insufficient permissions.");
            return int(kPermissionDenied);
        }
        CaseOwners owners(db);
        for (const QString &casePath : claims) {
            if (const int code = owners.claim(casePath, uid)) {
                *message = QStringLiteral("Missing or insufficient permissions.");
                return code;
            }
        }
        return int(kOk);
    };
}

Reply committedReply(const DocumentStore::CommitResult &result)
{
    return okReply(
        { { QStringLiteral("version"), result.version }, { QStringLiteral("docs"), toCbor(result.documents) } });
}

} // namespace

// Each process counts its own transactions, so two servers may both have a number 7; the instance
// id in front keeps their leases apart.
QString LocalBackend::Private::leaseName(std::uint64_t tx) const
{
    return instanceId + QLatin1Char('/') + QString::number(tx);
}

// On SQLite only `after` is set, since leaseHolder already orders the writers of a single process.
// On PostgreSQL the commit also checks the lease row first and records its change for the other
// servers. A `tx` of 0 stands for a commit outside a transaction, which needs the lease to be
// free; any other number needs the lease to be its own.
DocumentStore::CommitHooks LocalBackend::Private::commitHooks(std::uint64_t tx, DocumentStore::AlsoInTransaction after)
{
    DocumentStore::CommitHooks hooks;
    hooks.after = std::move(after);
    if (!sharedLease)
        return hooks;
    // The lease row stays locked to the end of the commit: no transaction of another process can take
    // the lease and read what this commit is about to change.
    hooks.before = [this, tx](QString *message) {
        switch (sharedLease->checkInCommit(tx ? leaseName(tx) : QString())) {
        case PostgresLease::InCommit::Free:
            return int(kOk);
        case PostgresLease::InCommit::HeldByOther:
            *message = QStringLiteral("The write lease is held by another server.");
            // Not an answer for the client of a plain commit: runCommit turns this code into
            // another turn in the queue.
            return kLeaseBusy;
        case PostgresLease::InCommit::NotHeld:
            break;
        }
        *message = QStringLiteral("The transaction's lease lapsed.");
        return int(kAborted);
    };
    hooks.committing = [this](qint64 version, const QList<DocumentState> &written, QString *message) {
        if (changeFeed->record(version, written))
            return int(kOk);
        *message = db().lastError();
        return int(kInternal);
    };
    return hooks;
}

// Runs a commit that belongs to no transaction, at once or in its turn. It lines up behind
// requests already waiting even when no transaction here holds the lease, so it overtakes no one;
// `run` is tried on the spot only when the queue is empty.
void LocalBackend::Private::whenLeaseFree(
    std::uint64_t connection, std::function<bool()> run, const ReplyHandler &onReply)
{
    if (leaseHolder || !waiting.empty() || !run())
        waiting.push_back({ connection, std::move(run), onReply });
    if (!leaseHolder && !waiting.empty())
        scheduleLeaseRetry();
}

// Returns false only when another server holds the lease; no reply has gone out then, and the
// caller keeps the commit for another try. Success and other failures are answered here and return
// true.
bool LocalBackend::Private::runCommit(
    const QList<DocumentWrite> &writes, const QStringList &claims, const QString &uid, const ReplyHandler &onReply)
{
    const DocumentStore::CommitResult result
        = documents->commit(writes, now(), commitHooks(0, claimCases(db(), writes, claims, uid)));
    if (result.code == kLeaseBusy)
        return false;
    if (result.code != kOk) {
        onReply(Reply::failure(result.code, result.message));
        return true;
    }
    // The writer hears of the commit before the watches do.
    onReply(committedReply(result));
    notifyWatches(result.documents);
    return true;
}

// Asks whether the transaction may go on, taking the lease if it still needs one. Refused means
// the failure reply is sent and the transaction dropped; Busy means nothing was sent and the step
// may be tried again; Held lets the caller do its work.
LocalBackend::Private::LeaseHold LocalBackend::Private::holdLease(std::uint64_t tx, const ReplyHandler &onReply)
{
    auto it = transactions.find(tx);
    if (it == transactions.end() || it->second.lapsed) {
        // A lapsed transaction is told so once and forgotten; a later request with its number is
        // stopped in handle.
        transactions.erase(tx);
        onReply(Reply::failure(kAborted, QStringLiteral("The transaction's lease lapsed.")));
        return LeaseHold::Refused;
    }
    if (needsLease(tx) && !grantLease(tx))
        return LeaseHold::Busy;
    return LeaseHold::Held;
}

// The lease taken for the first read stays until commit, rollback, disconnect or expiry, so that
// other commits cannot change what was read before the transaction writes.
bool LocalBackend::Private::runTxGet(std::uint64_t tx, const QString &path, const ReplyHandler &onReply)
{
    const LeaseHold hold = holdLease(tx, onReply);
    if (hold == LeaseHold::Held)
        onReply(okReply({ { QStringLiteral("doc"), readFor(transactions[tx].uid, path).toCbor() } }));
    return hold != LeaseHold::Busy;
}

// Ends the transaction whatever the commit's outcome: after a failed commit the client has to
// begin a new one. A false return means the lease was busy and the transaction is still open.
bool LocalBackend::Private::runTxCommit(
    std::uint64_t tx, const QList<DocumentWrite> &writes, const QStringList &claims, const ReplyHandler &onReply)
{
    const LeaseHold hold = holdLease(tx, onReply);
    if (hold != LeaseHold::Held)
        return hold != LeaseHold::Busy;
    // The claims are made for the user who began the transaction, whose uid has to be read before
    // the entry is erased below.
    const DocumentStore::CommitResult result
        = documents->commit(writes, now(), commitHooks(tx, claimCases(db(), writes, claims, transactions[tx].uid)));
    releaseLease(tx);
    transactions.erase(tx);
    if (result.code != kOk)
        onReply(Reply::failure(result.code, result.message));
    else
        onReply(committedReply(result));
    if (result.code == kOk)
        notifyWatches(result.documents);
    // Comes last, as the next request in line may commit in turn; by now this commit's reply and
    // pushes are out.
    drainWaiting();
    return true;
}

// Takes the lease for `tx` and sets the timer that ends it. The shared lease is asked first, so
// leaseHolder never names a transaction that the database has refused.
bool LocalBackend::Private::grantLease(std::uint64_t tx)
{
    std::chrono::milliseconds duration;
    {
        // setLeaseDuration may be called from another thread. The lock is given up before the
        // database is asked.
        std::lock_guard lock(mutex);
        duration = leaseDuration;
    }
    if (sharedLease && !sharedLease->take(leaseName(tx), duration))
        return false;
    leaseHolder = tx;
    // Timers are not cancelled; each remembers its grant instead. If grant 4 is released early and
    // grant 5 follows, timer 4 sees the number 5 and does nothing. If no grant follows,
    // leaseHolder is 0 and stops it as well.
    const std::uint64_t grant = ++leaseGrant;
    store.postAt(std::chrono::steady_clock::now() + duration, [this, tx, grant] {
        if (leaseGrant != grant || leaseHolder != tx)
            return;
        // The entry stays, marked, so that the transaction's next read or commit is told why it
        // failed. It is sure to exist: transactions give up the lease before they are erased.
        transactions[tx].lapsed = true;
        releaseLease(tx);
        drainWaiting();
    });
    return true;
}

// Does nothing unless `tx` is the holder, so callers need not ask first. 0 stands for a free
// lease, and no transaction may have that number. The queue is not started here: each caller goes
// on to drainWaiting.
void LocalBackend::Private::releaseLease(std::uint64_t tx)
{
    if (leaseHolder != tx)
        return;
    leaseHolder = 0;
    if (sharedLease)
        sharedLease->release(leaseName(tx));
}

// Runs waiting requests in order until one keeps the lease or finds it held by another server.
// With a TxGet ahead of a plain commit, the read takes the lease, the loop ends, and the commit
// waits for that transaction to finish.
void LocalBackend::Private::drainWaiting()
{
    while (!leaseHolder && !waiting.empty()) {
        Waiting next = std::move(waiting.front());
        // Taken out before it runs, because runTxCommit calls drainWaiting itself: an entry still
        // at the front would be run a second time.
        waiting.pop_front();
        if (!next.run()) {
            // Back to the front, so a busy lease does not cost the request its place.
            waiting.push_front(std::move(next));
            scheduleLeaseRetry();
            return;
        }
    }
}

void LocalBackend::Private::scheduleLeaseRetry()
{
    // A release by the holder's process is heard on the lease channel; a lease that lapses is not, so
    // the waiting requests also try again when it expires.
    if (!sharedLease || leaseRetryPending)
        return;
    std::chrono::milliseconds wait = sharedLease->remaining();
    // A negative value gives no expiry to wait for, so a full lease length is used instead.
    // Otherwise 800 ms left means a retry after 805 ms.
    if (wait.count() < 0) {
        std::lock_guard lock(mutex);
        wait = leaseDuration;
    }
    leaseRetryPending = true;
    store.postAt(std::chrono::steady_clock::now() + wait + kLeaseRetryMargin, [this] {
        // Cleared before the drain, which may find the lease still busy and has to be able to set
        // the next timer. One timer serves the whole queue.
        leaseRetryPending = false;
        drainWaiting();
    });
}

// Adds the tombstones' view for this user to the plain read. The rules are not asked here; callers
// have done so.
DocumentState LocalBackend::Private::readFor(const QString &uid, const QString &path)
{
    return CaseTombstones(db()).visibleTo(uid, documents->read(path));
}

// Makes up for commits that went unheard while the change listener was away: each watch on an open
// connection gets its present result, changed or not. Document watches ask the rules again first;
// query watches are filtered in watchResult.
void LocalBackend::Private::refreshWatches()
{
    for (auto it = watches.begin(); it != watches.end();) {
        const Watch &watch = it->second;
        if (isClosed(watch.connection)) {
            // Left in place for closeConnection, which erases all of the connection's watches.
            ++it;
            continue;
        }
        if (!watch.query && !rules->canRead(watch.uid, documents->read(watch.path), db())) {
            watch.onPush(Reply::failure(kPermissionDenied, QStringLiteral("Missing or insufficient permissions.")));
            it = watches.erase(it);
            continue;
        }
        watch.onPush(okReply(watchResult(watch)));
        ++it;
    }
}

// Handles a commit made by another server, of which only the version is known. The change feed
// names the paths, and the documents are read as they stand now, which may already be newer than
// that version.
void LocalBackend::Private::heardCommit(qint64 version)
{
    QList<DocumentState> changed;
    for (const QString &path : changeFeed->latestPathsOf(version))
        changed.append(documents->read(path));
    if (!changed.isEmpty())
        notifyWatches(changed);
}

// Builds the full answer of a watch, also used for single queries. For a document the caller must
// have asked the rules already. For a query each match is checked here, and those the user may not
// read are left out without an error.
QCborMap LocalBackend::Private::watchResult(const Watch &watch)
{
    if (!watch.query)
        return { { QStringLiteral("version"), documents->version() },
            { QStringLiteral("doc"), readFor(watch.uid, watch.path).toCbor() } };
    QList<DocumentState> readable;
    for (const DocumentState &document : documents->query(*watch.query)) {
        if (rules->canRead(watch.uid, document, db()))
            readable.append(document);
    }
    return { { QStringLiteral("version"), documents->version() }, { QStringLiteral("docs"), toCbor(readable) } };
}

void LocalBackend::Private::notifyWatches(const QList<DocumentState> &changed)
{
    // One commit may reach many watches of one document or query: the committed documents answer the
    // document watches as they are, and what the rules and the queries answer is worked out once per
    // user and query, not once per watch, so that a write costs little per watch.
    QHash<QString, const DocumentState *> byPath;
    // The map points into `changed`, which must stay as it is until the loop below is done.
    for (const DocumentState &document : changed)
        byPath.insert(document.path, &document);
    QHash<QString, bool> readable; // by uid and path
    QHash<QByteArray, QCborMap> queryResults; // by uid and query
    for (auto it = watches.begin(); it != watches.end();) {
        const Watch &watch = it->second;
        bool affected = false;
        if (watch.query) {
            for (const DocumentState &document : changed) {
                // A commit to `lmx_cases/c1` touches the queries over `lmx_cases`. The query's
                // other conditions are not tried, as a document that has just stopped matching
                // changes the result too.
                if (ResourcePath::parse(document.path).parentPath() == watch.query->collection) {
                    affected = true;
                    break;
                }
            }
        } else {
            affected = byPath.contains(watch.path);
        }
        if (!affected || isClosed(watch.connection)) {
            ++it;
            continue;
        }
        if (watch.query) {
            // The uid belongs in the key because the rules filter the result per user; the zero
            // byte keeps it apart from the encoded query.
            const QByteArray key = watch.uid.toUtf8() + '\0' + QCborValue(watch.query->toCbor()).toCbor();
            // The first watch with this key runs the query and the rest reuse its result: twenty
            // watches by one user on one query cost one run.
            auto result = queryResults.find(key);
            if (result == queryResults.end())
                result = queryResults.insert(key, watchResult(watch));
            watch.onPush(okReply(*result));
            ++it;
            continue;
        }
        // Cannot be null: a document watch gets this far only if byPath contains its path.
        const DocumentState &document = *byPath.value(watch.path);
        const QString readKey = watch.uid + QLatin1Char('\n') + watch.path;
        auto mayRead = readable.find(readKey);
        if (mayRead == readable.end())
            mayRead = readable.insert(readKey, rules->canRead(watch.uid, document, db()));
        if (!*mayRead) {
            // The case became someone else's after the watch began: it ends, as a refused one does.
            watch.onPush(Reply::failure(kPermissionDenied, QStringLiteral("Missing or insufficient permissions.")));
            it = watches.erase(it);
            continue;
        }
        watch.onPush(okReply({ { QStringLiteral("version"), documents->version() },
            { QStringLiteral("doc"), CaseTombstones(db()).visibleTo(watch.uid, document).toCbor() } }));
        ++it;
    }
}

// Lets go of all that the connection holds here: uploads, watches, transactions and places in the
// queue. disconnect has marked it closed beforehand, so handle refuses any transaction step of its
// that comes later.
void LocalBackend::Private::closeConnection(std::uint64_t connection)
{
    objects->abortUploadsOf(connection);
    for (auto it = watches.begin(); it != watches.end();) {
        if (it->second.connection == connection)
            it = watches.erase(it);
        else
            ++it;
    }
    for (auto it = transactions.begin(); it != transactions.end();) {
        if (it->second.connection == connection) {
            // Before the erase, so leaseHolder does not go on naming a transaction that is gone
            // and blocking the queue until the timer fires.
            releaseLease(it->first);
            it = transactions.erase(it);
        } else {
            ++it;
        }
    }
    // Requests of this connection still in line are answered with a failure, commits outside a
    // transaction included; the others keep their order.
    std::deque<Waiting> kept;
    for (Waiting &w : waiting) {
        if (w.connection == connection)
            w.onReply(Reply::failure(kFailedPrecondition, QStringLiteral("The connection is closed.")));
        else
            kept.push_back(std::move(w));
    }
    waiting.swap(kept);
    // Only after the swap: until then `waiting` still holds the refused requests and entries
    // already moved from. A lease released above may now go to the next in line.
    drainWaiting();
}

} // namespace lmcloud
