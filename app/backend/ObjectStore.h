#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QFile;

namespace lmcloud {

class SqliteDatabase;

// The file store's objects: the objects table and one file per object below <root>/objects/. A file
// is named by the SHA-256 of its object path, so no object path ever becomes part of a file path;
// every file is still checked to resolve below the folder before it is opened. Uploads collect in
// objects/.staging/ and replace the object's file in one rename once complete.
// Thread rule: used on the back-end's store thread only.
class ObjectStore
{
public:
    struct Object
    {
        QString path;
        qint64 size = 0;
        QString contentType;
        QString md5; // hexadecimal
    };

    ObjectStore(SqliteDatabase &db, QString folder);
    ~ObjectStore();

    // Creates the folders (0700) and drops uploads left over from an earlier run.
    bool prepare(QString *error);

    std::optional<Object> find(const QString &path);
    // Up to `length` bytes of the object from `offset`: kOk, or kObjectUnknown when its file is unreadable.
    int read(const Object &object, qint64 offset, qint64 length, QByteArray *bytes, QString *message);
    int remove(const QString &path, QString *message);
    // Seeding: the object with these bytes, past the rules.
    int store(const QString &path, const QByteArray &bytes, const QString &contentType, QString *message);

    // Uploads belong to the connection and the object path they began with; a later request that
    // names another finds no upload.
    static constexpr int kMaxUploadsPerConnection = 32;
    int beginUpload(std::uint64_t connection, const QString &path, const QString &contentType, qint64 size,
        QString *upload, QString *message);
    int appendUpload(std::uint64_t connection, const QString &upload, const QString &path, qint64 offset,
        const QByteArray &bytes, QString *message);
    int finishUpload(
        std::uint64_t connection, const QString &upload, const QString &path, Object *stored, QString *message);
    void abortUpload(std::uint64_t connection, const QString &upload, const QString &path);
    void abortUploadsOf(std::uint64_t connection);

    // Inside the caller's SQL transaction: forgets the objects whose paths start with `prefix`; their
    // files are for removeFiles once the transaction has committed.
    bool forgetUnder(const QString &prefix, QStringList *files);
    void removeFiles(const QStringList &files);

private:
    struct Upload;
    // The upload, when it belongs to the connection and the path.
    Upload *uploadFor(std::uint64_t connection, const QString &upload, const QString &path);
    QString fileFor(const QString &path) const;
    bool resolvesInside(const QString &file) const;
    // Moves the finished staging file into place and records the object, together or not at all.
    int install(const QString &staging, Object object, QString *message);

    SqliteDatabase &m_db;
    QString m_folder;
    QString m_canonicalFolder;
    std::map<QString, std::unique_ptr<Upload>> m_uploads;
};

} // namespace lmcloud
