#pragma once

#include "backend/AccountStore.h"
#include "backend/DocumentStore.h"
#include "backend/FaceLandmarkDetector.h"
#include "backend/LocalBackend.h"
#include "backend/ObjectStore.h"
#include "backend/PostgresChangeFeed.h"
#include "backend/PostgresLease.h"
#include "backend/Rules.h"
#include "backend/SignInThrottle.h"
#include "backend/SqlDatabase.h"
#include "backend/StoreLock.h"
#include "backend/TokenSigner.h"
#include "protocol/TaskThread.h"

#include <QCborMap>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <set>

namespace lmcloud {

class CallableHttpListener;

// The back-end's inside, shared by LocalBackend.cpp (requests, documents, transactions, watches),
// LocalBackendObjects.cpp (the file store) and LocalBackendFunctions.cpp (callable functions).
struct LocalBackend::Private
{
    explicit Private(const Options &options);
    ~Private();

    Options options;
    std::shared_ptr<StoreLock> storeLock; // before the store file opens, given back after it closes (SQLite)
    std::unique_ptr<SqlDatabase> database;
    SqlDatabase &db() { return *database; }
    // PostgreSQL only: what the server processes on one database share. The listener runs first to
    // stop, before the store thread.
    QString instanceId; // random, names this back-end's lease holds and commits
    std::unique_ptr<PostgresLease> sharedLease;
    std::unique_ptr<PostgresChangeFeed> changeFeed;
    std::unique_ptr<PostgresListener> storeListener;
    bool leaseRetryPending = false; // store thread: a retry of the waiting requests is due
    // A commit that found the lease held by another server process: it waits, unanswered, and runs again.
    static constexpr int kLeaseBusy = -2;
    std::unique_ptr<DocumentStore> documents;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<ObjectStore> objects;
    std::unique_ptr<TokenSigner> signer;
    std::unique_ptr<Rules> rules = std::make_unique<CaseOwnerRules>();
    QString activityLogPath;

    mutable std::mutex mutex; // guards clock, leaseDuration, nextConnection, closedConnections, nextWatchId
    Clock clock = systemClock();
    std::chrono::milliseconds leaseDuration { 10000 };
    std::uint64_t nextConnection = 1;
    std::set<std::uint64_t> closedConnections;
    std::uint64_t nextWatchId = 1;

    std::mutex functionsMutex; // guards handlers, cannedReplies
    std::map<QString, CallHandler> handlers;
    std::map<QString, std::deque<CallReply>> cannedReplies;

    std::mutex listenerMutex; // guards listener
    std::unique_ptr<CallableHttpListener> listener;

    // Store thread only from here on.
    SignInThrottle signIns; // the waits after failed sign-ins; its entries kept in the store (SignInFailures)
    // The source key of sign-ins from this machine's own program.
    static QString signInSource(const Request &request);

    struct Watch
    {
        std::uint64_t connection = 0;
        QString uid;
        QString path; // a document watch
        std::optional<DocumentQuery> query; // a query watch
        ReplyHandler onPush;
    };
    std::map<std::uint64_t, Watch> watches;

    struct Transaction
    {
        std::uint64_t connection = 0;
        QString uid;
        bool lapsed = false;
    };
    std::map<std::uint64_t, Transaction> transactions;
    std::uint64_t nextTransaction = 1;
    std::uint64_t leaseHolder = 0; // transaction id; 0 while the lease is free
    std::uint64_t leaseGrant = 0; // counts grants, so a lapse timer knows whether its grant still stands
    struct Waiting
    {
        std::uint64_t connection = 0; // 0: not tied to a connection (a call from the loopback listener)
        // False when it found the lease held by another server process: it stays first in line.
        std::function<bool()> run;
        ReplyHandler onReply;
    };
    std::deque<Waiting> waiting; // requests waiting for the lease, in arrival order

    TaskThread authWorker; // Argon2 work, off the store thread
    // Sign-ins of unknown addresses are checked against it: a hash of a random password at the accounts'
    // cost. Auth worker only.
    QByteArray dummyPasswordHash;
    TaskThread functionsWorker; // tests' function handlers, the activity log
    TaskThread store;
    FaceLandmarkDetector landmarks { options.landmarkModelPath }; // its own thread

    qint64 now() const
    {
        std::lock_guard lock(mutex);
        return clock();
    }
    bool isClosed(std::uint64_t connection) const
    {
        std::lock_guard lock(mutex);
        return closedConnections.count(connection) != 0;
    }
    QString uidFor(const Request &request) const;

    bool start(const QString &root, QString *message);
    bool startPostgres(QString *message);
    void handle(std::uint64_t connection, Request request, ReplyHandler onReply);
    void handleAuth(const Request &request, const ReplyHandler &onReply);
    // The run* steps answer the request and return true, or return false without answering when another
    // server process holds the lease (then they wait in line and run again).
    bool runCommit(
        const QList<DocumentWrite> &writes, const QStringList &claims, const QString &uid, const ReplyHandler &onReply);
    bool runTxGet(std::uint64_t tx, const QString &path, const ReplyHandler &onReply);
    bool runTxCommit(
        std::uint64_t tx, const QList<DocumentWrite> &writes, const QStringList &claims, const ReplyHandler &onReply);
    // After the lease: at once when it is free, else in turn.
    void whenLeaseFree(std::uint64_t connection, std::function<bool()> run, const ReplyHandler &onReply);
    bool needsLease(std::uint64_t tx) const { return leaseHolder != tx; }
    enum class LeaseHold { Held, Refused, Busy };
    // Takes the free lease for the transaction; Refused (answered kAborted) when its lease lapsed, Busy
    // when another server process holds it.
    LeaseHold holdLease(std::uint64_t tx, const ReplyHandler &onReply);
    bool grantLease(std::uint64_t tx);
    void releaseLease(std::uint64_t tx);
    void drainWaiting();
    // The lease's name in the database: this back-end's instance and the transaction.
    QString leaseName(std::uint64_t tx) const;
    // The hooks of a commit: the shared lease's check first (`tx` 0 for a plain commit), `after` for its
    // own work, and the change feed last.
    DocumentStore::CommitHooks commitHooks(std::uint64_t tx, DocumentStore::AlsoInTransaction after);
    // A commit of another server process, heard on the change feed.
    void heardCommit(qint64 version);
    void refreshWatches();
    // The document as the user may see it (a tombstone of another's deletion of an unused id reads as
    // missing).
    DocumentState readFor(const QString &uid, const QString &path);
    void scheduleLeaseRetry();
    QCborMap watchResult(const Watch &watch);
    void notifyWatches(const QList<DocumentState> &changed);
    void closeConnection(std::uint64_t connection);

    // LocalBackendObjects.cpp
    void handleObject(std::uint64_t connection, const Request &request, const ReplyHandler &onReply);

    // LocalBackendFunctions.cpp
    void handleCall(const Request &request, const ReplyHandler &onReply);
    void runFunction(
        const QString &name, const QJsonValue &data, const QString &uid, const std::function<void(CallReply)> &done);
    void signUp(const QJsonValue &data, const std::function<void(CallReply)> &done);
    void deleteCase(const QString &uid, const QJsonValue &data, const std::function<void(CallReply)> &done);
    void logActivity(const QString &uid, const QJsonValue &data, const std::function<void(CallReply)> &done);
};

} // namespace lmcloud
