#include "backend/DocumentStore.h"

#include "backend/SqliteDatabase.h"
#include "protocol/CborValues.h"
#include "protocol/DocumentLimits.h"
#include "protocol/ResourcePath.h"
#include "protocol/Transport.h"

#include <QCborValue>
#include <QHash>

#include <algorithm>

namespace lmcloud {

namespace {

// Version 1 of the store file. The owners and objects tables serve the access rules and the file store.
const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS documents(
    path TEXT PRIMARY KEY, collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,
    create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, version INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS documents_by_collection ON documents(collection);
CREATE TABLE IF NOT EXISTS owners(case_path TEXT PRIMARY KEY, uid TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS objects(path TEXT PRIMARY KEY, size INTEGER NOT NULL, content_type TEXT, md5 TEXT);
CREATE TABLE IF NOT EXISTS accounts(
    uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, legacy_id INTEGER, profile BLOB);
CREATE TABLE IF NOT EXISTS sessions(
    refresh_hash BLOB PRIMARY KEY, uid TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', 1);
INSERT OR IGNORE INTO meta(key, value) VALUES('commit_version', 0);
)";

DocumentState rowToState(SqliteStatement &row)
{
    DocumentState state;
    state.path = row.text(0);
    state.exists = true;
    state.data = QCborValue::fromCbor(row.blob(1)).toMap();
    state.createTime = row.integer(2);
    state.updateTime = row.integer(3);
    state.version = row.integer(4);
    return state;
}

} // namespace

DocumentStore::DocumentStore(SqliteDatabase &db)
    : m_db(db)
{
}

bool DocumentStore::createSchema(QString *error)
{
    if (!m_db.execute(kSchema, error))
        return false;
    SqliteStatement row = m_db.prepare("SELECT value FROM meta WHERE key = 'commit_version'");
    if (!row.next()) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    m_version = row.integer(0);
    return true;
}

DocumentState DocumentStore::read(const QString &path)
{
    SqliteStatement row
        = m_db.prepare("SELECT path, data, create_time, update_time, version FROM documents WHERE path = ?");
    row.bind(1, path);
    if (row.next())
        return rowToState(row);
    DocumentState missing;
    missing.path = path;
    missing.version = m_version;
    return missing;
}

QList<DocumentState> DocumentStore::query(const DocumentQuery &query)
{
    SqliteStatement row
        = m_db.prepare("SELECT path, data, create_time, update_time, version FROM documents WHERE collection = ?");
    row.bind(1, query.collection);
    QList<DocumentState> result;
    while (row.next()) {
        DocumentState state = rowToState(row);
        if (query.matches(state.data))
            result.append(std::move(state));
    }
    std::sort(result.begin(), result.end(),
        [&](const DocumentState &a, const DocumentState &b) { return query.lessThan(a.id(), a.data, b.id(), b.data); });
    return result;
}

QStringList DocumentStore::treePaths(const QString &path)
{
    const QString below = path + QLatin1Char('/');
    SqliteStatement row = m_db.prepare("SELECT path FROM documents WHERE path = ? OR (path >= ? AND path < ?)");
    row.bind(1, path).bind(2, below).bind(3, SqliteDatabase::prefixEnd(below));
    QStringList paths;
    while (row.next())
        paths.append(row.text(0));
    return paths;
}

DocumentStore::CommitResult DocumentStore::commit(
    const QList<DocumentWrite> &writes, qint64 nowMicroseconds, const AlsoInTransaction &also)
{
    CommitResult result;
    for (const DocumentWrite &write : writes) {
        if (!ResourcePath::parse(write.path).isDocument()) {
            result.code = kInvalidArgument;
            result.message = QStringLiteral("Invalid document path.");
            return result;
        }
    }
    if (!m_db.execute("BEGIN IMMEDIATE", &result.message)) {
        result.code = kInternal;
        return result;
    }
    const qint64 version = m_version + 1;
    const QCborValue serverTime = timestampFromMicroseconds(nowMicroseconds);
    QHash<QString, qsizetype> written; // path -> index in result.documents
    auto fail = [&](int code, const QString &message) {
        m_db.execute("ROLLBACK");
        CommitResult failed;
        failed.code = code;
        failed.message = message;
        return failed;
    };
    for (const DocumentWrite &write : writes) {
        DocumentState current
            = written.contains(write.path) ? result.documents.at(written.value(write.path)) : read(write.path);
        const WriteOutcome outcome
            = applyWrite(write, current.exists ? std::optional<QCborMap>(current.data) : std::nullopt, serverTime);
        if (outcome.code != kOk)
            return fail(outcome.code, QStringLiteral("No document to update: %1").arg(write.path));
        // What the write makes of the document must fit too (a merge or an update may grow it).
        if (outcome.exists) {
            if (const QString problem = documentProblem(write.path, outcome.data); !problem.isEmpty())
                return fail(kInvalidArgument, problem);
        }
        DocumentState next;
        next.path = write.path;
        next.exists = outcome.exists;
        next.data = outcome.data;
        next.createTime = current.exists ? current.createTime : nowMicroseconds;
        next.updateTime = nowMicroseconds;
        next.version = version;
        bool stored = false;
        if (next.exists) {
            const ResourcePath path = ResourcePath::parse(write.path);
            SqliteStatement upsert
                = m_db.prepare("INSERT INTO documents(path, collection, id, data, create_time, update_time, version) "
                               "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET data = excluded.data, "
                               "update_time = excluded.update_time, version = excluded.version");
            upsert.bind(1, write.path)
                .bind(2, path.parentPath())
                .bind(3, path.lastSegment())
                .bind(4, QCborValue(next.data).toCbor())
                .bind(5, next.createTime)
                .bind(6, next.updateTime)
                .bind(7, next.version);
            stored = upsert.run();
        } else {
            SqliteStatement remove = m_db.prepare("DELETE FROM documents WHERE path = ?");
            remove.bind(1, write.path);
            stored = remove.run();
        }
        if (!stored)
            return fail(kInternal, m_db.lastError());
        if (written.contains(write.path)) {
            result.documents[written.value(write.path)] = next;
        } else {
            written.insert(write.path, result.documents.size());
            result.documents.append(next);
        }
    }
    if (also) {
        QString message;
        if (const int code = also(&message))
            return fail(code, message);
    }
    SqliteStatement bump = m_db.prepare("UPDATE meta SET value = ? WHERE key = 'commit_version'");
    bump.bind(1, version);
    if (!bump.run() || !m_db.execute("COMMIT"))
        return fail(kInternal, m_db.lastError());
    m_version = version;
    result.version = version;
    return result;
}

} // namespace lmcloud
