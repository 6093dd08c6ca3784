/*
 * Turns analytics items into JSON and back by walking their Qt properties, so a subclass gains
 * fields just by declaring them. An event's properties map holds copies of the distinct id, time
 * and token, made when setProperties runs, so the id and token must be set before it. Restoring a
 * stored event takes fromJsonObject first and restoreSenderFields after it, since the first stamps
 * the map afresh.
 */
#include "platform/QMixpanelEvent.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMetaProperty>

namespace {

const QString distinctIdKey = QStringLiteral("distinct_id");
const QString timeKey = QStringLiteral("time");
const QString tokenKey = QStringLiteral("token");

} // namespace

QMixpanelEvent::QMixpanelEvent(QObject *parent)
    : QObject(parent)
{
}

void QMixpanelEvent::setEvent(const QString &event)
{
    m_event = event;
}

void QMixpanelEvent::setToken(const QString &token)
{
    m_token = token;
}

void QMixpanelEvent::setDistinctId(const QString &distinctId)
{
    m_distinctId = distinctId;
}

void QMixpanelEvent::setTime(qint64 time)
{
    m_time = time;
}

void QMixpanelEvent::setProperties(const QVariantMap &properties)
{
    m_properties = properties;
    // Overwrites keys of the same names in the caller's map. The time is the clock's, and m_time
    // stays as it was.
    m_properties.insert(distinctIdKey, m_distinctId);
    m_properties.insert(timeKey, QDateTime::currentSecsSinceEpoch());
    m_properties.insert(tokenKey, m_token);
}

void QMixpanelEvent::restoreSenderFields(const QVariantMap &storedProperties)
{
    // A key missing from the stored map gives an empty string, or 0 for the time.
    m_distinctId = storedProperties.value(distinctIdKey).toString();
    m_time = storedProperties.value(timeKey).toLongLong();
    m_token = storedProperties.value(tokenKey).toString();
    m_properties.insert(distinctIdKey, m_distinctId);
    m_properties.insert(timeKey, m_time);
    m_properties.insert(tokenKey, m_token);
}

QJsonObject QMixpanelEvent::toJsonObject(const QMixpanelEvent *item, const QStringList &leaveOut)
{
    QJsonObject object;
    // metaObject is virtual, so a profile passed as an event also yields "$set", "$time" and its
    // other properties.
    const QMetaObject *meta = item->metaObject();
    for (int index = 0; index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        const QString name = QString::fromLatin1(property.name());
        if (!property.isReadable() || name == QLatin1String("objectName") || leaveOut.contains(name))
            continue;
        object.insert(name, QJsonValue::fromVariant(property.read(item)));
    }
    return object;
}

void QMixpanelEvent::fromJsonObject(QMixpanelEvent *item, const QJsonObject &object)
{
    const QMetaObject *meta = item->metaObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const int index = meta->indexOfProperty(it.key().toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        QVariant value = it.value().toVariant();
        if (property.metaType() == QMetaType::fromType<QVariant>()) {
            property.write(item, value);
            continue;
        }
        // canConvert looks only at the types; convert can still fail on the content, such as "abc"
        // for a qint64, and the property then keeps its value.
        if (value.canConvert(property.metaType()) && value.convert(property.metaType()))
            property.write(item, value);
    }
}

// Adds no stamp: a profile's id, time and token travel as properties of their own.
void QMixpanelProfile::setProperties(const QVariantMap &properties)
{
    m_properties = properties;
}
