#pragma once

#include "backend/SqlDatabase.h"

typedef struct pg_conn PGconn;

namespace lmcloud {

// The store's SQL connection to a PostgreSQL database (libpq): a clinic server's, where several server
// processes share one database. Statements are sent with their parameters apart from the SQL text
// (PQexecParams), and rows come back in binary form.
class PostgresDatabase : public SqlDatabase
{
public:
    PostgresDatabase() = default;
    ~PostgresDatabase() override;

    // `connection` is a libpq connection string ("host=... port=... dbname=..." or a postgresql:// URI).
    // The error names what failed, never the connection string (it may carry a password).
    bool open(const QString &connection, QString *error);

    Dialect dialect() const override { return Dialect::Postgres; }
    bool isOpen() const override { return m_conn != nullptr; }
    bool execute(const char *sql, QString *error = nullptr) override;
    SqlStatement prepare(const char *sql) override;
    QString lastError() const override;
    bool begin(QString *error = nullptr) override { return execute("BEGIN", error); }
    bool purgeDeleted(QString *error = nullptr) override;

    // The connection itself (the change listener waits on its socket).
    PGconn *handle() const { return m_conn; }

private:
    PGconn *m_conn = nullptr;
};

} // namespace lmcloud
