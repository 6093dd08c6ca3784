#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One usage event for the analytics service. Its Q_PROPERTYs are its JSON form; the token, distinct id
// and time are plain members that setProperties copies into the properties map.
class QMixpanelEvent : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString event READ event WRITE setEvent)
    Q_PROPERTY(QVariantMap properties READ properties WRITE setProperties)

public:
    explicit QMixpanelEvent(QObject *parent = nullptr);

    // The property's reader shares its name with QObject's event handler, which stays as it is.
    using QObject::event;
    QString event() const { return m_event; }
    void setEvent(const QString &event);
    QVariantMap properties() const { return m_properties; }

    QString token() const { return m_token; }
    void setToken(const QString &token);
    QString distinctId() const { return m_distinctId; }
    void setDistinctId(const QString &distinctId);
    // Seconds since the epoch.
    qint64 time() const { return m_time; }
    void setTime(qint64 time);

    // One key per readable property of the item's class and its bases, except objectName and `leaveOut`.
    static QJsonObject toJsonObject(const QMixpanelEvent *item, const QStringList &leaveOut = QStringList());
    // Writes each key of `object` that names a property of the item, through the property's setter.
    static void fromJsonObject(QMixpanelEvent *item, const QJsonObject &object);

public slots:
    // Takes `properties` and adds "distinct_id", "time" (now) and "token" from the members.
    virtual void setProperties(const QVariantMap &properties);

protected:
    QVariantMap m_properties;

private:
    friend class QMixpanel;
    // Takes the distinct id, time and token back from the properties an event was stored with.
    void restoreSenderFields(const QVariantMap &storedProperties);

    QString m_event;
    QString m_token;
    QString m_distinctId;
    qint64 m_time = 0;
};

// One update of a user profile. Its "$set" map is sent as it is given.
class QMixpanelProfile : public QMixpanelEvent
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap $set READ properties WRITE setProperties)
    Q_PROPERTY(qint64 $time READ time WRITE setTime)
    Q_PROPERTY(QString $distinct_id READ distinctId WRITE setDistinctId)
    Q_PROPERTY(QString $token READ token WRITE setToken)

public:
    using QMixpanelEvent::QMixpanelEvent;

public slots:
    void setProperties(const QVariantMap &properties) override;
};
