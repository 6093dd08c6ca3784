/*
 * Records each object's size, type and MD5 in the objects table and hands its bytes to an
 * ObjectBytes. An upload is begun, filled chunk by chunk and finished; chunks that arrive early
 * wait in memory until the gap before them closes, so staging and hashing run strictly in order.
 * Finished uploads and seeded objects meet in install(), which writes the row and installs the
 * bytes within one transaction. Deletion has two stages, one inside the transaction and one after
 * its commit.
 */
#include "backend/ObjectStore.h"

#include "backend/ObjectBytes.h"
#include "backend/SqlDatabase.h"
#include "protocol/Transport.h"

#include <QCryptographicHash>

#include <iterator>

#include <sodium.h>

namespace lmcloud {

namespace {

// Gives 32 hexadecimal digits, which are fit for a file name; the same value serves as upload id
// and staging id.
QString randomName()
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

} // namespace

// An upload in progress. `written` is the length staged without gaps from the start, and `md5`
// covers exactly those bytes, so the two must advance together.
struct ObjectStore::Upload
{
    std::uint64_t connection = 0;
    QString path;
    QString contentType;
    qint64 size = 0;
    qint64 written = 0;
    QCryptographicHash md5 { QCryptographicHash::Md5 };
    std::map<qint64, QByteArray> ahead; // chunks past `written`, by offset
};

ObjectStore::ObjectStore(SqlDatabase &db, std::unique_ptr<ObjectBytes> bytes)
    : m_db(db)
    , m_bytes(std::move(bytes))
{
}

// Staged rows in a database would otherwise outlive this process, as they are not tied to it.
ObjectStore::~ObjectStore()
{
    for (auto &[id, upload] : m_uploads)
        m_bytes->dropStaging(id);
}

// Ends an upload and gives its waiting bytes back to the shared budget. The staging is dropped
// before the erase, because the id passed along is the map's own key.
void ObjectStore::drop(std::map<QString, std::unique_ptr<Upload>>::iterator upload)
{
    for (const auto &[offset, bytes] : upload->second->ahead)
        m_bytesAhead -= bytes.size();
    m_bytes->dropStaging(upload->first);
    m_uploads.erase(upload);
}

bool ObjectStore::prepare(QString *error)
{
    return m_bytes->prepare(error);
}

std::optional<ObjectStore::Object> ObjectStore::find(const QString &path)
{
    SqlStatement row = m_db.prepare("SELECT path, size, content_type, md5 FROM objects WHERE path = ?");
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
    // Settled before the byte store is asked, which reports an empty read as failure. Objects of
    // size 0 also end here.
    if (offset >= object.size || length == 0)
        return kOk;
    // Clamped to what is left: with size 1000, offset 900 and length 500, at most 100 bytes are
    // asked for. This also keeps offset plus length within the object's size.
    if (!m_bytes->read(object.path, offset, std::min({ length, kLargeObjectChunkBytes, object.size - offset }), bytes)) {
        bytes->clear();
        *message = QStringLiteral("The object's data cannot be read.");
        return kObjectUnknown;
    }
    return kOk;
}

int ObjectStore::remove(const QString &path, QString *message)
{
    // Deleting a missing row would succeed in SQL, so absence has to be found out first.
    if (!find(path)) {
        *message = QStringLiteral("No such object.");
        return kObjectNotFound;
    }
    if (!m_db.begin(message))
        return kObjectUnknown;
    SqlStatement forget = m_db.prepare("DELETE FROM objects WHERE path = ?");
    forget.bind(1, path);
    if (!forget.run() || !m_bytes->removeInTransaction({ path }) || !m_db.commit()) {
        *message = m_db.lastError();
        m_db.rollback();
        return kObjectUnknown;
    }
    // Only after the commit, since a deleted file cannot be rolled back. Stopping in between
    // leaves a file that no row names, rather than a row without its bytes.
    m_bytes->removeAfterCommit({ path });
    return kOk;
}

// Takes over a staging that is not, or no longer, in `m_uploads`, so drop() cannot reach it and
// the failures before installation discard it here.
int ObjectStore::install(const QString &staging, Object object, QString *message)
{
    if (!m_db.begin(message)) {
        m_bytes->dropStaging(staging);
        return kObjectUnknown;
    }
    SqlStatement upsert = m_db.prepare("INSERT INTO objects(path, size, content_type, md5) VALUES(?, ?, ?, ?) "
                                       "ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
                                       "content_type = excluded.content_type, md5 = excluded.md5");
    upsert.bind(1, object.path).bind(2, object.size).bind(3, object.contentType).bind(4, object.md5);
    const bool recorded = upsert.run();
    if (!recorded || !m_bytes->installStaging(staging, object.path)) {
        *message = recorded ? QStringLiteral("The object cannot be stored.") : m_db.lastError();
        // Rolled back first: staged rows deleted inside the transaction would come back with the
        // rollback. The error text is fetched before either call.
        m_db.rollback();
        m_bytes->dropStaging(staging);
        return kObjectUnknown;
    }
    if (!m_db.commit(message)) {
        m_db.rollback();
        return kObjectUnknown;
    }
    return kOk;
}

int ObjectStore::store(const QString &path, const QByteArray &bytes, const QString &contentType, QString *message)
{
    const QString staging = randomName();
    bool staged = m_bytes->beginStaging(staging);
    // The last piece may be shorter. Empty `bytes` skip the loop and still make an object of size
    // 0.
    for (qint64 at = 0; staged && at < bytes.size(); at += kObjectChunkBytes)
        staged = m_bytes->appendStaging(staging, at, bytes.mid(at, kObjectChunkBytes));
    if (!staged) {
        *message = QStringLiteral("The object cannot be stored.");
        m_bytes->dropStaging(staging);
        return kObjectUnknown;
    }
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return install(staging, Object { path, bytes.size(), contentType, md5 }, message);
}

int ObjectStore::beginUpload(std::uint64_t connection, const QString &path, const QString &contentType, qint64 size,
    QString *upload, QString *message)
{
    // The declared size is binding: appendUpload() takes no chunk past it, and finishUpload()
    // demands all of it.
    if (size < 0 || size > kMaxObjectBytes) {
        *message = QStringLiteral("The object is larger than the store takes.");
        return kObjectTooLarge;
    }
    int open = 0;
    // Counted afresh each time, so there is no separate count to keep in step when uploads end.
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
    // The upload is registered only once its staging has begun, so a failure here leaves nothing
    // to undo.
    if (!m_bytes->beginStaging(id)) {
        *message = QStringLiteral("The upload cannot be started.");
        return kObjectUnknown;
    }
    m_uploads.emplace(id, std::move(entry));
    *upload = id;
    return kOk;
}

// An unknown id, another connection and another path all give the same null, so a client cannot
// tell whether someone else's upload exists.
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
    const qint64 end = offset + bytes.size();
    const bool fits = bytes.size() <= kLargeObjectChunkBytes && end <= entry.size;
    // The next chunk in order may have any size up to the limit and need not start on a boundary;
    // only early chunks face the stricter test below.
    if (fits && offset == entry.written)
        return write(entry, upload, bytes, message);
    // Ahead of its predecessors: a whole chunk of either size on a chunk boundary (or the object's last),
    // clear of the chunks already waiting, within the bounds.
    const auto next = entry.ahead.lower_bound(offset);
    // Compares with the neighbours on both sides. If bytes 400 to 499 wait, a chunk for 300 to 399
    // is clear, but one for 350 to 449 is not, and neither is the waiting chunk sent again.
    const bool clear = (next == entry.ahead.end() || next->first >= end)
        && (next == entry.ahead.begin() || std::prev(next)->first + std::prev(next)->second.size() <= offset);
    // The chunk count is limited per upload, the bytes over all uploads together. Offsets at or
    // before `written` do not qualify, so data already staged cannot be sent again.
    const bool mayWait = fits && offset > entry.written && offset % kObjectChunkBytes == 0
        && (bytes.size() == kObjectChunkBytes || bytes.size() == kLargeObjectChunkBytes || end == entry.size) && clear
        && int(entry.ahead.size()) < kMaxChunksAhead && m_bytesAhead + bytes.size() <= kMaxBytesAhead;
    if (!mayWait) {
        *message = QStringLiteral("The chunk does not fit the upload.");
        return kInvalidArgument;
    }
    entry.ahead.emplace(offset, bytes);
    // Given back in write() when the chunk's turn comes, or in drop() when the upload ends early.
    m_bytesAhead += bytes.size();
    return kOk;
}

