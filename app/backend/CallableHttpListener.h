#pragma once

#include "backend/LocalBackend.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace lmcloud {

// The loopback listener of the embedded back-end's activity log: plain HTTP on 127.0.0.1 at a port the
// system picks, reachable from this machine only. POST "/lmx-logActivity" with the body {"data": ...}
// and "Authorization: Bearer <ID token>"; the answer is {"result": ...}, or an HTTP error status with
// {"error": {"status", "message"}}. A missing or invalid token gets 401 UNAUTHENTICATED before the
// function runs; any other path, another function's name included, gets 404. Bodies are capped at
// kMaxCallBytes; nothing of them is logged. Every connection is served on a thread of its own and
// dropped after two seconds without a byte, and the socket queues as many connections as the system
// allows, so connections that other programs open and leave idle never keep a request waiting.
class CallableHttpListener
{
public:
    using VerifyToken = std::function<QString(const QString &idToken)>; // the uid, or empty
    using Dispatch = std::function<void(
        const QString &name, const QJsonValue &data, const QString &uid, std::function<void(LocalBackend::CallReply)>)>;

    CallableHttpListener(VerifyToken verify, Dispatch dispatch);
    ~CallableHttpListener(); // stops listening and waits for the requests in progress

    bool start();
    QString baseUrl() const;

private:
    VerifyToken m_verify;
    Dispatch m_dispatch;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace lmcloud
