#pragma once

#include "backend/HttpRequestGate.h"
#include "backend/LocalBackend.h"
#include "protocol/TaskThread.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <string>

namespace lmcloud {

// The loopback listener of the embedded back-end's activity log: plain HTTP on 127.0.0.1 at a port the
// system picks, reachable from this machine only. POST "/lmx-logActivity" with the body {"data": ...}
// and "Authorization: Bearer <ID token>"; the answer is {"result": ...}, or an HTTP error status with
// {"error": {"status", "message"}}. A missing or invalid token gets 401 UNAUTHENTICATED before the
// function runs; any other path, another function's name included, gets 404. Nothing of a body is logged.
// Requests are read by an HttpRequestGate (HttpRequestGate.h: the whole head within seconds, bodies
// capped by their announced length before they are read, connections per address capped), so idle or
// trickling connections cost a buffer each and never keep a real request waiting; whole requests are
// handled one at a time on a thread of the listener's, one request per connection.
class CallableHttpListener
{
public:
    using VerifyToken = std::function<QString(const QString &idToken)>; // the uid, or empty
    using Dispatch = std::function<void(
        const QString &name, const QJsonValue &data, const QString &uid, std::function<void(LocalBackend::CallReply)>)>;

    CallableHttpListener(VerifyToken verify, Dispatch dispatch, HttpRequestLimits limits = {});
    ~CallableHttpListener(); // stops listening and waits for the request in progress

    bool start();
    QString baseUrl() const;

    // The answer to one request of the callable protocol's HTTP form, as the listener gives it; a server
    // that serves the activity log beside its own protocol answers the same way.
    struct Answer
    {
        int status = 200;
        std::string json;
    };
    static Answer answer(const std::string &method, const std::string &target, const std::string &authorization,
        const QByteArray &body, const VerifyToken &verify, const Dispatch &dispatch);
    // The one function served this way.
    static QString servedFunction();

private:
    void handle(const GatedHttpRequest &request);

    VerifyToken m_verify;
    Dispatch m_dispatch;
    TaskThread m_handler; // whole requests, in arrival order
    HttpRequestGate m_gate; // after m_handler: stops delivering before the handler thread ends
    int m_port = -1;
};

} // namespace lmcloud
