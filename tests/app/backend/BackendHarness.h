#pragma once

#include "backend/LocalBackend.h"
#include "protocol/DocumentWrite.h"
#include "protocol/Transport.h"

#include <QCborMap>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lmtest {

class PostgresTestDatabase;

enum class StoreKind { Sqlite, Postgres };
const char *storeKindName(StoreKind kind);

// One connection to a back-end, used as a client uses it, with blocking helpers. Replies are waited for
// with a generous limit; a reply that never comes is a failure (code -1).
class BackendClient
{
public:
    BackendClient(std::shared_ptr<lmcloud::LocalBackend> backend);
    ~BackendClient();

    // Signs in (the account must exist); false when refused.
    bool signIn(const QString &email, const QString &password);
    QString uid() const { return m_uid; }
    QString idToken() const { return m_idToken; }
    QString refreshToken() const { return m_refreshToken; }
    void setIdToken(const QString &token) { m_idToken = token; }
    // The sender's address, as a server would give it with each request; empty: this process.
    void setSource(const QString &source) { m_source = source; }

    lmcloud::Reply send(lmcloud::Op op, const QCborMap &body = {});
    // The reply arrives later; `wait` blocks for it.
    struct Pending
    {
        std::shared_ptr<std::optional<lmcloud::Reply>> reply;
        std::shared_ptr<std::mutex> mutex;
        std::shared_ptr<std::condition_variable> arrived;
        bool arrivedYet() const;
        lmcloud::Reply wait(std::chrono::seconds limit = std::chrono::seconds(30)) const;
    };
    Pending sendLater(lmcloud::Op op, const QCborMap &body = {});

    lmcloud::Reply commit(const QList<lmcloud::DocumentWrite> &writes);
    lmcloud::Reply set(const QString &path, const QCborMap &fields);
    lmcloud::Reply get(const QString &path);

    // A watch whose pushes collect in order.
    class Watch
    {
    public:
        bool waitFor(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30));
        // Until the latest push satisfies the condition.
        bool waitForLatest(const std::function<bool(const lmcloud::Reply &)> &condition,
            std::chrono::seconds limit = std::chrono::seconds(30));
        std::vector<lmcloud::Reply> pushes() const;

    private:
        friend class BackendClient;
        mutable std::mutex m_mutex; // guards m_pushes
        std::condition_variable m_changed;
        std::vector<lmcloud::Reply> m_pushes;
    };
    std::shared_ptr<Watch> watch(const QCborMap &body);

    lmcloud::LocalBackend::CallReply call(const QString &name, const QJsonValue &data);

    lmcloud::LocalBackend &backend() { return *m_backend; }
    std::uint64_t connection() const { return m_connection; }

private:
    std::shared_ptr<lmcloud::LocalBackend> m_backend;
    std::uint64_t m_connection = 0;
    QString m_uid;
    QString m_idToken;
    QString m_refreshToken;
    QString m_source;
};

// A back-end on a store of its own for one test: a temporary root for SQLite, a fresh database for
// PostgreSQL (with a temporary root for its activity log). openAnother() gives a second back-end on the
// same PostgreSQL database, as a second server process would have.
class BackendUnderTest
{
public:
    explicit BackendUnderTest(StoreKind kind);
    ~BackendUnderTest();

    // Empty when it opened; else why not.
    QString error() const { return m_error; }
    StoreKind kind() const { return m_kind; }
    std::shared_ptr<lmcloud::LocalBackend> backend() const { return m_backend; }
    lmcloud::LocalBackend::Options options() const { return m_options; }
    std::shared_ptr<lmcloud::LocalBackend> openAnother(QString *error);
    // Lets the back-end go and opens it again on the same store.
    bool reopen(QString *error);

    // Seeds an account and returns a client signed in to it.
    std::unique_ptr<BackendClient> signedInClient(const QString &email, const QString &password = "correct horse");

private:
    StoreKind m_kind;
    QTemporaryDir m_root;
    std::unique_ptr<PostgresTestDatabase> m_database;
    lmcloud::LocalBackend::Options m_options;
    std::shared_ptr<lmcloud::LocalBackend> m_backend;
    QString m_error;
    int m_others = 0;
};

// The fields of the document a Get reply or a document watch's push carries.
QCborMap fieldsOf(const lmcloud::Reply &reply);
// The body of a Commit (or, with a transaction, a TxCommit).
QCborMap writesBody(const QList<lmcloud::DocumentWrite> &writes, std::optional<qint64> tx = std::nullopt);
// Until the condition holds or a generous limit passes; each check asks the back-end's own thread.
bool eventually(const std::function<bool()> &condition);

} // namespace lmtest
