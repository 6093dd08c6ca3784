/*
 * Keeps the descriptive record of one case and converts it between a variant map or JSON text and
 * a JSON object. Reading is tolerant: dates come in several notations and under several keys, and
 * missing values fall back to defaults. Writing uses one notation, milliseconds as text, which the
 * reader understands again. Changes are announced through metadataChanged, which the setters emit
 * even when the new value equals the old one.
 */
#include "case/LMCaseMetadata.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

namespace {

// A date stored as milliseconds since the epoch (a number or a text of digits), as ISO 8601 text,
// or as a date-time value. Anything missing, null or empty gives a null date.
QDateTime dateFromValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
    case QMetaType::QDateTime:
        return value.toDateTime();
    default:
        break;
    }
    // Digits are tried before ISO 8601, so a text made up of digits alone always counts as
    // milliseconds: "1500" is one and a half seconds after the epoch.
    const QString text = value.toString();
    bool isNumber = false;
    const qint64 milliseconds = text.toLongLong(&isNumber, 10);
    if (isNumber)
        return QDateTime::fromMSecsSinceEpoch(milliseconds);
    if (text.isEmpty())
        return {};
    return QDateTime::fromString(text, Qt::ISODate);
}

// The first of the keys whose value is a valid date.
QDateTime firstValidDate(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    // A key that is present but holds an empty or unreadable date does not end the search: with
    // "lastOpened" empty and "lastModified" set to "1500", the second one is taken. The order of
    // the keys is therefore their priority.
    for (const char *key : keys) {
        const QDateTime date = dateFromValue(map.value(QLatin1String(key)));
        if (date.isValid())
            return date;
    }
    return {};
}

// An invalid date becomes an empty text, which dateFromValue turns back into a null date.
QString millisecondsText(const QDateTime &date)
{
    return date.isValid() ? QString::number(date.toMSecsSinceEpoch()) : QString();
}

} // namespace

LMCaseMetadata::LMCaseMetadata(QUuid id, QObject *parent)
    : QObject(parent)
    , m_id(id)
{
}

LMCaseMetadata::LMCaseMetadata(const QString &json, QObject *parent)
    : QObject(parent)
{
    // Text that is not a JSON object gives an empty map, and so a record with a newly created id
    // and default values.
    readJson(QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap());
}

LMCaseMetadata::LMCaseMetadata(const QVariantMap &map, QObject *parent)
    : QObject(parent)
{
    readJson(map);
}

void LMCaseMetadata::readJson(const QVariantMap &map)
{
    // A missing id makes a new case; an id that is not a UUID text reads as the null id, which the
    // gallery skips.
    m_id = map.contains(QStringLiteral("id")) ? map.value(QStringLiteral("id")).toUuid() : QUuid::createUuid();
    // Records that a name key was present, even with an empty value, which the name fields alone
    // could not tell apart from a missing key.
    m_listedNames = map.contains(QStringLiteral("firstName")) || map.contains(QStringLiteral("lastName"));
    m_firstName = map.value(QStringLiteral("firstName")).toString();
    m_lastName = map.value(QStringLiteral("lastName")).toString();
    m_thumbnailPath = map.value(QStringLiteral("thumbnail")).toString();
    m_isSampleCase = map.value(QStringLiteral("isSampleCase")).toBool();
    m_sampleId = map.value(QStringLiteral("sampleId")).toString();
    m_ownerUID = map.value(QStringLiteral("owner_uid")).toString();
    m_hasFrontalFaceData = !map.value(QStringLiteral("frontalFaceData")).toString().isEmpty();
    m_confirmedInCloud = map.value(QStringLiteral("confirmedInCloud")).toBool();

    // Stays Local when the key is missing or its value is not an integer. The conversion accepts a
    // number as well as the text that toJson writes.
    m_storageType = Local;
    if (map.contains(QStringLiteral("storageType"))) {
        bool isInteger = false;
        const int storageType = map.value(QStringLiteral("storageType")).toInt(&isInteger);
        if (isInteger)
            m_storageType = StorageType(storageType);
    }

    // The last opening falls back to the modification dates, while the cloud date below accepts
    // its own key only and stays null without it.
    m_lastOpened = firstValidDate(map, { "lastOpened", "lastModified", "lastModifiedDate" });
    m_cloudModified = firstValidDate(map, { "lastModifiedDate" });
    m_lastSavedVersion = map.value(QStringLiteral("lastSavedVersion")).toString();
    m_created = firstValidDate(map, { "createdAt", "created" });
    // A record without a creation date takes the last opening instead; toJson applies the same
    // fallback when writing.
    if (!m_created.isValid())
        m_created = m_lastOpened;
    m_changesSequenceID = map.value(QStringLiteral("changesSequenceID")).toUInt();

    emit storageTypeChanged();
    emit metadataChanged();
}

