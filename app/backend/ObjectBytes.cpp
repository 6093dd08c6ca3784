/*
 * Keeps the bytes of objects in one of two ways, as private files in a folder or as pieces in
 * database rows. In both, bytes gather under a staging id, are then installed under the object
 * path in place of the old ones, and are later read by range or removed. The files are handled
 * outside SQL, so they are removed only after the caller's commit, while the rows go inside its
 * transaction. prepare() has to run before the file variant is used, because it creates the
 * folders and learns the real path that later checks compare with.
 */
#include "backend/ObjectBytes.h"

#include "backend/SqlDatabase.h"
#include "protocol/PrivateFile.h"
#include "protocol/Transport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace lmcloud {

namespace {

// Joined directly to the folder, hence the leading slash. Object files have names of 64
// hexadecimal digits, so none can clash with it.
const QString kStaging = QStringLiteral("/.staging");
// Objects hold photos and scenes of patients: their files are the user's alone.
constexpr QFileDevice::Permissions kObjectFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

ObjectFiles::ObjectFiles(QString folder)
    : m_folder(std::move(folder))
{
}

// Removes what was staged but never installed; an installed file has already left the map.
ObjectFiles::~ObjectFiles()
{
    for (auto &[id, file] : m_staging)
        file->remove();
}

bool ObjectFiles::prepare(QString *error)
{
    if (!makePrivateFolder(m_folder) || !makePrivateFolder(m_folder + kStaging)) {
        *error = QStringLiteral("The object folder cannot be created.");
        return false;
    }
    // Taken after the folder exists, since the canonical path of a missing folder is empty.
    m_canonicalFolder = QFileInfo(m_folder).canonicalFilePath();
    QDir staging(m_folder + kStaging);
    for (const QString &name : staging.entryList(QDir::Files | QDir::Hidden | QDir::System))
        staging.remove(name);
    return true;
}

// The name follows from the path alone, so no table of names is needed, but a file name cannot be
// turned back into its object path.
QString ObjectFiles::fileFor(const QString &path) const
{
    return m_folder + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool ObjectFiles::resolvesInside(const QString &file) const
{
    // A file of ours never leaves the folder, not even through a link placed there.
    const QFileInfo info(file);
    // Before prepare() the prefix tested below would be a bare "/", which every absolute path
    // starts with.
    if (m_canonicalFolder.isEmpty())
        return false;
    // A missing file has no canonical path of its own, so its parent folder is compared instead.
    // This is the usual case when an object is first installed.
    if (!info.exists())
        return QFileInfo(info.absolutePath()).canonicalFilePath() == m_canonicalFolder;
    // The added slash matters: without it, /data/objects2/x would count as inside /data/objects.
    return info.canonicalFilePath().startsWith(m_canonicalFolder + QLatin1Char('/'));
}

bool ObjectFiles::beginStaging(const QString &id)
{
    auto file = std::make_unique<QFile>(m_folder + kStaging + QLatin1Char('/') + id);
    // NewOnly fails if the file exists, so an id already staged is not overwritten. The
    // permissions are given at creation, which leaves no moment with wider ones.
    if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly, kObjectFilePermissions))
        return false;
    m_staging[id] = std::move(file);
    return true;
}

bool ObjectFiles::appendStaging(const QString &id, qint64 offset, const QByteArray &bytes)
{
    auto it = m_staging.find(id);
    // The file position equals the staged length, so a chunk that would leave a gap or overlap is
    // refused, as is a short write.
    return it != m_staging.end() && it->second->pos() == offset && it->second->write(bytes) == bytes.size();
}

void ObjectFiles::dropStaging(const QString &id)
{
    auto it = m_staging.find(id);
    if (it == m_staging.end())
        return;
    it->second->remove();
    m_staging.erase(it);
}