// Stages one chunk, then follows the waiting ones for as long as they join up. With `written` 0
// and chunks of 100 bytes waiting at 100 and 200, a 100-byte chunk at 0 moves `written` to 100,
// 200 and 300 in a single call.
int ObjectStore::write(Upload &entry, const QString &upload, const QByteArray &bytes, QString *message)
{
    QByteArray chunk = bytes;
    for (;;) {
        if (!m_bytes->appendStaging(upload, entry.written, chunk)) {
            *message = QStringLiteral("The upload cannot be written.");
            return kObjectUnknown;
        }
        // The hash and `written` move on only after the bytes are staged, so a failed write does
        // not count.
        entry.md5.addData(chunk);
        entry.written += chunk.size();
        const auto waiting = entry.ahead.find(entry.written);
        if (waiting == entry.ahead.end() || chunk.isEmpty())
            return kOk;
        // Copied out before the erase below destroys the waiting entry.
        chunk = waiting->second;
        m_bytesAhead -= chunk.size();
        entry.ahead.erase(waiting);
    }
}

int ObjectStore::finishUpload(
    std::uint64_t connection, const QString &upload, const QString &path, Object *stored, QString *message)
{
    if (!uploadFor(connection, upload, path)) {
        *message = QStringLiteral("No such upload.");
        return kObjectUnknown;
    }
    auto it = m_uploads.find(upload);
    const Upload &entry = *it->second;
    // A chunk still waiting behind a gap is not in `written`, so it counts as missing. The whole
    // upload is then dropped and has to begin anew.
    if (entry.written != entry.size) {
        *message = QStringLiteral("The upload is incomplete.");
        drop(it);
        return kInvalidArgument;
    }
    *stored = Object { entry.path, entry.size, entry.contentType, QString::fromLatin1(entry.md5.result().toHex()) };
    // `entry` refers into the map, so `*stored` had to be filled before this. From here install()
    // owns the staging, and a failure there leaves no upload to retry.
    m_uploads.erase(it);
    return install(upload, *stored, message);
}

