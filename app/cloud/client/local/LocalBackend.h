#pragma once

#include "cloud/client/local/PasswordHasher.h"
#include "cloud/client/transport/Clock.h"
#include "cloud/client/transport/Transport.h"

#include <QCborMap>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace lmcloud {

class TokenSigner;

// The embedded back-end: document store, accounts and access rules in this process, one per store
// root, shared by the Apps that name the same root. Requests are served on one store thread in the
// order they arrive; password checks run on a worker thread.
//
// Root layout: <root>/ (0700) with store.sqlite (0600, write-ahead log) and token.key (32 random
// bytes, 0600, made when the store is first opened).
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
        QString projectId; // the audience of ID tokens
        PasswordHasher::Cost passwordCost;
    };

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

    void setClock(Clock clock);
    qint64 now() const;
    void setLeaseDuration(std::chrono::milliseconds duration);
    const TokenSigner &tokenSigner() const;

private:
    struct Private;
    LocalBackend(QString root, QString projectId, PasswordHasher::Cost cost);
    bool start(QString *message);

    QString m_root;
    QString m_projectId;
    std::unique_ptr<Private> d;
};

} // namespace lmcloud
