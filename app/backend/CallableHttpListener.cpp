#include "backend/CallableHttpListener.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <future>
#include <memory>
#include <string>

#include <unistd.h>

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

std::string jsonText(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

std::string errorText(int code, const QString &message)
{
    const HttpStatus status = httpStatusFor(code);
    return jsonText({ { QStringLiteral("error"),
        QJsonObject {
            { QStringLiteral("status"), QLatin1String(status.name) }, { QStringLiteral("message"), message } } } });
}

} // namespace

CallableHttpListener::CallableHttpListener(VerifyToken verify, Dispatch dispatch, HttpRequestLimits limits)
    : m_verify(std::move(verify))
    , m_dispatch(std::move(dispatch))
    , m_gate(limits, [this](GatedHttpRequest request) {
        auto whole = std::make_shared<GatedHttpRequest>(std::move(request));
        if (!m_handler.post([this, whole] {
                handle(*whole);
                ::close(whole->socket);
            }))
            ::close(whole->socket);
    })
{
}

CallableHttpListener::~CallableHttpListener()
{
    m_gate.stop();
    m_handler.stop();
}

bool CallableHttpListener::start()
{
    m_port = m_gate.listen("127.0.0.1");
    return m_port > 0;
}

void CallableHttpListener::handle(const GatedHttpRequest &request)
{
    const std::string json = "application/json";
    // Only the activity log is served here; every other path, the other functions' included, is 404.
    const std::string path = request.target.substr(0, request.target.find('?'));
    static const std::string servedPath = std::string("/").append(kServedFunction.toStdString());
    if (request.method != "POST" || path != servedPath) {
        writeHttpAnswer(request.socket, 404, json, errorText(kNotFound, QStringLiteral("No such function.")));
        return;
    }
    const std::string authorization = request.header("authorization");
    const std::string scheme = "Bearer ";
    const QString uid = authorization.rfind(scheme, 0) == 0
        ? m_verify(QString::fromStdString(authorization.substr(scheme.size())))
        : QString();
    if (uid.isEmpty()) {
        writeHttpAnswer(request.socket, 401, json, errorText(kUnauthenticated, QStringLiteral("A valid ID token is needed.")));
        return;
    }
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    if (!body.isObject() || !body.object().contains(QStringLiteral("data"))) {
        writeHttpAnswer(request.socket, 400, json, errorText(kInvalidArgument, QStringLiteral("The request carries no data.")));
        return;
    }
    auto reply = std::make_shared<std::promise<LocalBackend::CallReply>>();
    std::future<LocalBackend::CallReply> answered = reply->get_future();
    m_dispatch(kServedFunction, body.object().value(QStringLiteral("data")), uid,
        [reply](LocalBackend::CallReply r) { reply->set_value(std::move(r)); });
    const LocalBackend::CallReply result = answered.get();
    if (result.code != kOk)
        writeHttpAnswer(request.socket, httpStatusFor(result.code).http, json, errorText(result.code, result.message));
    else
        writeHttpAnswer(request.socket, 200, json, jsonText({ { QStringLiteral("result"), result.data } }));
}

QString CallableHttpListener::baseUrl() const
{
    return m_port < 0 ? QString() : QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace lmcloud