void ObjectStore::abortUpload(std::uint64_t connection, const QString &upload, const QString &path)
{
    if (!uploadFor(connection, upload, path))
        return;
    drop(m_uploads.find(upload));
}

void ObjectStore::abortUploadsOf(std::uint64_t connection)
{
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        // Steps on before drop() erases the current entry, which invalidates only that entry's
        // iterator.
        auto current = it++;
        if (current->second->connection == connection)
            drop(current);
    }
}

// Collects the paths before deleting the rows, since the bytes are found by path and the rows
// would no longer name them. On failure `paths` stays untouched and the caller must roll back.
bool ObjectStore::forgetUnder(const QString &prefix, QStringList *paths)
{
    SqlStatement rows = m_db.prepare("SELECT path FROM objects WHERE path >= ? AND path < ?");
    rows.bind(1, prefix).bind(2, SqlDatabase::prefixEnd(prefix));
    QStringList found;
    while (rows.next())
        found.append(rows.text(0));
    SqlStatement forget = m_db.prepare("DELETE FROM objects WHERE path >= ? AND path < ?");
    forget.bind(1, prefix).bind(2, SqlDatabase::prefixEnd(prefix));
    if (!rows.run() || !forget.run() || !m_bytes->removeInTransaction(found))
        return false;
    paths->append(found);
    return true;
}

// Must wait for the commit: after a rollback the objects still exist and need their files.
void ObjectStore::removeForgotten(const QStringList &paths)
{
    m_bytes->removeAfterCommit(paths);
}

} // namespace lmcloud
