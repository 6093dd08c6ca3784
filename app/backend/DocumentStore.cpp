/*
 * Stores documents as CBOR in SQL rows and applies groups of writes as a unit. Reads turn rows
 * into DocumentState values, and queries filter and sort them in memory. A commit checks the
 * paths, opens a transaction, runs the first hook, raises the store-wide counter, applies the
 * writes in order, runs the remaining hooks and then commits. Once the transaction is open, a
 * failure on that path goes through one lambda that rolls back and returns a result holding just a
 * code and a message.
 */
#include "backend/DocumentStore.h"

#include "backend/SqlDatabase.h"
#include "protocol/CborValues.h"
#include "protocol/DocumentLimits.h"
#include "protocol/ResourcePath.h"
#include "protocol/Transport.h"

#include <QCborValue>
#include <QHash>

#include <algorithm>

namespace lmcloud {

namespace {

// Expects the columns path, data, create_time, update_time, version in that order, as both SELECTs
// that use it give them. Data that is not a CBOR map comes out as an empty map.
DocumentState rowToState(SqlStatement &row)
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

DocumentStore::DocumentStore(SqlDatabase &db)
    : m_db(db)
{
}

qint64 DocumentStore::version()
{
    SqlStatement row = m_db.prepare("SELECT value FROM meta WHERE key = 'commit_version'");
    return row.next() ? row.integer(0) : 0;
}

DocumentState DocumentStore::read(const QString &path)
{
    SqlStatement row
        = m_db.prepare("SELECT path, data, create_time, update_time, version FROM documents WHERE path = ?");
    row.bind(1, path);
    if (row.next())
        return rowToState(row);
    // A missing document carries the store's current counter, so the answer still says as of which
    // commit it was absent.
    DocumentState missing;
    missing.path = path;
    missing.version = version();
    return missing;
}

QList<DocumentState> DocumentStore::query(const DocumentQuery &query)
{
    // SQL narrows by collection only; the query's own conditions run on the decoded data. The cost
    // therefore grows with the whole collection, not with the number of matches.
    SqlStatement row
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
    // The trailing slash keeps siblings out: for "c/1" the range starts at "c/1/", so "c/10" is
    // not taken. The document itself needs the separate equality test.
    const QString below = path + QLatin1Char('/');
    SqlStatement row = m_db.prepare("SELECT path FROM documents WHERE path = ? OR (path >= ? AND path < ?)");
    row.bind(1, path).bind(2, below).bind(3, SqlDatabase::prefixEnd(below));
    QStringList paths;
    while (row.next())
        paths.append(row.text(0));
    return paths;
}

DocumentStore::CommitResult DocumentStore::commit(
    const QList<DocumentWrite> &writes, qint64 nowMicroseconds, const CommitHooks &hooks)
{
    CommitResult result;
    // Paths are checked before the transaction opens, so this refusal has nothing to roll back.
    for (const DocumentWrite &write : writes) {
        if (!ResourcePath::parse(write.path).isDocument()) {
            result.code = kInvalidArgument;
            result.message = QStringLiteral("Invalid document path.");
            return result;
        }
    }
    if (!m_db.begin(&result.message)) {
        result.code = kInternal;
        return result;
    }
    const QCborValue serverTime = timestampFromMicroseconds(nowMicroseconds);
    QHash<QString, qsizetype> written; // path -> index in result.documents
    // Builds a fresh result instead of reusing the outer one, which may already list documents
    // that the rollback undoes.
    auto fail = [&](int code, const QString &message) {
        m_db.rollback();
        CommitResult failed;
        failed.code = code;
        failed.message = message;
        return failed;
    };
    if (hooks.before) {
        QString message;
        // A hook's result is tested as a number: 0 lets the commit go on, and any other value
        // becomes its failure code.
        if (const int code = hooks.before(&message))
            return fail(code, message);
    }
    // The store-wide counter, raised first: its row lock orders the commits of every process on the
    // database, and what they read after it is what the commits before them wrote.
    SqlStatement bump = m_db.prepare("UPDATE meta SET value = value + 1 WHERE key = 'commit_version' RETURNING value");
    if (!bump.next())
        return fail(kInternal, m_db.lastError());
    const qint64 version = bump.integer(0);
    // Drops the RETURNING statement now; otherwise it would live to the end of the function and
    // still be open at the commit.
    bump = SqlStatement();
    for (const DocumentWrite &write : writes) {
        // A path written earlier in this commit is taken from the results so far, so each write
        // builds on the one before it. A Set followed by an update of the same path finds the
        // document the Set made.
        DocumentState current
            = written.contains(write.path) ? result.documents.at(written.value(write.path)) : read(write.path);
        const WriteOutcome outcome
            = applyWrite(write, current.exists ? std::optional<QCborMap>(current.data) : std::nullopt, serverTime);
        if (outcome.code != kOk)
            return fail(outcome.code, QStringLiteral("No document to update: %1").arg(write.path));
        // What the write makes of the document must fit too (a merge or an update may grow it).
        if (outcome.exists) {
            // Runs on the merged outcome and not on the write alone; a deletion has no content to
            // check.
            if (const QString problem = documentProblem(write.path, outcome.data); !problem.isEmpty())
                return fail(kInvalidArgument, problem);
        }
        DocumentState next;
        next.path = write.path;
        next.exists = outcome.exists;
        next.data = outcome.data;
        // An overwrite keeps the creation time. A document deleted and set again within one commit
        // counts as new, because the deletion left exists false.
        next.createTime = current.exists ? current.createTime : nowMicroseconds;
        next.updateTime = nowMicroseconds;
        // All documents of a commit share one version: with the counter at 41, each gets 42. A
        // rollback puts the counter back to 41.
        next.version = version;
        bool stored = false;
        if (next.exists) {
            const ResourcePath path = ResourcePath::parse(write.path);
            // On conflict, collection and id are left alone because they follow from the path, and
            // create_time keeps its stored value.
            SqlStatement upsert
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
            SqlStatement remove = m_db.prepare("DELETE FROM documents WHERE path = ?");
            remove.bind(1, write.path);
            stored = remove.run();
        }
        if (!stored)
            return fail(kInternal, m_db.lastError());
        // One entry per path, at the place of its first write and with its latest state: writes to
        // A, B, A give A, B. Deletions are listed too, with exists false.
        if (written.contains(write.path)) {
            result.documents[written.value(write.path)] = next;
        } else {
            written.insert(write.path, result.documents.size());
            result.documents.append(next);
        }
    }
    if (hooks.after) {
        QString message;
        if (const int code = hooks.after(&message))
            return fail(code, message);
    }
    // By now the list holds the final state of each path, but the transaction is still open, so a
    // refusal here undoes the writes and the counter.
    if (hooks.committing) {
        QString message;
        if (const int code = hooks.committing(version, result.documents, &message))
            return fail(code, message);
    }
    if (!m_db.commit())
        return fail(kInternal, m_db.lastError());
    // Set only after the database has committed; a failed result keeps version 0.
    result.version = version;
    return result;
}

} // namespace lmcloud