// Adds to the object it is given: keys not named here stay as they are. The cloud modification
// date and the frontal face mark are not written, as they are derived from what was read.
void LMCaseMetadata::toJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("id"), m_id.toString(QUuid::WithBraces));
    object.insert(QStringLiteral("owner_uid"), m_ownerUID);
    object.insert(QStringLiteral("firstName"), m_firstName);
    object.insert(QStringLiteral("lastName"), m_lastName);
    object.insert(QStringLiteral("thumbnail"), m_thumbnailPath);
    object.insert(QStringLiteral("lastSavedVersion"), m_lastSavedVersion);
    const QString lastOpened = millisecondsText(m_lastOpened);
    object.insert(QStringLiteral("lastOpened"), lastOpened);
    // Widened to a signed 64-bit value, which holds the whole quint32 range.
    object.insert(QStringLiteral("changesSequenceID"), qint64(m_changesSequenceID));
    object.insert(QStringLiteral("storageType"), QString::number(int(m_storageType)));
    object.insert(QStringLiteral("created"), m_created.isValid() ? millisecondsText(m_created) : lastOpened);
    object.insert(QStringLiteral("isSampleCase"), m_isSampleCase);
    object.insert(QStringLiteral("confirmedInCloud"), m_confirmedInCloud);
    if (!m_sampleId.isEmpty())
        object.insert(QStringLiteral("sampleId"), m_sampleId);
}

// Takes over the descriptive fields only. The id, the changes sequence id, the cloud confirmation,
// the cloud date and the mark for listed names remain this record's own.
void LMCaseMetadata::copyFrom(const LMCaseMetadata &other)
{
    m_firstName = other.m_firstName;
    m_lastName = other.m_lastName;
    m_thumbnailPath = other.m_thumbnailPath;
    m_lastOpened = other.m_lastOpened;
    m_lastSavedVersion = other.m_lastSavedVersion;
    m_storageType = other.m_storageType;
    m_created = other.m_created;
    m_isSampleCase = other.m_isSampleCase;
    m_sampleId = other.m_sampleId;
    m_ownerUID = other.m_ownerUID;
    m_hasFrontalFaceData = other.m_hasFrontalFaceData;
    emit metadataChanged();
}

bool LMCaseMetadata::updateLastOpenedIfNewer(const QDateTime &lastOpened)
{
    // An equal date counts as not newer, so repeating a call changes nothing and emits nothing. A
    // record without a date accepts any valid one.
    if (!lastOpened.isValid() || (m_lastOpened.isValid() && lastOpened <= m_lastOpened))
        return false;
    m_lastOpened = lastOpened;
    emit metadataChanged();
    return true;
}

void LMCaseMetadata::setOwnerUID(const QString &uid)
{
    m_ownerUID = uid;
    emit metadataChanged();
}

void LMCaseMetadata::setFirstName(const QString &fname)
{
    m_firstName = fname;
    emit metadataChanged();
}

void LMCaseMetadata::setLastName(const QString &lname)
{
    m_lastName = lname;
    emit metadataChanged();
}

void LMCaseMetadata::setThumbnailPath(const QString &thumbnailPath)
{
    m_thumbnailPath = thumbnailPath;
    emit metadataChanged();
}

void LMCaseMetadata::setIsSampleCase(bool isSample)
{
    m_isSampleCase = isSample;
    emit metadataChanged();
}

void LMCaseMetadata::setSampleId(const QString &sampleId)
{
    m_sampleId = sampleId;
    emit metadataChanged();
}

void LMCaseMetadata::setStorageType(LMCaseMetadata::StorageType dataStorage)
{
    // Any other value is ignored without a signal, and the current storage type stays.
    if (dataStorage != Local && dataStorage != Cloud)
        return;
    m_storageType = dataStorage;
    emit storageTypeChanged();
    emit metadataChanged();
}

void LMCaseMetadata::setLastOpened(const QDateTime &lastOpened)
{
    m_lastOpened = lastOpened;
    // Opening also stamps the running application's version, reduced to its numeric part:
    // "2.1.0-beta" is kept as "2.1.0". updateLastOpenedIfNewer moves the date without this stamp.
    m_lastSavedVersion = QVersionNumber::fromString(QCoreApplication::applicationVersion()).toString();
    if (!m_created.isValid())
        m_created = lastOpened;
    emit metadataChanged();
}

void LMCaseMetadata::setLastSavedVersion(const QString &lastSavedVersion)
{
    m_lastSavedVersion = lastSavedVersion;
    emit metadataChanged();
}

void LMCaseMetadata::setChangesSequenceID(quint32 id)
{
    m_changesSequenceID = id;
    emit metadataChanged();
}

QDebug operator<<(QDebug debug, const LMCaseMetadata *record)
{
    // Restores the caller's spacing settings on return, as nospace would otherwise carry over to
    // whatever is printed next.
    const QDebugStateSaver saver(debug);
    debug.nospace();
    if (!record)
        return debug << "(null)";
    return debug << '(' << record->id() << ' ' << record->firstName() << ' ' << record->lastName() << ' '
                 << (record->storageType() == LMCaseMetadata::Local ? "Local" : "Cloud") << ' ' << record->lastOpened()
                 << ' ' << record->created() << ' ' << record->changesSequenceID() << ')';
}

QDebug operator<<(QDebug debug, const QPointer<LMCaseMetadata> &record)
{
    // A QPointer whose object has been deleted yields null, which the overload above prints as
    // "(null)".
    return debug << static_cast<const LMCaseMetadata *>(record.data());
}
