#pragma once

#include "protocol/Transport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace lmcloud {

class ObjectBytes;
class SqlDatabase;

// The file store's objects: the objects table, with their bytes where `bytes` keeps them (files
// below <root>/objects/ for the embedded back-end, rows of the database for a clinic server).
// Uploads collect in a staging area and replace the object's bytes once complete.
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

    ObjectStore(SqlDatabase &db, std::unique_ptr<ObjectBytes> bytes);
    ~ObjectStore();

    // Drops uploads left over from an earlier run.
    bool prepare(QString *error);

    std::optional<Object> find(const QString &path);
    // Up to `length` bytes (at most kLargeObjectChunkBytes) of the object from `offset`: kOk, or kObjectUnknown when
    // its file is unreadable.
    int read(const Object &object, qint64 offset, qint64 length, QByteArray *bytes, QString *message);
    int remove(const QString &path, QString *message);
    // Seeding: the object with these bytes, past the rules.
    int store(const QString &path, const QByteArray &bytes, const QString &contentType, QString *message);

    // Uploads belong to the connection and the object path they began with; a later request that
    // names another finds no upload.
    static constexpr int kMaxUploadsPerConnection = 32;
    // A chunk that starts on a chunk boundary past what is written waits for those before it: at most
    // this many per upload, and kMaxBytesAhead in all, so that a client cannot park memory here.
    static constexpr int kMaxChunksAhead = 2 * kObjectChunksInFlight;
    static constexpr qint64 kMaxBytesAhead = 64 * 1024 * 1024;
    int beginUpload(std::uint64_t connection, const QString &path, const QString &contentType, qint64 size,
        QString *upload, QString *message);
    int appendUpload(std::uint64_t connection, const QString &upload, const QString &path, qint64 offset,
        const QByteArray &bytes, QString *message);
    int finishUpload(
        std::uint64_t connection, const QString &upload, const QString &path, Object *stored, QString *message);
    void abortUpload(std::uint64_t connection, const QString &upload, const QString &path);
    void abortUploadsOf(std::uint64_t connection);

    // Inside the caller's SQL transaction: forgets the objects whose paths start with `prefix` (adding
    // their paths to `paths`); removeForgotten(paths) finishes once the transaction has committed.
    bool forgetUnder(const QString &prefix, QStringList *paths);
    void removeForgotten(const QStringList &paths);

private:
    struct Upload;
    // The upload, when it belongs to the connection and the path.
    Upload *uploadFor(std::uint64_t connection, const QString &upload, const QString &path);
    // Installs the finished staging and records the object, together or not at all.
    int install(const QString &staging, Object object, QString *message);

    SqlDatabase &m_db;
    std::unique_ptr<ObjectBytes> m_bytes;
    // Writes the chunk, and then those that waited for it.
    int write(Upload &entry, const QString &upload, const QByteArray &bytes, QString *message);
    void drop(std::map<QString, std::unique_ptr<Upload>>::iterator upload);

    std::map<QString, std::unique_ptr<Upload>> m_uploads;
    qint64 m_bytesAhead = 0; // of every upload's chunks waiting for their predecessors
};

} // namespace lmcloud
