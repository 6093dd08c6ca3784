/*
 * Lets tests steer an App from outside: seed its embedded back-end, script function replies, and
 * disturb its link and clocks. Each call converts its arguments and goes to the object that owns
 * the state, which is the back-end for data and function replies, the link for held or failed
 * traffic, and the core for the device clock and offline state. Seeding, function and setClock()
 * calls use the back-end without a null test, so they need an App that has one.
 */
#include "cloudclient/TestApi.h"

#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/VariantJson.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/FirestoreCore.h"
#include "backend/LocalBackend.h"
#include "cloudclient/transport/Link.h"
#include "protocol/ResourcePath.h"

namespace lmcloud {

int TestApi::seedDocument(firebase::App *app, const std::string &path, const firebase::firestore::MapFieldValue &data)
{
    return app->core()->backend()->seedDocument(QString::fromStdString(path), firebase::internal::encodeMap(data));
}

std::string TestApi::seedAccount(
    firebase::App *app, const std::string &email, const std::string &password, std::optional<std::int64_t> legacyId)
{
    // No code pointer is passed, so the returned string is all a test learns about the outcome.
    return app->core()
        ->backend()
        ->seedAccount(QString::fromStdString(email), QString::fromStdString(password),
            legacyId ? std::optional<qint64>(*legacyId) : std::nullopt)
        .toStdString();
}

int TestApi::seedObject(
    firebase::App *app, const std::string &path, const QByteArray &bytes, const std::string &contentType)
{
    return app->core()->backend()->seedObject(QString::fromStdString(path), bytes, QString::fromStdString(contentType));
}

int TestApi::seedOwner(firebase::App *app, const std::string &caseId, const std::string &uid)
{
    return app->core()->backend()->seedOwner(QString::fromStdString(caseId), QString::fromStdString(uid));
}

namespace {

LocalBackend::CallReply toCallReply(const TestApi::FunctionReply &reply)
{
    // A non-zero error code wins, and any data set beside it is dropped.
    if (reply.errorCode != 0)
        return { reply.errorCode, QString::fromStdString(reply.errorMessage), QJsonValue() };
    const std::optional<QJsonValue> data = firebase::internal::variantToJson(reply.data);
    // A variant that cannot be expressed as JSON turns into a kInternal reply, so the mistake
    // reaches the caller as a failed call and not as empty data.
    if (!data)
        return { kInternal, QStringLiteral("The test's reply has no JSON form."), QJsonValue() };
    return { kOk, QString(), *data };
}

} // namespace

void TestApi::setFunctionHandler(firebase::App *app, const std::string &name, FunctionHandler handler)
{
    LocalBackend::CallHandler wrapped;
    // An empty handler is passed on as an empty CallHandler. Wrapping it would make a non-empty
    // function that throws std::bad_function_call when run.
    if (handler) {
        wrapped = [handler](const QJsonValue &data, const QString &uid) {
            return toCallReply(handler(firebase::internal::variantFromJson(data), uid.toStdString()));
        };
    }
    app->core()->backend()->setFunctionHandler(QString::fromStdString(name), std::move(wrapped));
}

void TestApi::queueFunctionReply(firebase::App *app, const std::string &name, FunctionReply reply)
{
    // The conversion happens now, so a reply without a JSON form is queued as a kInternal error.
    app->core()->backend()->queueFunctionReply(QString::fromStdString(name), toCallReply(reply));
}

void TestApi::holdTransfers(firebase::App *app, bool hold)
{
    app->core()->link()->setHoldTransfers(hold);
}

void TestApi::failNext(firebase::App *app, Op op, const std::string &pattern, int code, int count)
{
    app->core()->link()->failNext(op, QString::fromStdString(pattern), code, count);
}

void TestApi::setOnline(firebase::App *app, bool online)
{
    // The sense is inverted, and the call goes through the core, not straight to the link as in
    // holdAcks().
    app->core()->holdOffline(!online);
}

void TestApi::holdAcks(firebase::App *app, bool hold)
{
    app->core()->link()->setHoldAcks(hold);
}

void TestApi::setReplyHook(firebase::App *app, ReplyHook hook)
{
    app->core()->link()->setReplyHook(std::move(hook));
}

void TestApi::setClock(firebase::App *app, Clock clock)
{
    // Device and back-end get the same clock, so their times agree. Apps that name the same root
    // share the back-end, and therefore see this change too.
    app->core()->setClock(clock);
    app->core()->backend()->setClock(clock);
}

void TestApi::setDeviceClock(firebase::App *app, Clock clock)
{
    // The back-end keeps its own clock, so a test can make device time run ahead of or behind
    // server time.
    app->core()->setClock(clock);
}

void TestApi::runTransactionsTwice(firebase::App *app, bool twice)
{
    app->core()->runTransactionsTwice = twice;
}

void TestApi::injectSnapshot(firebase::App *app, const std::string &path, const InjectedSnapshot &snapshot)
{
    firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance(app);
    if (!firestore)
        return;
    const QString target = QString::fromStdString(path);
    const ResourcePath parsed = ResourcePath::parse(target);
    // Document ids are joined to a collection path. For target "cases/7" that is the parent,
    // "cases", and for target "cases" it is the target itself; id "7" gives "cases/7" in both.
    const QString collection = parsed.isDocument() ? parsed.parentPath() : target;
    firebase::internal::FirestoreCore::View documents;
    for (const InjectedDocument &document : snapshot.documents) {
        documents.append({ collection + QLatin1Char('/') + QString::fromStdString(document.id), true,
            firebase::internal::encodeMap(document.data), document.hasPendingWrites });
    }
    // The snapshot is addressed to the path as the test gave it, not to the collection derived
    // above.
    firestore->core()->injectSnapshot(target, documents, snapshot.fromCache, snapshot.errorCode, snapshot.errorMessage);
}

std::shared_ptr<LocalBackend> TestApi::backend(firebase::App *app)
{
    // The caller gets shared ownership, so the back-end lives at least as long as the returned
    // pointer.
    return app->core()->backend();
}

} // namespace lmcloud
