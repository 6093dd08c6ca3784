#pragma once

#include "cloudclient/firebase/firestore/FieldValue.h"

#include <QString>

class QJsonObject;

// The record of one photo slot of a case: the slot, the file holding its photo, the text shown for it,
// its image tag, whether a photo is set, and an orientation value kept with it.
class CasePhotoEntry
{
public:
    // An empty record; the photos model reads JSON objects or cloud maps into records made this way.
    CasePhotoEntry() = default;
    explicit CasePhotoEntry(const QString &identifier);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString filename() const { return m_filename; }
    void setFilename(const QString &filename) { m_filename = filename; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    int imageTag() const { return m_imageTag; }
    void setImageTag(int imageTag) { m_imageTag = imageTag; }
    bool isSet() const { return m_isSet; }
    void setIsSet(bool isSet) { m_isSet = isSet; }
    int photoOrientation() const { return m_photoOrientation; }

    // Reads the keys the object holds; missing keys leave their fields as they were.
    void fromJson(const QJsonObject &object);
    // Writes every field; "description" only when it is not empty.
    void toJson(QJsonObject &object) const;

    // The cloud document form: all six keys, "description" too when it is empty.
    firebase::firestore::MapFieldValue toCloudMap() const;
    // Takes each key that holds a value of its own kind; anything else leaves its field as it was.
    void fromCloudMap(const firebase::firestore::MapFieldValue &map);

private:
    QString m_identifier;
    QString m_filename;
    QString m_description;
    int m_imageTag = 0;
    bool m_isSet = false;
    int m_photoOrientation = 0;
};
