/*
 * Collects analytics items and posts them as JSON over HTTP. An insert stamps the item if asked,
 * posts it alone or puts it in a set, and then calls the flush for its kind; events wait for a
 * full batch, profiles do not. A flush posts the whole set. A reply that accepts the batch takes
 * the posted items out, while a failed one leaves them for a later flush. save() and load() carry
 * both sets over a restart in CBOR files. Queued items whose parent is this object are deleted
 * when they leave the sets.
 */
#include "platform/QMixpanel.h"

#include "platform/LMLogging.h"
#include "platform/LMPrivateFiles.h"
#include "platform/LMServiceSettings.h"
#include "platform/QMixpanelEvent.h"

#include <QCborArray>
#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <type_traits>

namespace {

const QString eventsPath = QStringLiteral("/track/");
const QString profilesPath = QStringLiteral("/engage/");
const QString eventsFileName = QStringLiteral("events.qmp");
const QString profilesFileName = QStringLiteral("profiles.qmp");
// The least number of events that starts a post, not the most that one post holds.
constexpr qsizetype eventBatchSize = 5;
constexpr int flushIntervalMsec = 30000;
const QByteArray formContentType = QByteArrayLiteral("application/x-www-form-urlencoded");

// The service answers a post with a base-10 integer: non-zero when it took the items.
qint64 replyNumber(const QByteArray &body)
{
    // A body of "1" gives 1; "0", an empty body or an error page gives 0, and the items stay
    // queued.
    bool ok = false;
    const qint64 number = body.trimmed().toLongLong(&ok, 10);
    return ok ? number : 0;
}

// One CBOR array holding each item's JSON form.
bool writeQueueFile(const QString &path, const QJsonArray &items)
{
    // The old file is replaced on commit, so a failed save keeps the previous one. commit() also
    // reports an earlier failed write, so the result of write() needs no test of its own.
    QSaveFile file(path);
    if (!openPrivateFile(file, QIODevice::WriteOnly)) {
        qCDebug(lmxLoggingCategory) << "Could not open" << path << ":" << file.errorString();
        return false;
    }
    file.write(QCborArray::fromJsonArray(items).toCborValue().toCbor());
    if (!file.commit()) {
        qCDebug(lmxLoggingCategory) << "Could not write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

} // namespace

QMixpanel::QMixpanel(QNetworkAccessManager *networkManager, QObject *parent)
    : QObject(parent)
    , _timer(new QTimer(this))
    , _networkManager(networkManager)
    , _serviceUrl(analyticsServiceUrl())
{
    // The manager is not taken over and must outlive the posts made here.
    Q_ASSERT(networkManager);
    // Batches go out from the flush after each insert; the timer is there for a periodic flush but is
    // not started.
    _timer->setInterval(flushIntervalMsec);
    connect(_timer, &QTimer::timeout, this, &QMixpanel::flushEvents);
    connect(_timer, &QTimer::timeout, this, &QMixpanel::flushProfiles);
}

void QMixpanel::setToken(const QString &token)
{
    // Applies to items stamped from now on; queued ones keep the token they have.
    _token = token;
}

void QMixpanel::setDistinctId(const QString &distinctId)
{
    _distinctId = distinctId;
}

void QMixpanel::setServiceUrl(const QUrl &url)
{
    _serviceUrl = url;
}

bool QMixpanel::insertEvent(QMixpanelEvent *event, bool instantSync, bool validate)
{
    return insertItem(_events, event, instantSync, validate);
}

bool QMixpanel::insertEvent(const QString &eventName, const QVariantMap &properties)
{
    // With this object as parent, the event is deleted by dequeue() once the service has accepted
    // it. A caller's event with another parent is left to its owner.
    auto *event = new QMixpanelEvent(this);
    event->setDistinctId(_distinctId);
    event->setToken(_token);
    event->setEvent(eventName);
    event->setTime(QDateTime::currentSecsSinceEpoch());
    event->setProperties(properties);
    if (insertEvent(event, false, true))
        return true;
    delete event; // refused: nobody else can reach it
    return false;
}

bool QMixpanel::insertProfile(QMixpanelProfile *profile, bool instantSync, bool validate)
{
    return insertItem(_profiles, profile, instantSync, validate);
}

template<typename Item> bool QMixpanel::insertItem(QSet<Item *> &queue, Item *item, bool instantSync, bool validate)
{
    constexpr bool isProfile = std::is_same_v<Item, QMixpanelProfile>;
    if (!item)
        return false;
    // This stamps the item rather than checking it; the test for an empty token or id below
    // applies either way.
    if (validate) {
        item->setDistinctId(_distinctId);
        item->setToken(_token);
    }
    if (item->token().isEmpty() || item->distinctId().isEmpty()) {
        qCDebug(lmxLoggingCategory) << "MP Event has invalid token or id, ignoring.";
        return false;
    }
    bool accepted = true;
    // An item sent at once does not enter the set, so a failure is reported by signal and not
    // retried here.
    if (instantSync) {
        if constexpr (isProfile)
            accepted = sendProfileNow(item);
        else
            accepted = sendEventNow(item);
    } else {
        enqueue(queue, item);
    }
    if constexpr (isProfile)
        flushProfiles();
    else
        flushEvents();
    return accepted;
}

void QMixpanel::flushEvents()
{
    qCDebug(lmxLoggingCategory).noquote() << QStringLiteral("Flush mixpanel events: %1 in set, isSynchingEvents? %2")
                                                 .arg(_events.size())
                                                 .arg(int(isSynchingEvents));
    // With 5 events a batch goes out. If 2 more arrive before the reply, they wait, and after a
    // success they need 3 others to reach 5. A finished batch does not start the next one.
    if (_events.size() < eventBatchSize || isSynchingEvents)
        return;
    postQueue(_events, isSynchingEvents, eventsPath, "MP event response: ", true);
}

void QMixpanel::flushProfiles()
{
    qCDebug(lmxLoggingCategory).noquote()
        << QStringLiteral("Flush mixpanel profile events: %1 in set, _isSyncingProfiles? %2")
               .arg(_profiles.size())
               .arg(int(_isSyncingProfiles));
    // There is no minimum as for events: one waiting profile is enough.
    if (_isSyncingProfiles)
        return;
    postQueue(_profiles, _isSyncingProfiles, profilesPath, "MP profile response: ", false);
}

template<typename Item>
void QMixpanel::postQueue(
    QSet<Item *> &queue, bool &syncing, const QString &path, const char *responseLabel, bool logNetworkError)
{
    // Holds back a second batch, which would post the same items again. The reply handler clears
    // it after a failure too, or the queue would stop for good.
    syncing = true;
    // A successful reply takes out these items only: whatever is queued meanwhile waits for the next batch.
    QList<QPointer<Item>> posted;
    // The QPointer turns null if the item is destroyed before the reply comes.
    for (Item *item : std::as_const(queue))
        posted.append(item);
    QNetworkReply *reply = postBatch(serviceEndpoint(_serviceUrl, path), queueToJsonArray(queue));
    // The captured references are to members of this object, and passing this as the context drops
    // the handler when the object is destroyed, so they cannot dangle.
    connect(
        reply, &QNetworkReply::finished, this, [this, reply, posted, &queue, &syncing, responseLabel, logNetworkError] {
            const QByteArray body = reply->readAll();
            const QNetworkReply::NetworkError error = reply->error();
            if (error != QNetworkReply::NoError && logNetworkError) {
                qCDebug(lmxLoggingCategory).noquote().nospace()
                    << "MP Network error: " << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
            }
            qCDebug(lmxLoggingCategory).noquote().nospace() << responseLabel << body;
            if (error == QNetworkReply::NoError && replyNumber(body) != 0) {
                for (const QPointer<Item> &item : posted) {
                    if (item)
                        dequeue(queue, item.data());
                }
            }
            syncing = false;
            reply->deleteLater();
        });
}

bool QMixpanel::sendEventNow(QMixpanelEvent *event)
{
    return sendNow(event, eventsPath, &QMixpanel::successSendingEvent, &QMixpanel::errorSendingEvent);
}

bool QMixpanel::sendProfileNow(QMixpanelProfile *profile)
{
    return sendNow(profile, profilesPath, &QMixpanel::successSendingProfile, &QMixpanel::errorSendingProfile);
}

template<typename Item>
bool QMixpanel::sendNow(Item *item, const QString &path, void (QMixpanel::*success)(const Item &) const,
    void (QMixpanel::*failure)(const Item &, QNetworkReply::NetworkError) const)
{
    // The JSON is made now, so changes to the item during the post do not affect it. The pointer
    // is still guarded, because the signals pass the item itself.
    QNetworkReply *reply = postSingle(serviceEndpoint(_serviceUrl, path), QMixpanelEvent::toJsonObject(item));
    const QPointer<Item> sent(item);
    connect(reply, &QNetworkReply::finished, this, [this, reply, sent, success, failure] {
        reply->readAll();
        // The deletion waits for the event loop, so the reply can still be read below.
        reply->deleteLater();
        if (!sent)
            return;
        if (reply->error() != QNetworkReply::NoError)
            emit(this->*failure)(*sent, reply->error());
        else
            emit(this->*success)(*sent);
    });
    // Tells that the post has started; its outcome comes through the signals.
    return reply->isRunning() || reply->isFinished();
}

QNetworkReply *QMixpanel::postBatch(const QUrl &endpoint, const QJsonArray &items)
{
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, formContentType);
    const QByteArray json = QJsonDocument(items).toJson(QJsonDocument::Compact);
    // The URL-safe alphabet matters in a form body, where "+" would be read as a space.
    return _networkManager->post(request, QByteArrayLiteral("data=") + json.toBase64(QByteArray::Base64UrlEncoding));
}

QNetworkReply *QMixpanel::postSingle(const QUrl &endpoint, const QJsonObject &item)
{
    const QByteArray body = QJsonDocument(item).toJson(QJsonDocument::Compact).toBase64();
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, formContentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    return _networkManager->post(request, body);
}

template<typename Item> QJsonArray QMixpanel::queueToJsonArray(const QSet<Item *> &queue)
{
    // A QSet has no fixed order, so neither a batch nor a saved file keeps the order of insertion.
    QJsonArray items;
    for (const Item *item : queue)
        items.append(QMixpanelEvent::toJsonObject(item));
    return items;
}

bool QMixpanel::save(const QString &path) const
{
    // The path is a plain prefix and must end with a separator: "data/" gives "data/events.qmp",
    // but "data" would give "dataevents.qmp".
    if (!writeQueueFile(path + eventsFileName, queueToJsonArray(_events)))
        return false;
    return writeQueueFile(path + profilesFileName, queueToJsonArray(_profiles));
}

bool QMixpanel::load(const QString &path)
{
    // Without a readable events file the profiles are not read. If the profiles file fails, the
    // events have already been replaced.
    if (!readQueueFile(path + eventsFileName, _events))
        return false;
    return readQueueFile(path + profilesFileName, _profiles);
}

template<typename Item> bool QMixpanel::readQueueFile(const QString &path, QSet<Item *> &queue)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QCborValue top = QCborValue::fromCbor(file.readAll());
    if (!top.isArray()) {
        qCDebug(lmxLoggingCategory) << "Not an analytics queue file:" << path;
        return false;
    }

