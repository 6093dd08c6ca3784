#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

class QUuid;

// The files of one case folder: case information, scene payloads and the stand-alone scene list, read
// and written in the calling thread. Failures throw LMCaseDataError.
// The local case store shares one of these with every task it starts, so a task keeps the path and the
// mutex alive after the store itself has been dropped.
class LMLocalCaseFolder
{
public:
    explicit LMLocalCaseFolder(const QString &path);

    LMLocalCaseFolder(const LMLocalCaseFolder &) = delete;
    LMLocalCaseFolder &operator=(const LMLocalCaseFolder &) = delete;

    // The folder path as given; callers give it with a trailing "/".
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;
    // Orders the tasks of one store object. Two store objects on one folder do not exclude each other;
    // every file is replaced atomically, so readers see the old file or the new one.
    QMutex &mutex() { return m_mutex; }

    bool exists() const;
    // Throws "Case bundle doesn't exist: " when the folder is missing.
    void checkExists() const;

    // The case information; an empty object when there is none that parses (a wrong key, damaged data,
    // an unreadable file). A folder still in the plain form is converted on the way. Throws for a
    // folder without case information and for a corrupt frame.
    QJsonObject readCaseInformation() const;
    void writeCaseInformation(const QJsonObject &caseInfo) const;

    // The two files of a scene: its payload (".scene") and its JSON form (".json").
    enum class SceneFile { Payload, Json };

    QByteArray readSceneFile(const QUuid &sceneId, SceneFile kind) const;
    void writeSceneFile(const QUuid &sceneId, SceneFile kind, const QByteArray &data) const;
    // True when the payload file existed and was removed.
    bool deleteSceneFile(const QUuid &sceneId) const;

    // The stand-alone scene list; empty when it is missing, unreadable or not an array.
    QJsonArray readSceneList() const;
    void writeSceneList(const QJsonArray &scenesMeta) const;
    bool hasSceneList() const;

private:
    QByteArray readCaseInformationBytes() const;
    QByteArray readFramedCaseInformation(const QString &filePath) const;
    // Replaces the file with the frame of the enciphered bytes.
    void writeFramedCaseInformation(const QString &filePath, const QByteArray &json) const;
    QByteArray convertPlainCaseInformation() const;

    const QString m_path;
    QMutex m_mutex;
};
