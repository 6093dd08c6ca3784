#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QJsonArray;
class QJsonObject;
class QMixpanelEvent;
class QMixpanelProfile;
class QNetworkAccessManager;
class QTimer;

// The analytics client. Events and profile updates wait in two queues and are posted in batches
// (events once five are queued, profiles at every flush), or one at a time on request. The queues
// survive a restart in the cache files "events.qmp" and "profiles.qmp".
// Queued items are not owned, except those the client made or restored, which it deletes once they
// leave their queue; an item deleted by its owner leaves its queue at once. Main thread only, no locks.
class QMixpanel : public QObject
{
    Q_OBJECT

public:
    // `networkManager` carries every post; it is not owned and must outlive the client.
    explicit QMixpanel(QNetworkAccessManager *networkManager, QObject *parent = nullptr);

    void setToken(const QString &token);
    void setDistinctId(const QString &distinctId);
    // Base (scheme and host) to which "/track/" and "/engage/" are appended; the build's setting until
    // replaced.
    void setServiceUrl(const QUrl &url);

public slots:
    bool insertEvent(QMixpanelEvent *event, bool instantSync = false, bool validate = true);
    // Makes the event with the client's token and distinct id and the current time.
    bool insertEvent(const QString &eventName, const QVariantMap &properties = QVariantMap());
    bool insertProfile(QMixpanelProfile *profile, bool instantSync = false, bool validate = true);
    // `path` is a prefix of the file names: a folder path needs its trailing separator. False when
    // either file could not be written whole.
    bool save(const QString &path) const;
    // Replaces the queues with the files' items.
    bool load(const QString &path);
    void flushEvents();
    void flushProfiles();

signals:
    // Items sent at once: exactly one of the two signals per post.
    void successSendingEvent(const QMixpanelEvent &event) const;
    void errorSendingEvent(const QMixpanelEvent &event, QNetworkReply::NetworkError error) const;
    void successSendingProfile(const QMixpanelProfile &profile) const;
    void errorSendingProfile(const QMixpanelProfile &profile, QNetworkReply::NetworkError error) const;

private:
    QNetworkReply *postBatch(const QUrl &endpoint, const QJsonArray &items);
    QNetworkReply *postSingle(const QUrl &endpoint, const QJsonObject &item);
    bool sendEventNow(QMixpanelEvent *event);
    bool sendProfileNow(QMixpanelProfile *profile);

    template<typename Item> static QJsonArray queueToJsonArray(const QSet<Item *> &queue);
    template<typename Item> bool insertItem(QSet<Item *> &queue, Item *item, bool instantSync, bool validate);
    template<typename Item>
    void postQueue(
        QSet<Item *> &queue, bool &syncing, const QString &path, const char *responseLabel, bool logNetworkError);
    template<typename Item>
    bool sendNow(Item *item, const QString &path, void (QMixpanel::*success)(const Item &) const,
        void (QMixpanel::*failure)(const Item &, QNetworkReply::NetworkError) const);
    template<typename Item> bool readQueueFile(const QString &path, QSet<Item *> &queue);
    template<typename Item> void enqueue(QSet<Item *> &queue, Item *item);
    // Takes the item out of `queue`; deletes it when it was the client's and is queued nowhere else.
    template<typename Item> void dequeue(QSet<Item *> &queue, Item *item);
    bool isQueued(QMixpanelEvent *item) const;

    QString _token;
    QString _distinctId;
    bool isSynchingEvents = false;
    bool _isSyncingProfiles = false;
    QSet<QMixpanelProfile *> _profiles;
    QSet<QMixpanelEvent *> _events;
    QTimer *_timer;
    QNetworkAccessManager *_networkManager;
    QUrl _serviceUrl;
};
