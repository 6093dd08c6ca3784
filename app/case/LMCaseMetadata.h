#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

class QDebug;
class QJsonObject;

// The gallery's record of one case: what the gallery shows and sorts by, where the case lives and how
// far the cloud synchronisation has got with it. Each record is one object of the gallery file's array.
class LMCaseMetadata : public QObject
{
    Q_OBJECT
public:
    // Fixed to int: a stored value outside the two names is kept as it was read.
    enum StorageType : int {
        Local = 0,
        Cloud = 1,
    };
    Q_ENUM(StorageType)

    explicit LMCaseMetadata(QUuid id, QObject *parent = nullptr);
    // Parses the text as a JSON object; an empty or non-object text gives a record with a new id.
    explicit LMCaseMetadata(const QString &json, QObject *parent = nullptr);
    explicit LMCaseMetadata(const QVariantMap &map, QObject *parent = nullptr);

    // Fills every field from the map, then emits storageTypeChanged() and metadataChanged().
    void readJson(const QVariantMap &map);
    // Writes the record into the object; keys not written here are left alone.
    void toJson(QJsonObject &object) const;

    // Copies everything but the id, the change sequence and the cloud confirmation.
    void copyFrom(const LMCaseMetadata &other);
    // Stores the date as lastOpened when it is valid and later than the current one.
    bool updateLastOpenedIfNewer(const QDateTime &lastOpened);

    QUuid id() const { return m_id; }
    QString ownerUID() const { return m_ownerUID; }
    QString firstName() const { return m_firstName; }
    QString lastName() const { return m_lastName; }
    QString thumbnailPath() const { return m_thumbnailPath; }
    bool isSampleCase() const { return m_isSampleCase; }
    QString sampleId() const { return m_sampleId; }
    StorageType storageType() const { return m_storageType; }
    QDateTime lastOpened() const { return m_lastOpened; }
    Q_INVOKABLE QString lastSavedVersion() const { return m_lastSavedVersion; }
    QDateTime created() const { return m_created; }
    quint32 changesSequenceID() const { return m_changesSequenceID; }
    bool hasFrontalFaceData() const { return m_hasFrontalFaceData; }
    bool confirmedInCloud() const { return m_confirmedInCloud; }

public slots:
    void setOwnerUID(const QString &uid);
    void setFirstName(const QString &fname);
    void setLastName(const QString &lname);
    void setThumbnailPath(const QString &thumbnailPath);
    void setIsSampleCase(bool isSample);
    void setSampleId(const QString &sampleId);
    // Accepts Local and Cloud only; any other value changes nothing and emits nothing.
    void setStorageType(LMCaseMetadata::StorageType dataStorage);
    // Also records the running version as lastSavedVersion, and the date as the creation date when
    // the record has none.
    void setLastOpened(const QDateTime &lastOpened);
    void setLastSavedVersion(const QString &lastSavedVersion);
    void setChangesSequenceID(quint32 id);

signals:
    void metadataChanged();
    void storageTypeChanged();

private:
    // The gallery sets the two cloud flags itself when it merges the cloud's cases.
    friend class CaseGalleryModel;

    QUuid m_id;
    QString m_ownerUID;
    QString m_firstName;
    QString m_lastName;
    QString m_thumbnailPath;
    bool m_isSampleCase = false;
    QString m_sampleId;
    StorageType m_storageType = Local;
    QDateTime m_lastOpened;
    QString m_lastSavedVersion;
    QDateTime m_created;
    quint32 m_changesSequenceID = 0;
    bool m_hasFrontalFaceData = false;
    bool m_confirmedInCloud = false;
    // The cloud's time of the case document's last write, as the last listing gave it (kept in memory only):
    // a later one says the case changed on another computer, its front photo perhaps.
    QDateTime m_cloudModified;
    // Read from a listing only: whether the case document carried the patient's names.
    bool m_listedNames = false;
};

// "(id "first" "last" Local|Cloud lastOpened created changesSequenceID)", or "(null)" for no record.
// QPointer<LMCaseMetadata> and lists of it are meta-types through Qt's smart-pointer support; with the
// second operator they print element by element.
QDebug operator<<(QDebug debug, const LMCaseMetadata *record);
QDebug operator<<(QDebug debug, const QPointer<LMCaseMetadata> &record);
