#include "backend/ObjectStore.h"

#include "backend/SqliteDatabase.h"
#include "protocol/PrivateFile.h"
#include "protocol/Transport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cstdio>

namespace lmcloud {

namespace {

const QString kStaging = QStringLiteral("/.staging");
// Objects hold photos and scenes of patients: their files are the user's alone.
constexpr QFileDevice::Permissions kObjectFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString randomName()
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

QString md5Of(QFile &file)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.seek(0) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

struct ObjectStore::Upload
{
    std::uint64_t connection = 0;
    QString path;
    QString contentType;
    qint64 size = 0;
    qint64 written = 0;
    std::unique_ptr<QFile> file; // in the staging folder
};

ObjectStore::ObjectStore(SqliteDatabase &db, QString folder)
    : m_db(db)
    , m_folder(std::move(folder))
{
}

ObjectStore::~ObjectStore()
{
    for (auto &[id, upload] : m_uploads)
        upload->file->remove();
}

bool ObjectStore::prepare(QString *error)
{
    if (!makePrivateFolder(m_folder) || !makePrivateFolder(m_folder + kStaging)) {
        *error = QStringLiteral("The object folder cannot be created.");
        return false;
    }
    m_canonicalFolder = QFileInfo(m_folder).canonicalFilePath();
    QDir staging(m_folder + kStaging);
    for (const QString &name : staging.entryList(QDir::Files | QDir::Hidden | QDir::System))
        staging.remove(name);
    return true;
}

QString ObjectStore::fileFor(const QString &path) const
{
    return m_folder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool ObjectStore::resolvesInside(const QString &file) const
{
    // A file of ours never leaves the folder, not even through a link placed there.
    const QFileInfo info(file);
    if (m_canonicalFolder.isEmpty())
        return false;
    if (!info.exists())
        return QFileInfo(info.absolutePath()).canonicalFilePath() == m_canonicalFolder;
    return info.canonicalFilePath().startsWith(m_canonicalFolder + QLatin1Char('/'));
}

std::optional<ObjectStore::Object> ObjectStore::find(const QString &path)
{
    SqliteStatement row = m_db.prepare("SELECT path, size, content_type, md5 FROM objects WHERE path = ?");
    row.bind(1, path);
    if (!row.next())
        return std::nullopt;
    return Object { row.text(0), row.integer(1), row.text(2), row.text(3) };
}

int ObjectStore::read(const Object &object, qint64 offset, qint64 length, QByteArray *bytes, QString *message)
{
    bytes->clear();
    if (offset < 0 || length < 0) {
        *message = QStringLiteral("Invalid range.");
        return kInvalidArgument;
    }
    if (offset >= object.size || length == 0)
        return kOk;
    const QString path = fileFor(object.path);
    QFile file(path);
    if (!resolvesInside(path) || !file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        *message = QStringLiteral("The object's data cannot be read.");
        return kObjectUnknown;
    }
    *bytes = file.read(std::min({ length, kObjectChunkBytes, object.size - offset }));
    if (bytes->isEmpty()) {
        *message = QStringLiteral("The object's data cannot be read.");
        return kObjectUnknown;
    }
    return kOk;
}

int ObjectStore::remove(const QString &path, QString *message)
{
    if (!find(path)) {
        *message = QStringLiteral("No such object.");
        return kObjectNotFound;
    }
    SqliteStatement forget = m_db.prepare("DELETE FROM objects WHERE path = ?");
    forget.bind(1, path);
    if (!forget.run()) {
        *message = m_db.lastError();
        return kObjectUnknown;
    }
    const QString file = fileFor(path);
    if (resolvesInside(file))
        QFile::remove(file);
    return kOk;
}

int ObjectStore::install(const QString &staging, Object object, QString *message)
{
    const QString target = fileFor(object.path);
    if (!resolvesInside(target) || !m_db.execute("BEGIN IMMEDIATE", message)) {
        QFile::remove(staging);
        return kObjectUnknown;
    }
    SqliteStatement upsert = m_db.prepare("INSERT INTO objects(path, size, content_type, md5) VALUES(?, ?, ?, ?) "
                                          "ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
                                          "content_type = excluded.content_type, md5 = excluded.md5");
    upsert.bind(1, object.path).bind(2, object.size).bind(3, object.contentType).bind(4, object.md5);
    const bool recorded = upsert.run();
    // rename(2) replaces the old file in one step: a reader sees the old object or the new one.
    if (!recorded || std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
        *message = recorded ? QStringLiteral("The object cannot be stored.") : m_db.lastError();
        m_db.execute("ROLLBACK");
        QFile::remove(staging);
        return kObjectUnknown;
    }
    if (!m_db.execute("COMMIT", message)) {
        m_db.execute("ROLLBACK");
        return kObjectUnknown;
    }
    return kOk;
}

int ObjectStore::store(const QString &path, const QByteArray &bytes, const QString &contentType, QString *message)
{
    QFile staging(m_folder + kStaging + QLatin1Char('/') + randomName());
    if (!staging.open(QIODevice::ReadWrite, kObjectFilePermissions) || staging.write(bytes) != bytes.size()
        || !staging.flush()) {
        *message = staging.errorString();
        staging.remove();
        return kObjectUnknown;
    }
    const QString md5 = md5Of(staging);
    staging.close();
    return install(staging.fileName(), Object { path, bytes.size(), contentType, md5 }, message);
}

int ObjectStore::beginUpload(std::uint64_t connection, const QString &path, const QString &contentType, qint64 size,
    QString *upload, QString *message)
{
    if (size < 0 || size > kMaxObjectBytes) {
        *message = QStringLiteral("The object is larger than the store takes.");
        return kObjectTooLarge;
    }
    int open = 0;
    for (const auto &[id, existing] : m_uploads)
        open += existing->connection == connection ? 1 : 0;
    if (open >= kMaxUploadsPerConnection) {
        *message = QStringLiteral("Too many uploads at once.");
        return kObjectTooLarge;
    }
    auto entry = std::make_unique<Upload>();
    entry->connection = connection;
    entry->path = path;
    entry->contentType = contentType;
    entry->size = size;
    const QString id = randomName();
    entry->file = std::make_unique<QFile>(m_folder + kStaging + QLatin1Char('/') + id);
    if (!entry->file->open(QIODevice::ReadWrite | QIODevice::NewOnly, kObjectFilePermissions)) {
        *message = QStringLiteral("The upload cannot be started.");
        return kObjectUnknown;
    }
    m_uploads.emplace(id, std::move(entry));
    *upload = id;
    return kOk;
}

ObjectStore::Upload *ObjectStore::uploadFor(std::uint64_t connection, const QString &upload, const QString &path)
{
    auto it = m_uploads.find(upload);
    if (it == m_uploads.end() || it->second->connection != connection || it->second->path != path)
        return nullptr;
    return it->second.get();
}

int ObjectStore::appendUpload(std::uint64_t connection, const QString &upload, const QString &path, qint64 offset,
    const QByteArray &bytes, QString *message)
{
    Upload *found = uploadFor(connection, upload, path);
    if (!found) {
        *message = QStringLiteral("No such upload.");
        return kObjectUnknown;
    }
    Upload &entry = *found;
    if (offset != entry.written || bytes.size() > kObjectChunkBytes || entry.written + bytes.size() > entry.size) {
        *message = QStringLiteral("The chunk does not fit the upload.");
        return kInvalidArgument;
    }
    if (entry.file->write(bytes) != bytes.size()) {
        *message = QStringLiteral("The upload cannot be written.");
        return kObjectUnknown;
    }
    entry.written += bytes.size();
    return kOk;
}

int ObjectStore::finishUpload(
    std::uint64_t connection, const QString &upload, const QString &path, Object *stored, QString *message)
{
    if (!uploadFor(connection, upload, path)) {
        *message = QStringLiteral("No such upload.");
        return kObjectUnknown;
    }
    auto it = m_uploads.find(upload);
    std::unique_ptr<Upload> entry = std::move(it->second);
    m_uploads.erase(it);
    if (entry->written != entry->size || !entry->file->flush()) {
        *message = QStringLiteral("The upload is incomplete.");
        entry->file->remove();
        return kInvalidArgument;
    }
    *stored = Object { entry->path, entry->size, entry->contentType, md5Of(*entry->file) };
    entry->file->close();
    return install(entry->file->fileName(), *stored, message);
}

void ObjectStore::abortUpload(std::uint64_t connection, const QString &upload, const QString &path)
{
    if (!uploadFor(connection, upload, path))
        return;
    auto it = m_uploads.find(upload);
    it->second->file->remove();
    m_uploads.erase(it);
}

void ObjectStore::abortUploadsOf(std::uint64_t connection)
{
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (it->second->connection == connection) {
            it->second->file->remove();
            it = m_uploads.erase(it);
        } else {
            ++it;
        }
    }
}

bool ObjectStore::forgetUnder(const QString &prefix, QStringList *files)
{
    SqliteStatement rows = m_db.prepare("SELECT path FROM objects WHERE path >= ? AND path < ?");
    rows.bind(1, prefix).bind(2, SqliteDatabase::prefixEnd(prefix));
    while (rows.next())
        files->append(fileFor(rows.text(0)));
    SqliteStatement forget = m_db.prepare("DELETE FROM objects WHERE path >= ? AND path < ?");
    forget.bind(1, prefix).bind(2, SqliteDatabase::prefixEnd(prefix));
    return forget.run();
}

void ObjectStore::removeFiles(const QStringList &files)
{
    for (const QString &file : files) {
        if (resolvesInside(file))
            QFile::remove(file);
    }
}

} // namespace lmcloud
