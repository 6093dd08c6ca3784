/*
 * Sends one back-end function call as a JSON POST that carries the user's ID token, and turns the
 * finished reply into a plain struct. post checks everything the call needs before it touches the
 * network, then gives the handler the running reply or null. parseReply sorts the finished reply
 * into a function error, a result or a transport error, and answers null with the struct's
 * defaults.
 */
#include "shell/LMCallable.h"

#include "cloudclient/FunctionsBaseUrl.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/transport/ServerTrust.h"
#include "platform/LMPlatform.h"
#include "platform/LMSecureAddress.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

void LMCallable::post(const QString &name, const QJsonObject &data, const QString &idToken, QObject *context,
    const ReplyHandler &handler, int timeoutMs)
{
    Q_UNUSED(context);
    firebase::App *app = firebase::App::GetInstance();
    const QString projectId = app ? QString::fromUtf8(app->options().project_id()) : QString();
    const QUrl base(lmcloud::functionsBaseUrl(app));
    if (projectId.isEmpty() || idToken.isEmpty() || !mayCarryIdToken(base)) {
        handler(nullptr);
        return;
    }

    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact);
    QUrl address = base;
    // The name goes behind the base's own path, so a base below a prefix keeps it: path /v1 and
    // name report give /v1/report.
    address.setPath(base.path() + QLatin1Char('/') + name);
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = LMPlatform::instance()->networkAccessManager()->post(request, body);
    // A clinic's server may present a certificate of its own making: it is accepted when its fingerprint is
    // the one the user confirmed for that server, as the cloud client accepts it. The check runs inside
    // the handshake, before anything of the request is sent.
    const QString confirmed = lmcloud::functionsServerFingerprint(app);
    if (!confirmed.isEmpty()) {
        // Only the errors reported here are ignored, and only on a match; left alone, they end the
        // handshake and the call fails. The digest is normalized first so that both sides of the
        // comparison have the same form.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, confirmed](const QList<QSslError> &errors) {
            const QByteArray digest = reply->sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256);
            if (!digest.isEmpty()
                && lmcloud::ServerTrust::normalizedFingerprint(QString::fromLatin1(digest.toHex())) == confirmed)
                reply->ignoreSslErrors(errors);
        });
    }
    // The reply reports through the event loop, so a handler that connects to finished now does
    // not miss it.
    handler(reply);
}

LMCallableReply LMCallable::parseReply(QNetworkReply *reply)
{
    LMCallableReply parsed;
    if (!reply)
        return parsed;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    parsed.httpStatusValid = status.isValid();
    parsed.httpStatus = status.toInt();

    // A body that is not a JSON object gives an empty one here and so ends as a transport error
    // below.
    const QJsonObject top = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonObject error = top.value(QStringLiteral("error")).toObject();
    // Looked at before the network error: an HTTP error status also sets reply->error(), while the
    // body still names the function's own status and message.
    if (!error.isEmpty()) {
        const QJsonValue errorStatus = error.value(QStringLiteral("status"));
        parsed.errorStatus = errorStatus.isString() ? errorStatus.toString() : QStringLiteral("UNKNOWN");
        parsed.errorMessage = error.value(QStringLiteral("message")).toString();
        parsed.errorDetails = error.value(QStringLiteral("details")).toObject();
        return parsed;
    }
    // The key decides, not its type: {"result": 5} counts as a success with an empty result.
    if (reply->error() == QNetworkReply::NoError && top.contains(QStringLiteral("result"))) {
        parsed.result = top.value(QStringLiteral("result")).toObject();
        return parsed;
    }
    // An answer with status 200 and the body {} gives "Malformed callable response (HTTP 200)".
    parsed.transportError = reply->error() != QNetworkReply::NoError
        ? reply->errorString()
        : QStringLiteral("Malformed callable response (HTTP %1)").arg(parsed.httpStatus);
    return parsed;
}

bool LMCallable::mayCarryIdToken(const QUrl &url)
{
    return isHttpsOrLoopbackAddress(url);
}
