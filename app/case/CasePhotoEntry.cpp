/*
 * Carries one photo slot's record between memory, JSON objects and Firestore maps, under the same
 * six key names in both forms. Both readers update the record in place, so a partial source
 * changes only part of it. They differ on values of the wrong type: the JSON reader falls back to
 * a default, while the cloud reader keeps the old value.
 */
#include "case/CasePhotoEntry.h"

#include <QJsonObject>

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

// Image tag of a slot made from its identifier alone, before the case gives it its own.
constexpr int unassignedImageTag = 9999;

// Null both when the key is absent and when its value has another type. The pointer refers into
// the map, so it must not outlive it.
const FieldValue *valueOf(const MapFieldValue &map, const char *key, FieldValue::Type type)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.type() == type ? &it->second : nullptr;
}

void readText(const MapFieldValue &map, const char *key, QString &field)
{
    if (const FieldValue *value = valueOf(map, key, FieldValue::Type::kString))
        field = QString::fromStdString(value->string_value());
}

// Only integer values count; a number stored as a double, such as 3.0, leaves the field alone.
void readInteger(const MapFieldValue &map, const char *key, int &field)
{
    if (const FieldValue *value = valueOf(map, key, FieldValue::Type::kInteger))
        field = static_cast<int>(value->integer_value());
}

} // namespace

CasePhotoEntry::CasePhotoEntry(const QString &identifier)
    : m_identifier(identifier)
    , m_imageTag(unassignedImageTag)
{
}

// A key that is present replaces its field even if the type is wrong: an imageTag of "7" given as
// text becomes 0, and a non-text filename becomes empty.
void CasePhotoEntry::fromJson(const QJsonObject &object)
{
    if (object.contains(QStringLiteral("identifier")))
        m_identifier = object.value(QStringLiteral("identifier")).toString();
    if (object.contains(QStringLiteral("filename")))
        m_filename = object.value(QStringLiteral("filename")).toString();
    if (object.contains(QStringLiteral("description")))
        m_description = object.value(QStringLiteral("description")).toString();
    if (object.contains(QStringLiteral("imageTag")))
        m_imageTag = object.value(QStringLiteral("imageTag")).toInt(0);
    if (object.contains(QStringLiteral("is_set")))
        m_isSet = object.value(QStringLiteral("is_set")).toBool(false);
    if (object.contains(QStringLiteral("photo_orientation")))
        m_photoOrientation = object.value(QStringLiteral("photo_orientation")).toInt(0);
}

// Adds to the caller's object and leaves its other keys in place.
void CasePhotoEntry::toJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("identifier"), m_identifier);
    object.insert(QStringLiteral("filename"), m_filename);
    // Because nothing is removed either, a description already in the object stays when this
    // record has none.
    if (!m_description.isEmpty())
        object.insert(QStringLiteral("description"), m_description);
    object.insert(QStringLiteral("imageTag"), m_imageTag);
    object.insert(QStringLiteral("is_set"), m_isSet);
    object.insert(QStringLiteral("photo_orientation"), m_photoOrientation);
}

// The empty description is sent so that reading the map into a record with an older text clears
// it; with the key left out, fromCloudMap would keep that text.
MapFieldValue CasePhotoEntry::toCloudMap() const
{
    return {
        { "identifier", FieldValue::String(m_identifier.toStdString()) },
        { "filename", FieldValue::String(m_filename.toStdString()) },
        { "description", FieldValue::String(m_description.toStdString()) },
        { "imageTag", FieldValue::Integer(m_imageTag) },
        { "is_set", FieldValue::Boolean(m_isSet) },
        { "photo_orientation", FieldValue::Integer(m_photoOrientation) },
    };
}

void CasePhotoEntry::fromCloudMap(const MapFieldValue &map)
{
    readText(map, "identifier", m_identifier);
    readText(map, "filename", m_filename);
    readText(map, "description", m_description);
    readInteger(map, "imageTag", m_imageTag);
    // Same rule as the helpers: anything but a boolean, such as the integer 1, does not change the
    // flag.
    if (const FieldValue *value = valueOf(map, "is_set", FieldValue::Type::kBoolean))
        m_isSet = value->boolean_value();
    readInteger(map, "photo_orientation", m_photoOrientation);
}
