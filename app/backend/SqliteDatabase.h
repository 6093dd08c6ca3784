#pragma once

#include "backend/SqlDatabase.h"

struct sqlite3;

namespace lmcloud {

// The store's SQL connection on a SQLite file: the embedded back-end's, one process per store root
// (StoreLock).
class SqliteDatabase : public SqlDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase() override;

    // Opens (creating it with mode 0600) the database file in write-ahead-log mode; every commit waits
    // until it is on disk (synchronous FULL), and deleted rows are overwritten, not left in free pages.
    bool open(const QString &path, QString *error);

    Dialect dialect() const override { return Dialect::Sqlite; }
    bool isOpen() const override { return m_db != nullptr; }
    bool execute(const char *sql, QString *error = nullptr) override;
    SqlStatement prepare(const char *sql) override;
    QString lastError() const override;
    bool begin(QString *error = nullptr) override { return execute("BEGIN IMMEDIATE", error); }

    // Copies the write-ahead log into the database file and empties it; with secure_delete the deleted
    // rows are then overwritten in the file and leave no older copy in the log.
    bool purgeDeleted(QString *error = nullptr) override;

private:
    sqlite3 *m_db = nullptr;
};

} // namespace lmcloud
