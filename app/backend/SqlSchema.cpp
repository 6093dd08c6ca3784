/*
 * Creates the store's tables and brings older stores up to date through an ordered list of SQL
 * steps for each dialect. migrateStoreSchema() reads the stored version, runs the steps after it
 * and records the new version, all in one transaction, so a failure leaves the store as it was. A
 * step's position in its list is its version, so new steps belong at the end: changing an existing
 * one does not reach stores that have already run it.
 */
#include "backend/SqlSchema.h"

#include "backend/SqlDatabase.h"

#include <vector>

namespace lmcloud {

namespace {

// Index i holds the step from version i to version i + 1.
const std::vector<const char *> kSqliteSteps = {
    R"(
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
CREATE TABLE IF NOT EXISTS deleted_cases(case_id TEXT PRIMARY KEY, uid TEXT NOT NULL);
INSERT INTO meta(key, value) VALUES('commit_version', 0) ON CONFLICT(key) DO NOTHING;
)",
    R"(
CREATE TABLE sign_in_failures(
    account TEXT NOT NULL, source TEXT NOT NULL, failures INTEGER NOT NULL, wait_ends INTEGER NOT NULL,
    PRIMARY KEY(account, source));
ALTER TABLE deleted_cases ADD COLUMN deleter_only INTEGER NOT NULL DEFAULT 0;
)",
};

// Every path column compares byte by byte (COLLATE "C"), as SQLite's do, so that prefix ranges select
// what they select there whatever the database's locale.
const std::vector<const char *> kPostgresSteps = {
    R"(
CREATE TABLE documents(
    path TEXT COLLATE "C" PRIMARY KEY, collection TEXT COLLATE "C" NOT NULL, id TEXT NOT NULL, data BYTEA NOT NULL,
    create_time BIGINT NOT NULL, update_time BIGINT NOT NULL, version BIGINT NOT NULL);
CREATE INDEX documents_by_collection ON documents(collection);
CREATE TABLE owners(case_path TEXT COLLATE "C" PRIMARY KEY, uid TEXT NOT NULL);
CREATE TABLE objects(path TEXT COLLATE "C" PRIMARY KEY, size BIGINT NOT NULL, content_type TEXT, md5 TEXT);
CREATE TABLE object_chunks(
    path TEXT COLLATE "C" NOT NULL, start BIGINT NOT NULL, data BYTEA NOT NULL, PRIMARY KEY(path, start));
CREATE TABLE upload_chunks(
    upload TEXT NOT NULL, start BIGINT NOT NULL, data BYTEA NOT NULL,
    created TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(), PRIMARY KEY(upload, start));
CREATE TABLE accounts(
    uid TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash BYTEA NOT NULL, legacy_id BIGINT, profile BYTEA);
CREATE TABLE sessions(refresh_hash BYTEA PRIMARY KEY, uid TEXT NOT NULL, revoked BIGINT NOT NULL DEFAULT 0);
CREATE TABLE deleted_cases(case_id TEXT PRIMARY KEY, uid TEXT NOT NULL, deleter_only INTEGER NOT NULL DEFAULT 0);
CREATE TABLE commit_log(version BIGINT NOT NULL, path TEXT COLLATE "C" NOT NULL, PRIMARY KEY(version, path));
CREATE INDEX commit_log_by_path ON commit_log(path, version);
CREATE TABLE write_lease(id INTEGER PRIMARY KEY CHECK (id = 1), holder TEXT NOT NULL, expires TIMESTAMPTZ);
INSERT INTO write_lease(id, holder, expires) VALUES(1, '', NULL);
CREATE TABLE store_keys(name TEXT PRIMARY KEY, key BYTEA NOT NULL);
CREATE TABLE sign_in_failures(
    account TEXT NOT NULL, source TEXT NOT NULL, failures INTEGER NOT NULL, wait_ends BIGINT NOT NULL,
    PRIMARY KEY(account, source));
INSERT INTO meta(key, value) VALUES('commit_version', 0);
)",
};

// The two lists are numbered independently, so a version number means something only together with
// its dialect.
const std::vector<const char *> &stepsOf(const SqlDatabase &db)
{
    return db.dialect() == SqlDatabase::Dialect::Sqlite ? kSqliteSteps : kPostgresSteps;
}

} // namespace

int currentSchemaVersion(const SqlDatabase &db)
{
    // The version is the number of steps: 2 for SQLite and 1 for PostgreSQL, whose single step
    // already creates sign_in_failures and the deleter_only column.
    return int(stepsOf(db).size());
}

bool migrateStoreSchema(SqlDatabase &db, QString *error)
{
    const bool postgres = db.dialect() == SqlDatabase::Dialect::Postgres;
    // A failed begin returns directly, without fail(), as there is no transaction to roll back
    // yet.
    if (!db.begin(error))
        return false;
    // Ends every failure after begin: it undoes the transaction and returns false. An empty
    // message means that the failing call has already written its own text to error, which must
    // not be overwritten.
    auto fail = [&](const QString &message) {
        if (error && !message.isEmpty())
            *error = message;
        db.rollback();
        return false;
    };
    // Taken before the version is read, so a process that had to wait sees what the one before it
    // committed and does not run the same steps again. The lock goes with the transaction, on
    // commit and on rollback alike. SQLite needs no counterpart, as its begin already takes the
    // write lock.
    if (postgres && !db.execute("SELECT pg_advisory_xact_lock(7305201)", error))
        return fail(QString());
    // This table stands outside the steps because the version that selects the steps is read from
    // it. PostgreSQL requires a column type, while SQLite accepts a column without one.
    const char *meta = postgres ? "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BIGINT)"
                                : "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value)";
    if (!db.execute(meta, error))
        return fail(QString());
    SqlStatement row = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    // A new store has no version row and counts as version 0, so it gets every step.
    const qint64 stored = row.next() ? row.integer(0) : 0;
    // The error text is fetched while the argument is evaluated, before fail() rolls back and runs
    // another statement on the connection.
    if (!row.isValid())
        return fail(db.lastError());
    const std::vector<const char *> &steps = stepsOf(db);
    // With two steps known, a stored version of 3 is refused here, before any step runs or the
    // version row is written.
    if (stored > qint64(steps.size()))
        return fail(QStringLiteral("the store was written by a newer version of the program (schema %1)").arg(stored));
    // The stored version is also the index of the first step still to run. A SQLite store at
    // version 1 skips index 0 and runs index 1, which adds sign_in_failures and the deleter_only
    // column; a store at version 2 runs none.
    for (std::size_t step = std::size_t(stored); step < steps.size(); ++step) {
        if (!db.execute(steps[step], error))
            return fail(QString());
    }
    SqlStatement version = db.prepare("INSERT INTO meta(key, value) VALUES('schema_version', ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    // Written in the same transaction as the steps, so the recorded version cannot differ from the
    // tables. It is the full number of steps, and an up-to-date store gets the same value again.
    version.bind(1, qint64(steps.size()));
    if (!version.run())
        return fail(db.lastError());
    // If the commit fails, its own error text is kept and the transaction is rolled back, so true
    // means that the tables and the version are both committed.
    return db.commit(error) || fail(QString());
}

} // namespace lmcloud
