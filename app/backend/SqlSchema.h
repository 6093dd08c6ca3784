#pragma once

#include <QString>

namespace lmcloud {

class SqlDatabase;

// The store's schema, created and migrated when the back-end starts: the version in meta
// ('schema_version') names the steps already applied; each later step runs in one transaction with the
// new version. Several server processes that start at once on one PostgreSQL database migrate in turn
// (a transaction-scoped advisory lock). A store newer than this program is refused, not touched.
// The tables: documents, owners, objects (rows; their bytes are files for SQLite, object_chunks for
// PostgreSQL), accounts, sessions, deleted_cases, sign_in_failures and meta; PostgreSQL adds what several processes
// share: commit_log (the paths of each commit, read by the other processes' watches), write_lease and store_keys.
bool migrateStoreSchema(SqlDatabase &db, QString *error);

// The schema version this program writes for the database's dialect.
int currentSchemaVersion(const SqlDatabase &db);

} // namespace lmcloud
