#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QNetworkReply;
class QObject;
class QUrl;

// What a finished callable-function reply said. The call succeeded when errorStatus and transportError
// are both empty; result then holds the function's answer.
struct LMCallableReply
{
    bool httpStatusValid = false; // the reply carried an HTTP status code
    int httpStatus = 0; // 0 when there is none
    QJsonObject result; // the top-level "result" object of a successful reply
    QString errorStatus; // "status" of the top-level "error" object; "UNKNOWN" when it has no textual one
    QString errorMessage; // "message" of the "error" object
    QJsonObject errorDetails; // "details" of the "error" object
    QString transportError; // the network error text, or "Malformed callable response (HTTP <status>)"
};

// Calls one of the back-end's callable functions with a plain HTTP request: POST <functions base>/<name>
// with {"data": ...} as compact JSON and the signed-in user's ID token as the bearer token. The
// functions base is the default cloud app's (lmcloud::functionsBaseUrl: the configured address, or the
// embedded back-end's loopback listener). Stateless; post runs on the calling thread, whose event loop
// then owns the reply (the GUI thread in this program).
class LMCallable
{
public:
    using ReplyHandler = std::function<void(QNetworkReply *reply)>;

    // Sends the call and hands the reply to `handler` exactly once, before returning: null when nothing
    // was sent (no cloud app or project id, no ID token, no functions base, or a base the token may not
    // travel to). The handler takes over the reply: it connects to finished (with `context` as the
    // receiver, the object that issues the call) and deletes the reply when done. A timeoutMs above 0
    // limits the transfer; otherwise there is no limit.
    static void post(const QString &name, const QJsonObject &data, const QString &idToken, QObject *context,
        const ReplyHandler &handler, int timeoutMs = 0);

    // Reads a finished reply (null allowed) in the callable protocol's form.
    static LMCallableReply parseReply(QNetworkReply *reply);

    // Whether an address may carry the user's ID token: https, or plain http to this machine (the
    // embedded back-end's listener, which never leaves the machine).
    static bool mayCarryIdToken(const QUrl &url);
};
