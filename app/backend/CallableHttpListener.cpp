/*
 * Serves one callable function over loopback HTTP. The gate delivers a whole request to the
 * callback set in the constructor, which passes it to the handler thread; there it is answered,
 * the answer is written and the socket is closed. The answer itself comes from a static function
 * that uses nothing of the listener but the verifier and dispatcher passed in. It checks path,
 * token and body in that order, and waits for the dispatched call to reply.
 */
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
    // Some codes share an HTTP status: 409 stands for both ALREADY_EXISTS and ABORTED, and 400 for
    // two codes as well. The status name in the body is what tells them apart.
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
        // Shared, so that the socket can still be reached below when the handler does not accept
        // the task. The socket is closed either at the end of the task or in that refusal branch.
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
    // A request in progress still uses m_verify and m_dispatch, which live until this body has
    // ended.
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
    const Answer reply = answer(request.method, request.target, request.header("authorization"), request.body, m_verify, m_dispatch);
    writeHttpAnswer(request.socket, reply.status, "application/json", reply.json);
}

QString CallableHttpListener::servedFunction()
{
    return kServedFunction;
}

CallableHttpListener::Answer CallableHttpListener::answer(const std::string &method, const std::string &target,
    const std::string &authorization, const QByteArray &body, const VerifyToken &verify, const Dispatch &dispatch)
{
    // Only the activity log is served here; every other path, the other functions' included, is 404.
    const std::string path = target.substr(0, target.find('?'));
    // The query string was cut off above, so "/lmx-logActivity?x=1" still matches; without a '?',
    // find gives npos and substr keeps the whole target. A wrong method on the right path also
    // gets 404.
    static const std::string servedPath = std::string("/").append(kServedFunction.toStdString());
    if (method != "POST" || path != servedPath)
        return { 404, errorText(kNotFound, QStringLiteral("No such function.")) };
    const std::string scheme = "Bearer ";
    // rfind with position 0 is a prefix test. Without the exact, case-sensitive "Bearer " prefix
    // the verifier is not called and the uid stays empty.
    const QString uid
        = authorization.rfind(scheme, 0) == 0 ? verify(QString::fromStdString(authorization.substr(scheme.size()))) : QString();
    if (uid.isEmpty())
        return { 401, errorText(kUnauthenticated, QStringLiteral("A valid ID token is needed.")) };
    // Text that does not parse gives a null document, which is not an object. The test is for the
    // key, so {"data": null} passes and {} does not.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().contains(QStringLiteral("data")))
        return { 400, errorText(kInvalidArgument, QStringLiteral("The request carries no data.")) };
    // std::function needs a copyable callable and std::promise can only be moved, hence the shared
    // pointer. The dispatcher must call back exactly once: a second set_value would throw.
    auto reply = std::make_shared<std::promise<LocalBackend::CallReply>>();
    std::future<LocalBackend::CallReply> answered = reply->get_future();
    dispatch(kServedFunction, document.object().value(QStringLiteral("data")), uid,
        [reply](LocalBackend::CallReply r) { reply->set_value(std::move(r)); });
    // Blocks the calling thread until the reply is there, so the callback must not wait for work
    // queued behind this request on the same thread.
    const LocalBackend::CallReply result = answered.get();
    if (result.code != kOk)
        return { httpStatusFor(result.code).http, errorText(result.code, result.message) };
    return { 200, jsonText({ { QStringLiteral("result"), result.data } }) };
}

QString CallableHttpListener::baseUrl() const
{
    return m_port < 0 ? QString() : QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace lmcloud
