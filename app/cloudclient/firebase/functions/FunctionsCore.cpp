/*
 * Turns a function call into one message over the App's link, and the reply into a completed
 * future. Data is checked and encoded on the caller's thread; the reply hops to the App's
 * executor, where the promise succeeds or fails. Refusals before sending go through failLater, so
 * the caller gets a future either way.
 */
#include "cloudclient/firebase/functions/FunctionsCore.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/VariantJson.h"
#include "cloudclient/firebase/functions/FunctionsError.h"
#include "cloudclient/transport/Link.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace firebase::internal {

FunctionsCore::FunctionsCore(std::shared_ptr<AppCore> app)
    : m_app(std::move(app))
{
}

Future<functions::HttpsCallableResult> FunctionsCore::call(const std::string &name, const Variant &data)
{
    Promise<functions::HttpsCallableResult> promise;
    if (m_closed || m_app->isShuttingDown()) {
        m_app->failLater(promise, functions::kErrorFailedPrecondition, "The app has been deleted.");
        return promise.future();
    }
    const std::optional<QJsonValue> json = variantToJson(data);
    if (!json) {
        m_app->failLater(
            promise, functions::kErrorInvalidArgument, "The data has no JSON form (map keys must be strings).");
        return promise.future();
    }
    // Wrapped in an object because a QJsonDocument holds only an object or array at its root: a
    // bare 5 goes out as {"data":5}.
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("data"), *json } }).toJson(QJsonDocument::Compact);
    // Measures the encoded bytes, wrapper included; exactly kMaxCallBytes still passes.
    if (body.size() > lmcloud::kMaxCallBytes) {
        m_app->failLater(promise, functions::kErrorResourceExhausted, "The data is too large.");
        return promise.future();
    }
    // Tracked before sending, so the App can fail the promise even if no reply is delivered.
    m_app->track(promise.state());
    // Weak, so a call still waiting for its reply does not keep the AppCore alive.
    std::weak_ptr<AppCore> weak = m_app;
    m_app->link()->send(
        { lmcloud::Op::Call, QString(),
            { { QStringLiteral("name"), QString::fromStdString(name) }, { QStringLiteral("data"), body } } },
        [weak, promise](lmcloud::Reply reply) {
            const std::shared_ptr<AppCore> app = weak.lock();
            if (!app)
                return;
            // Dropped once the executor has stopped: the App is going, and its tracked promises fail with 9.
            app->post([promise, reply] {
                if (!reply.ok()) {
                    promise.fail(reply.code, reply.message.toStdString());
                    return;
                }
                const QJsonDocument result
                    = QJsonDocument::fromJson(reply.body.value(QStringLiteral("result")).toByteArray());
                promise.succeed(
                    functions::HttpsCallableResult(variantFromJson(result.object().value(QStringLiteral("result")))));
            });
        });
    return promise.future();
}

} // namespace firebase::internal
