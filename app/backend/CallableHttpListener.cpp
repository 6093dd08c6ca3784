#include "backend/CallableHttpListener.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include <sys/socket.h>

namespace lmcloud {

namespace {

// The one callable function the loopback port serves.
const QString kServedFunction = QStringLiteral("lmx-logActivity");

struct HttpStatus
{
    int http;
    const char *name;
};

// The callable protocol's answer for each of our codes.
HttpStatus httpStatusFor(int code)
{
    switch (code) {
    case kCancelled:
        return { 499, "CANCELLED" };
    case kInvalidArgument:
        return { 400, "INVALID_ARGUMENT" };
    case kNotFound:
        return { 404, "NOT_FOUND" };
    case kAlreadyExists:
        return { 409, "ALREADY_EXISTS" };
    case kPermissionDenied:
        return { 403, "PERMISSION_DENIED" };
    case kResourceExhausted:
        return { 429, "RESOURCE_EXHAUSTED" };
    case kFailedPrecondition:
        return { 400, "FAILED_PRECONDITION" };
    case kAborted:
        return { 409, "ABORTED" };
    case kInternal:
        return { 500, "INTERNAL" };
    case kUnavailable:
        return { 503, "UNAVAILABLE" };
    case kUnauthenticated:
        return { 401, "UNAUTHENTICATED" };
    default:
        return { 500, "UNKNOWN" };
    }
}

// A client on this machine sends its request at once: a connection idle for longer is dropped.
constexpr std::chrono::seconds kIdleConnectionTimeout(2);
constexpr std::size_t kMaxConnectionThreads = 256;

// Connections each on a thread of their own, up to kMaxConnectionThreads at once (more wait for one):
// idle connections opened by another program can hold a thread each only until their timeout, and never
// keep a real request waiting behind them. Threads are made when every one is busy and kept for later
// connections.
class ConnectionThreads : public httplib::TaskQueue
{
public:
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> connection) override
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(connection));
        if (m_idle == 0 && m_threads.size() < kMaxConnectionThreads)
            m_threads.emplace_back([this] { serve(); });
        else
            m_wake.notify_one();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            --m_idle;
            if (m_waiting.empty())
                return; // stopping
            std::function<void()> connection = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            connection();
            lock.lock();
        }
    }

    std::mutex m_mutex; // guards m_waiting, m_idle, m_stopping and m_threads
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

void writeJson(httplib::Response &response, int status, const QJsonObject &body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void writeError(httplib::Response &response, int code, const QString &message)
{
    const HttpStatus status = httpStatusFor(code);
    writeJson(response, status.http,
        { { QStringLiteral("error"),
            QJsonObject {
                { QStringLiteral("status"), QLatin1String(status.name) }, { QStringLiteral("message"), message } } } });
}

} // namespace

CallableHttpListener::CallableHttpListener(VerifyToken verify, Dispatch dispatch)
    : m_verify(std::move(verify))
    , m_dispatch(std::move(dispatch))
    , m_server(std::make_unique<httplib::Server>())
{
}

CallableHttpListener::~CallableHttpListener()
{
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

bool CallableHttpListener::start()
{
    m_server->set_payload_max_length(size_t(kMaxCallBytes));
    m_server->set_keep_alive_timeout(kIdleConnectionTimeout.count());
    m_server->set_read_timeout(kIdleConnectionTimeout);
    m_server->set_write_timeout(kIdleConnectionTimeout);
    m_server->new_task_queue = [] { return new ConnectionThreads; };
    // One request per connection: stopping never waits for an idle kept-alive connection.
    m_server->set_keep_alive_max_count(1);
    // Only the activity log is served here; every other path, the other functions' included, is 404.
    const std::string route = "/" + kServedFunction.toStdString();
    m_server->Post(route, [this](const httplib::Request &request, httplib::Response &response) {
        const std::string authorization = request.get_header_value("Authorization");
        const std::string scheme = "Bearer ";
        const QString uid = authorization.rfind(scheme, 0) == 0
            ? m_verify(QString::fromStdString(authorization.substr(scheme.size())))
            : QString();
        if (uid.isEmpty()) {
            writeError(response, kUnauthenticated, QStringLiteral("A valid ID token is needed."));
            return;
        }
        const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        if (!body.isObject() || !body.object().contains(QStringLiteral("data"))) {
            writeError(response, kInvalidArgument, QStringLiteral("The request carries no data."));
            return;
        }
        auto reply = std::make_shared<std::promise<LocalBackend::CallReply>>();
        std::future<LocalBackend::CallReply> answered = reply->get_future();
        m_dispatch(kServedFunction, body.object().value(QStringLiteral("data")), uid,
            [reply](LocalBackend::CallReply r) { reply->set_value(std::move(r)); });
        const LocalBackend::CallReply result = answered.get();
        if (result.code != kOk)
            writeError(response, result.code, result.message);
        else
            writeJson(response, 200, { { QStringLiteral("result"), result.data } });
    });
    // The library listens with a queue of five connections: more, opened at once by another program,
    // would keep the handshake of a real request waiting for the kernel's retries. The queue is made the
    // system's largest once the socket listens.
    auto listening = std::make_shared<std::atomic<int>>(-1);
    m_server->set_socket_options([listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening->store(socket);
    });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port < 0)
        return false;
    if (listening->load() >= 0)
        ::listen(listening->load(), SOMAXCONN);
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    return true;
}

QString CallableHttpListener::baseUrl() const
{
    return m_port < 0 ? QString() : QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace lmcloud
