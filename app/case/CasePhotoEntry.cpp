#include "case/CasePhotoEntry.h"

#include <QJsonObject>

namespace {

// Image tag of a slot made from its identifier alone, before the case gives it its own.
constexpr int unassignedImageTag = 9999;

} // namespace

CasePhotoEntry::CasePhotoEntry(const QString &identifier)
    : m_identifier(identifier)
    , m_imageTag(unassignedImageTag)
{
}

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

void CasePhotoEntry::toJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("identifier"), m_identifier);
    object.insert(QStringLiteral("filename"), m_filename);
    if (!m_description.isEmpty())
        object.insert(QStringLiteral("description"), m_description);
    object.insert(QStringLiteral("imageTag"), m_imageTag);
    object.insert(QStringLiteral("is_set"), m_isSet);
    object.insert(QStringLiteral("photo_orientation"), m_photoOrientation);
}