bool ObjectFiles::installStaging(const QString &id, const QString &path)
{
    auto it = m_staging.find(id);
    if (it == m_staging.end())
        return false;
    // Once out of the map the file is no longer covered by dropStaging() or the destructor, so
    // each failure below must remove it here.
    std::unique_ptr<QFile> file = std::move(it->second);
    m_staging.erase(it);
    const QString target = fileFor(path);
    // Buffered bytes must reach the file before the rename makes it visible as the object.
    const bool flushed = file->flush();
    file->close();
    // rename(2) replaces the old file in one step: a reader sees the old object or the new one.
    if (!flushed || !resolvesInside(target)
        || std::rename(QFile::encodeName(file->fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        file->remove();
        return false;
    }
    return true;
}

bool ObjectFiles::read(const QString &path, qint64 offset, qint64 length, QByteArray *bytes)
{
    const QString name = fileFor(path);
    QFile file(name);
    if (!resolvesInside(name) || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    *bytes = file.read(length);
    // Reading nothing counts as failure, so callers must settle empty ranges and offsets at the
    // end beforehand, as ObjectStore::read() does.
    return !bytes->isEmpty();
}

void ObjectFiles::removeAfterCommit(const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString file = fileFor(path);
        if (resolvesInside(file))
            QFile::remove(file);
    }
}

ObjectChunks::ObjectChunks(SqlDatabase &db)
    : m_db(db)
{
}

bool ObjectChunks::prepare(QString *error)
{
    // Other server processes may be uploading now: only uploads abandoned long ago are dropped.
    if (m_db.execute("DELETE FROM upload_chunks WHERE created < clock_timestamp() - interval '1 day'", error))
        return true;
    return false;
}

// There is nothing to create, as rows appear with the first chunk. Clearing the id's rows is the
// whole work, which is why dropStaging() can call this.
bool ObjectChunks::beginStaging(const QString &id)
{
    SqlStatement drop = m_db.prepare("DELETE FROM upload_chunks WHERE upload = ?");
    drop.bind(1, id);
    return drop.run();
}

bool ObjectChunks::appendStaging(const QString &id, qint64 offset, const QByteArray &bytes)
{
    // An empty piece would only add a row with the same start as the next one.
    if (bytes.isEmpty())
        return true;
    // The offset is stored as given and not compared with earlier rows; a gap shows up only in
    // read().
    SqlStatement insert = m_db.prepare("INSERT INTO upload_chunks(upload, start, data) VALUES(?, ?, ?)");
    insert.bind(1, id).bind(2, offset).bind(3, bytes);
    return insert.run();
}

void ObjectChunks::dropStaging(const QString &id)
{
    beginStaging(id);
}

bool ObjectChunks::installStaging(const QString &id, const QString &path)
{
    // The old pieces go first: the new object may be shorter or cut at other offsets, and
    // leftovers would mix with its own pieces.
    SqlStatement drop = m_db.prepare("DELETE FROM object_chunks WHERE path = ?");
    drop.bind(1, path);
    SqlStatement copy = m_db.prepare(
        "INSERT INTO object_chunks(path, start, data) SELECT ?, start, data FROM upload_chunks WHERE upload = ?");
    copy.bind(1, path).bind(2, id);
    SqlStatement forget = m_db.prepare("DELETE FROM upload_chunks WHERE upload = ?");
    forget.bind(1, id);
    // Stops at the first failure and relies on the caller to roll back the steps already done.
    return drop.run() && copy.run() && forget.run();
}

bool ObjectChunks::read(const QString &path, qint64 offset, qint64 length, QByteArray *bytes)
{
    // Selects the pieces that overlap the range. With pieces of 100 bytes at 0, 100 and 200,
    // offset 150 and length 100 pick those at 100 and 200: the first gives its last 50 bytes, `at`
    // moves to 200, and the second gives its first 50.
    SqlStatement rows = m_db.prepare("SELECT start, data FROM object_chunks WHERE path = ? AND start < ? "
                                     "AND start + length(data) > ? ORDER BY start");
    rows.bind(1, path).bind(2, offset + length).bind(3, offset);
    bytes->clear();
    qint64 at = offset;
    while (rows.next() && bytes->size() < length) {
        const qint64 start = rows.integer(0);
        const QByteArray data = rows.blob(1);
        if (start > at)
            return false; // a hole: the pieces do not join up
        bytes->append(data.mid(at - start, length - bytes->size()));
        at = offset + bytes->size();
    }
    return !bytes->isEmpty() && rows.run();
}

// A false return leaves some pieces deleted, so the caller has to roll back.
bool ObjectChunks::removeInTransaction(const QStringList &paths)
{
    for (const QString &path : paths) {
        SqlStatement drop = m_db.prepare("DELETE FROM object_chunks WHERE path = ?");
        drop.bind(1, path);
        if (!drop.run())
            return false;
    }
    return true;
}

} // namespace lmcloud
