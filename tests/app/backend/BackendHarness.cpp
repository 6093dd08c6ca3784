/*
 * Drives a LocalBackend from tests: one class owns the backend and its store, the other talks to
 * it as a single connected client. Requests carry the client's ID token, and replies come back
 * through callbacks that store them under a mutex and wake the waiting thread, so a test can read
 * as plain blocking code. Signing in fills the uid and tokens used afterwards, so it comes before
 * requests that need an identity. A reply that fails to arrive in time becomes a failure or false.
 */
#include "BackendHarness.h"

#include "PostgresTestDatabase.h"
#include "backend/PasswordHasher.h"
#include "protocol/DocumentState.h"

#include <QCborArray>
#include <QJsonValue>

#include <future>
#include <thread>

using namespace lmcloud;

namespace lmtest {

const char *storeKindName(StoreKind kind)
{
    return kind == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

// m_connection is made from m_backend, so the class must declare m_backend first.
BackendClient::BackendClient(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
    , m_connection(m_backend->connect())
{
}

BackendClient::~BackendClient()
{
    m_backend->disconnect(m_connection);
}

bool BackendClient::Pending::arrivedYet() const
{
    std::lock_guard lock(*mutex);
    return reply->has_value();
}

Reply BackendClient::Pending::wait(std::chrono::seconds limit) const
{
    std::unique_lock lock(*mutex);
    // The predicate is tested before sleeping, so a reply that arrived before wait() returns at
    // once.
    if (!arrived->wait_for(lock, limit, [&] { return reply->has_value(); }))
        return Reply::failure(-1, QStringLiteral("no reply"));
    return **reply;
}

BackendClient::Pending BackendClient::sendLater(Op op, const QCborMap &body)
{
    // The callback copies these shared pointers, so a reply landing after the caller dropped its
    // Pending still writes to live memory.
    Pending pending { std::make_shared<std::optional<Reply>>(), std::make_shared<std::mutex>(),
        std::make_shared<std::condition_variable>() };
    m_backend->submit(m_connection, Request { op, m_idToken, body, m_source }, [pending](Reply reply) {
        std::lock_guard lock(*pending.mutex);
        *pending.reply = std::move(reply);
        pending.arrived->notify_all();
    });
    return pending;
}

Reply BackendClient::send(Op op, const QCborMap &body)
{
    return sendLater(op, body).wait();
}

Reply BackendClient::commit(const QList<DocumentWrite> &writes)
{
    return send(Op::Commit, writesBody(writes));
}

Reply BackendClient::set(const QString &path, const QCborMap &fields)
{
    return commit({ DocumentWrite { DocumentWrite::Kind::Set, path, fields } });
}

Reply BackendClient::get(const QString &path)
{
    return send(Op::Get, { { QStringLiteral("path"), path } });
}

bool BackendClient::signIn(const QString &email, const QString &password)
{
    const Reply reply
        = send(Op::SignIn, { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } });
    if (!reply.ok())
        return false;
    // Reached only on success; a failed sign-in keeps the earlier identity.
    m_uid = reply.body.value(QStringLiteral("uid")).toString();
    m_idToken = reply.body.value(QStringLiteral("idToken")).toString();
    m_refreshToken = reply.body.value(QStringLiteral("refreshToken")).toString();
    return true;
}

bool BackendClient::Watch::waitFor(std::size_t count, std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    // Counts pushes since the watch began: with one already stored, waitFor(2) needs just one
    // more.
    return m_changed.wait_for(lock, limit, [&] { return m_pushes.size() >= count; });
}

bool BackendClient::Watch::waitForLatest(const std::function<bool(const Reply &)> &condition, std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    // Only the newest push is tested, so a state quickly overtaken can be missed. The condition
    // runs with m_mutex held and must not call back into this Watch.
    return m_changed.wait_for(lock, limit, [&] { return !m_pushes.empty() && condition(m_pushes.back()); });
}

std::vector<Reply> BackendClient::Watch::pushes() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, which the caller can walk while more pushes arrive.
    return m_pushes;
}

std::shared_ptr<BackendClient::Watch> BackendClient::watch(const QCborMap &body)
{
    auto watch = std::make_shared<Watch>();
    m_backend->addWatch(m_connection, Request { Op::Watch, m_idToken, body }, [watch](Reply reply) {
        std::lock_guard lock(watch->m_mutex);
        watch->m_pushes.push_back(std::move(reply));
        watch->m_changed.notify_all();
    });
    return watch;
}

LocalBackend::CallReply BackendClient::call(const QString &name, const QJsonValue &data)
{
    std::promise<LocalBackend::CallReply> done;
    std::future<LocalBackend::CallReply> reply = done.get_future();
    // Identity goes as the stored uid here, not as the ID token.
    m_backend->call(name, data, m_uid, [&done](LocalBackend::CallReply result) { done.set_value(result); });
    if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        return LocalBackend::CallReply { -1, QStringLiteral("no reply"), QJsonValue() };
    return reply.get();
}

BackendUnderTest::BackendUnderTest(StoreKind kind)
    : m_kind(kind)
{
    m_options.root = m_root.path() + QStringLiteral("/store");
    m_options.projectId = QStringLiteral("lumora-test");
    m_options.passwordCost = PasswordHasher::minimumCost();
    if (kind == StoreKind::Postgres) {
        m_database = std::make_unique<PostgresTestDatabase>();
        if (!m_database->isReady()) {
            m_error = m_database->error();
            // Leaves no backend open; the reason is in m_error.
            return;
        }
        m_options.postgres = m_database->connection();
    }
    int code = 0;
    m_backend = LocalBackend::open(m_options, &code, &m_error);
}

BackendUnderTest::~BackendUnderTest()
{
    m_backend.reset(); // before its database goes
}

std::shared_ptr<LocalBackend> BackendUnderTest::openAnother(QString *error)
{
    // A process of its own would have a root of its own (for its activity log).
    LocalBackend::Options options = m_options;
    // Changes a copy, so reopen() keeps the original root. The first extra backend gets
    // "another-1".
    options.root = m_root.path() + QStringLiteral("/another-") + QString::number(++m_others);
    int code = 0;
    return LocalBackend::open(options, &code, error);
}

bool BackendUnderTest::reopen(QString *error)
{
    // Drops only this reference: a living BackendClient shares ownership and keeps the old backend
    // alive, so destroy clients first.
    m_backend.reset();
    int code = 0;
    m_backend = LocalBackend::open(m_options, &code, error);
    return m_backend != nullptr;
}

std::unique_ptr<BackendClient> BackendUnderTest::signedInClient(const QString &email, const QString &password)
{
    // The account must exist before the sign-in below; a refused sign-in yields nullptr.
    m_backend->seedAccount(email, password, std::nullopt);
    auto client = std::make_unique<BackendClient>(m_backend);
    if (!client->signIn(email, password))
        return nullptr;
    return client;
}

QCborMap fieldsOf(const Reply &reply)
{
    return DocumentState::fromCbor(reply.body.value(QStringLiteral("doc")).toMap()).data;
}

QCborMap writesBody(const QList<DocumentWrite> &writes, std::optional<qint64> tx)
{
    QCborArray array;
    for (const DocumentWrite &write : writes)
        array.append(write.toCbor());
    QCborMap body { { QStringLiteral("writes"), array } };
    // The key is left out entirely when no transaction is given.
    if (tx)
        body.insert(QStringLiteral("tx"), *tx);
    return body;
}

bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        // Checked only after a failed test, so the condition runs at least once and a late success
        // still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace lmtest
