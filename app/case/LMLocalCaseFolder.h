#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

class QFile;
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

    // A case folder holds no symbolic links: the store neither reads, writes, removes nor changes the
    // permissions of anything through one. Throws "Case bundle holds a symbolic link: " (NotReadableHere)
    // when the entry at the path, the case folder itself or a folder between them is a link.
    void refuseLinks(const QString &path) const;
    // The same as a test: false for a path that passes through a link.
    bool isFreeOfLinks(const QString &path) const;
    // Whether an entry is at the path, a link (even one that leads nowhere) included.
    static bool entryExists(const QString &path);
    // Opens the file for reading without following a link (refuseLinks first); false when it cannot be
    // opened.
    bool openForReading(QFile &file, const QString &path) const;
    // Opens the file for reading unless it is a link; false when it is one (*isLink then says so) or
    // cannot be opened.
    static bool openUnlessLink(QFile &file, const QString &path, bool *isLink = nullptr);

    // The case information; an empty object when the file cannot be opened. A folder still in the plain
    // form is converted on the way; a conversion that fails leaves every file as it was. Throws for a
    // folder without case information and for a corrupt frame, and (LMCaseDataError::Kind::
    // NotReadableHere) for one enciphered with another key or written by a newer version.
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
    // Throws for a frame that is not whole or not readable here; empty bytes when it cannot be opened.
    QByteArray readFramedCaseInformation(const QString &filePath) const;
    // Replaces the file with the frame of the enciphered bytes.
    void writeFramedCaseInformation(const QString &filePath, const QByteArray &json) const;
    QByteArray convertPlainCaseInformation() const;

    const QString m_path;
    QMutex m_mutex;
};
