#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace lmcloud {

class SqlStatement;

// The store's SQL connection, used by one thread (the back-end's store thread). The store logic
// (documents, accounts, owners, tombstones, object rows, rules) is written once over this interface;
// SqliteDatabase (one process per store root) and PostgresDatabase (a clinic server, several processes
// on one database) implement it. The store's statements are written in the SQL both speak ("?"
// placeholders, "INSERT ... ON CONFLICT", "RETURNING"); what differs is named here and nowhere else:
// the schema (SqlSchema.cpp), how a writing transaction begins, and the few functions below.
// Values are bound as parameters, never pasted into SQL text.
class SqlDatabase
{
public:
    enum class Dialect { Sqlite, Postgres };

    virtual ~SqlDatabase() = default;
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;

    virtual Dialect dialect() const = 0;
    virtual bool isOpen() const = 0;
    // One or more statements without parameters.
    virtual bool execute(const char *sql, QString *error = nullptr) = 0;
    virtual SqlStatement prepare(const char *sql) = 0;
    virtual QString lastError() const = 0;

    // A writing transaction: SQLite takes the write lock at once (BEGIN IMMEDIATE), so that two writers
    // never meet half-way; PostgreSQL begins a read-committed transaction whose writers serialise on the
    // rows they lock.
    virtual bool begin(QString *error = nullptr) = 0;
    bool commit(QString *error = nullptr) { return execute("COMMIT", error); }
    void rollback() { execute("ROLLBACK"); }

    // After a deletion of patient data, outside a transaction: what the deleted rows held leaves the
    // places where it would outlive them (SQLite's write-ahead log; PostgreSQL's dead row versions,
    // which VACUUM frees for reuse; their bytes stay on disk until then overwritten).
    virtual bool purgeDeleted(QString *error = nullptr) = 0;

    // The SQL function that gives the 1-based position of its second text argument in its first, 0
    // when absent: instr() in SQLite, strpos() in PostgreSQL.
    const char *positionFunction() const { return dialect() == Dialect::Sqlite ? "instr" : "strpos"; }

    // The first text after every text that starts with `prefix` (its last character raised by one),
    // so "x >= prefix AND x < prefixEnd(prefix)" selects exactly the texts with that prefix; never LIKE,
    // where "_" and "%" are wildcards. The prefix must end in an ASCII character below 0x7f. (The
    // PostgreSQL schema gives every path column the byte order, COLLATE "C", so that ranges mean the same.)
    static QString prefixEnd(const QString &prefix);

protected:
    SqlDatabase() = default;
};

// One prepared statement. Parameters are 1-based as in SQL, and a parameter left unbound is NULL;
// columns are 0-based. A statement runs when first stepped.
class SqlStatement
{
public:
    // What a connection implements for its statements.
    class Cursor
    {
    public:
        virtual ~Cursor() = default;
        virtual void bindText(int index, const QString &text) = 0;
        virtual void bindBlob(int index, const QByteArray &blob) = 0;
        virtual void bindInteger(int index, qint64 value) = 0;
        // One step: true while a row is there; false at the end or on an error (failed() tells which).
        virtual bool next() = 0;
        virtual bool failed() const = 0;
        virtual QString text(int column) const = 0;
        virtual QByteArray blob(int column) const = 0;
        virtual qint64 integer(int column) const = 0;
        virtual bool isNull(int column) const = 0;
        // Rows the statement changed, once it has run.
        virtual qint64 changedRows() const = 0;
    };

    SqlStatement() = default;
    explicit SqlStatement(std::unique_ptr<Cursor> cursor);
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    ~SqlStatement();

    bool isValid() const { return m_cursor != nullptr; }

    SqlStatement &bind(int index, const QString &text);
    SqlStatement &bind(int index, const QByteArray &blob);
    SqlStatement &bind(int index, qint64 value);

    bool next();
    // Runs the statement to its end; false on an error.
    bool run();
    // The statement could not run (or was never prepared): an empty result is then no answer.
    bool failed() const;
    qint64 changedRows() const;

    QString text(int column) const;
    QByteArray blob(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;

private:
    std::unique_ptr<Cursor> m_cursor;
};

} // namespace lmcloud
