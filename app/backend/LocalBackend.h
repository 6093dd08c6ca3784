#pragma once

#include "backend/PasswordHasher.h"
#include "protocol/Clock.h"
#include "protocol/Transport.h"

#include <QCborMap>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lmcloud {

class TokenSigner;

// The embedded back-end: document store, file store, accounts, access rules and callable functions
// in this process, one per store root, shared by the Apps that name the same root. Requests are
// served on one store thread in the order they arrive; password work runs on a worker thread, and
// function handlers and the activity log on another.
//
// Root layout: <root>/ (0700) with store.sqlite (0600, write-ahead log), token.key (32 random bytes,
// 0600, made when the store is first opened), objects/ (0700, one file per object) and
// activity.jsonl (0600, one line per logged activity).
//
// With Options::postgres set (a clinic server), the store is that PostgreSQL database instead: documents,
// owners, tombstones, accounts, sessions, objects (their bytes in rows), the token key and the write
// lease all live in it, so that one pg_dump saves a clinic and several server processes can share it;
// the root then holds only activity.jsonl, and no lock keeps other processes from it. Each server
// process has a back-end of its own on the database; commits through any of them reach the watches of
// all (LISTEN/NOTIFY), and their transactions take turns on the one lease. Connections, watches, open
// transactions and uploads in progress belong to the back-end that holds them: a client keeps to one
// server process for each of them.
//
// Callable functions: "lmx-signup" (creates an account; checks the e-mail form, a password of 8 or
// more characters, a unique address and the client token of the sign-up word for the zone's date,
// one day either way), "lmx-deleteCase" (the owner's case tree, its owner row and its objects in one
// store transaction; a missing case is success), "lmx-detectFaceLandmarks" (the face and its 68
// landmark points on a JPEG image, see FaceLandmarkDetector.h) and "lmx-logActivity" (a line in
// activity.jsonl). Replies queued by tests come
// first, then a test's handler, then the function itself. The loopback listener (plain HTTP on
// 127.0.0.1, a port the system picks) serves "lmx-logActivity" alone, to a valid Bearer ID token.
//
// Transactions: a transaction takes the store's write lease with its first read (or its commit) and
// keeps it until it commits or rolls back; commits of others wait for it, reads do not. A lease held
// longer than the lease duration lapses: the next waiter gets it and the late transaction's next read
// or commit fails with kAborted.
class LocalBackend : public std::enable_shared_from_this<LocalBackend>
{
public:
    struct Options
    {
        QString root; // empty: AppDataLocation/cloud_local
        // A libpq connection string; empty: the SQLite store in the root. It may carry a password:
        // never logged nor shown.
        QString postgres;
        QString projectId; // the audience of ID tokens
        PasswordHasher::Cost passwordCost;
        // The client token of sign-ups: SHA-256 of the word and the date in the zone ("yyyy-MM-dd");
        // the fixed offset stands in when the system does not know the zone.
        QString signupWord;
        QString signupZone;
        int signupZoneOffsetHours = 0;
        // The 68-point face landmark model; empty: FaceLandmarkDetector::defaultModelPath().
        QString landmarkModelPath;
    };
    // What a callable function answers: its data, or a code (the functions' codes) and a message.
    struct CallReply
    {
        int code = kOk;
        QString message;
        QJsonValue data;
    };
    using CallHandler = std::function<CallReply(const QJsonValue &data, const QString &uid)>;

    // The back-end of the options' root, opened on first use. On failure: null, with the code
    // (kInvalidArgument for a root that cannot be used) and a message.
    static std::shared_ptr<LocalBackend> open(const Options &options, int *code, QString *message);
    static QString defaultRoot();

    ~LocalBackend();
    LocalBackend(const LocalBackend &) = delete;
    LocalBackend &operator=(const LocalBackend &) = delete;

    QString root() const { return m_root; }
    QString projectId() const { return m_projectId; }

    // Connections (one per App; used by LocalTransport). Thread-safe.
    std::uint64_t connect();
    void submit(std::uint64_t connection, Request request, ReplyHandler onReply);
    std::uint64_t addWatch(std::uint64_t connection, Request request, ReplyHandler onPush);
    void removeWatch(std::uint64_t watchId);
    void disconnect(std::uint64_t connection);

    // Seeding past the rules; both wait until the store has done it. Seeded documents reach watches.
    int seedDocument(const QString &path, const QCborMap &data);
    // The new account's uid; empty with *code set when the address is taken or the input is empty.
    QString seedAccount(
        const QString &email, const QString &password, std::optional<qint64> legacyId, int *code = nullptr);

    // Seeding past the rules; each waits until the store has done it.
    int seedObject(const QString &path, const QByteArray &bytes, const QString &contentType);
    int seedOwner(const QString &caseId, const QString &uid);

    // Runs a callable function for a user (already verified; empty when signed out). `done` runs once,
    // on a back-end thread.
    void call(const QString &name, const QJsonValue &data, const QString &uid, std::function<void(CallReply)> done);
    // A test's stand-in for the function (an empty handler gives the function back), and replies
    // that come before it, in order, one per call.
    void setFunctionHandler(const QString &name, CallHandler handler);
    void queueFunctionReply(const QString &name, CallReply reply);
    // "http://127.0.0.1:<port>" of the loopback listener, started on first use; empty when it cannot listen.
    QString functionsBaseUrl();
    // The uid of a valid ID token; empty for any other text.
    QString uidForToken(const QString &idToken) const;

    void setClock(Clock clock);
    qint64 now() const;
    void setLeaseDuration(std::chrono::milliseconds duration);
    // How many requests wait for the write lease now (tests: a request that is under way).
    std::size_t leaseWaiters();
    const TokenSigner &tokenSigner() const;

private:
    struct Private;
    explicit LocalBackend(const Options &options);
    bool start(QString *message);
    bool isOwnThread() const;

    QString m_root;
    QString m_projectId;
    std::unique_ptr<Private> d;
};

} // namespace lmcloud
