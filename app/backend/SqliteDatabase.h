#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace lmcloud {

class SqliteStatement;

// A SQLite connection used by one thread (the back-end's store thread). Values are bound as
// parameters, never pasted into SQL text.
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // Opens (creating it with mode 0600) the database file in write-ahead-log mode; every commit waits
    // until it is on disk (synchronous FULL).
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_db != nullptr; }

    bool execute(const char *sql, QString *error = nullptr);
    SqliteStatement prepare(const char *sql);
    QString lastError() const;

    // The first text after every text that starts with `prefix` (its last character raised by one),
    // so "x >= prefix AND x < prefixEnd(prefix)" selects exactly the texts with that prefix; never LIKE,
    // where "_" and "%" are wildcards. The prefix must end in an ASCII character below 0x7f.
    static QString prefixEnd(const QString &prefix);

private:
    sqlite3 *m_db = nullptr;
};

// One prepared statement. Parameters are 1-based as in SQL; columns 0-based.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    ~SqliteStatement();

    bool isValid() const { return m_stmt != nullptr; }

    SqliteStatement &bind(int index, const QString &text);
    SqliteStatement &bind(int index, const QByteArray &blob);
    SqliteStatement &bind(int index, qint64 value);

    // One step: true while a row is there.
    bool next();
    // Runs the statement to its end; false on an error.
    bool run();

    QString text(int column) const;
    QByteArray blob(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;

private:
    friend class SqliteDatabase;
    explicit SqliteStatement(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    {
    }
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    bool m_failed = false;
};

} // namespace lmcloud