    const QCborArray stored = top.toArray();
    // The new items are built before the present queue is touched; the checks above have already
    // returned for a bad file, leaving the queue as it was.
    QList<Item *> restored;
    for (qsizetype index = 0; index < stored.size(); ++index) {
        const QJsonObject object = stored.at(index).toJsonValue().toObject();
        auto *item = new Item(this);
        QMixpanelEvent::fromJsonObject(item, object);
        if constexpr (std::is_same_v<Item, QMixpanelEvent>)
            item->restoreSenderFields(object.value(QStringLiteral("properties")).toObject().toVariantMap());
        restored.append(item);
    }
    // A copy is walked because dequeue() removes from the queue itself.
    const QSet<Item *> replaced = queue;
    for (Item *item : replaced)
        dequeue(queue, item);
    for (Item *item : std::as_const(restored))
        enqueue(queue, item);
    return true;
}

template<typename Item> void QMixpanel::enqueue(QSet<Item *> &queue, Item *item)
{
    if (!isQueued(item)) {
        // Both pointer forms are taken now: once `destroyed` is emitted the item is no longer one.
        QMixpanelEvent *event = item;
        QMixpanelProfile *profile = qobject_cast<QMixpanelProfile *>(item);
        // Keeps a queued item that its owner deletes from leaving a dangling pointer. Both sets
        // are cleared because a profile can also be queued as an event; for a plain event the
        // profile is null, which is in neither set.
        connect(item, &QObject::destroyed, this, [this, event, profile] {
            _events.remove(event);
            _profiles.remove(profile);
        });
    }
    queue.insert(item);
}

template<typename Item> void QMixpanel::dequeue(QSet<Item *> &queue, Item *item)
{
    // An item still held by the other set stays watched and alive; it is let go when it leaves the
    // last one.
    if (!queue.remove(item) || isQueued(item))
        return;
    // Done before the delete, so the handler from enqueue() does not run for an item already taken
    // out.
    disconnect(item, &QObject::destroyed, this, nullptr);
    if (item->parent() == this)
        delete item;
}

bool QMixpanel::isQueued(QMixpanelEvent *item) const
{
    if (_events.contains(item))
        return true;
    QMixpanelProfile *profile = qobject_cast<QMixpanelProfile *>(item);
    return profile && _profiles.contains(profile);
}
