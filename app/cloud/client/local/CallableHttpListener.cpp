/*
 * Serves one callable function over HTTP on the loopback interface, at a port the system picks.
 * start() registers the POST route, binds the port and then runs the server on its own thread,
 * which the destructor stops and joins. A request goes through the token check, then the body
 * check, then m_dispatch, and the reply goes back as a JSON object with either "result" or
 * "error".
 */
#include "cloud/client/local/CallableHttpListener.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <future>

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
    // Some codes share an HTTP number, such as 409 for both kAlreadyExists and kAborted, so a
    // client needs the status name in the body to tell them apart.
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

void writeJson(httplib::Response &response, int status, const QJsonObject &body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// The body has the form {"error": {"status": ..., "message": ...}}; kNotFound, for example, gives
// HTTP 404 with status "NOT_FOUND".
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
    // The thread is joinable only if start() got as far as creating it. It must end before the
    // members go, because it uses m_server and the route handler uses this object.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

bool CallableHttpListener::start()
{
    // httplib itself answers a longer body with 413, so the handler never sees one.
    m_server->set_payload_max_length(size_t(kMaxCallBytes));
    // One request per connection: stopping never waits for an idle kept-alive connection.
    m_server->set_keep_alive_max_count(1);
    // Only the activity log is served here; every other path, the other functions' included, is 404.
    const std::string route = "/" + kServedFunction.toStdString();
    m_server->Post(route, [this](const httplib::Request &request, httplib::Response &response) {
        const std::string authorization = request.get_header_value("Authorization");
        const std::string scheme = "Bearer ";
        // rfind() with position 0 matches only at the start, which makes this a prefix test.
        // "Bearer abc" hands "abc" to m_verify; a missing header reads as an empty string and
        // leaves the uid empty.
        const QString uid = authorization.rfind(scheme, 0) == 0
            ? m_verify(QString::fromStdString(authorization.substr(scheme.size())))
            : QString();
        if (uid.isEmpty()) {
            writeError(response, kUnauthenticated, QStringLiteral("A valid ID token is needed."));
            return;
        }
        const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        // The member has to be present but may be null: {"data": null} passes, {} is answered with
        // 400.
        if (!body.isObject() || !body.object().contains(QStringLiteral("data"))) {
            writeError(response, kInvalidArgument, QStringLiteral("The request carries no data."));
            return;
        }
        auto reply = std::make_shared<std::promise<LocalBackend::CallReply>>();
        std::future<LocalBackend::CallReply> answered = reply->get_future();
        // m_dispatch must call back exactly once, on whichever thread: get() below blocks this
        // request until then, and a second set_value() would throw. The shared pointer lets the
        // callback be copied.
        m_dispatch(kServedFunction, body.object().value(QStringLiteral("data")), uid,
            [reply](LocalBackend::CallReply r) { reply->set_value(std::move(r)); });
        const LocalBackend::CallReply result = answered.get();
        if (result.code != kOk)
            writeError(response, result.code, result.message);
        else
            writeJson(response, 200, { { QStringLiteral("result"), result.data } });
    });
    // Binding apart from listening makes the port known, and a failure reportable, before the
    // thread exists.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port < 0)
        return false;
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    return true;
}

QString CallableHttpListener::baseUrl() const
{
    return m_port < 0 ? QString() : QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace lmcloud
