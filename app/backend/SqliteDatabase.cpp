/*
 * Runs SQL on one SQLite file through a single connection handle. The database object opens the
 * file and turns SQL text into statements; each compiled statement goes to a cursor, which takes
 * bound values first, then steps through the rows, and finalizes the statement when it is
 * destroyed. Failures come back as return values or empty statements, with the reason kept by the
 * connection and read through lastError. The handle is non-null only after open has succeeded in
 * full, which is what isOpen and prepare rely on.
 */
#include "backend/SqliteDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmcloud {

namespace {

// Owns the compiled statement but only borrows the connection. Parameter indexes start at 1 and
// column indexes at 0, as in SQLite itself. Column values may be read only after next has returned
// true.
class SqliteCursor : public SqlStatement::Cursor
{
public:
    SqliteCursor(sqlite3 *db, sqlite3_stmt *stmt)
        : m_db(db)
        , m_stmt(stmt)
    {
    }
    ~SqliteCursor() override { sqlite3_finalize(m_stmt); }

    void bindText(int index, const QString &text) override
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
        // method returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const QByteArray &blob) override
    {
        // An empty blob is still a blob, not NULL.
        sqlite3_bind_blob(m_stmt, index, blob.isEmpty() ? "" : blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    }
    void bindInteger(int index, qint64 value) override { sqlite3_bind_int64(m_stmt, index, value); }

    bool next() override
    {
        // Stepping a finished statement again would make SQLite reset it and run it from the
        // start, so an INSERT would be carried out twice.
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        m_failed = rc != SQLITE_DONE;
        // The count belongs to the connection, not to the statement, so it is taken at once,
        // before another statement's changes replace it.
        m_changed = m_failed ? 0 : sqlite3_changes64(m_db);
        return false;
    }
    bool failed() const override { return m_failed; }
    QString text(int column) const override
    {
        // The text must be fetched before its length: this call may convert the value to UTF-8,
        // and sqlite3_column_bytes then counts the converted bytes. A NULL column gives a null
        // pointer and length 0, hence an empty string.
        const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(chars, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const override
    {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    qint64 changedRows() const override { return m_changed; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    bool m_done = false;
    bool m_failed = false;
    qint64 m_changed = 0;
};

} // namespace

SqliteDatabase::~SqliteDatabase()
{
    // The v2 form puts off the real close while statements are still unfinalized, so a cursor may
    // be destroyed after this object.
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool SqliteDatabase::open(const QString &path, QString *error)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // Create the file ourselves so it never exists with wider permissions; SQLite gives its
    // -wal and -shm files the permissions of the database file.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // The mode given to open counts only for a new file; fchmod also narrows one that was already
    // there.
    if (fd < 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QStringLiteral("cannot create the store file");
        return false;
    }
    ::close(fd);
    // SQLITE_OPEN_CREATE is left out because the file exists by now. FULLMUTEX lets several
    // threads use the one connection, one call at a time.
    if (sqlite3_open_v2(nativePath.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        if (error)
            *error = lastError();
        // A failed open usually still yields a handle that carries the error message, so the
        // message is read first and the handle closed afterwards.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    // A statement that meets another connection's lock keeps retrying for up to 5000 ms before it
    // fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    if (!execute("PRAGMA journal_mode=WAL", error) || !execute("PRAGMA synchronous=FULL", error)
        || !execute("PRAGMA secure_delete=ON", error)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool SqliteDatabase::execute(const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : "sqlite error");
    // SQLite allocated the message, so SQLite must free it, also when the caller wants no error
    // text. Freeing null does nothing.
    sqlite3_free(message);
    return false;
}

SqlStatement SqliteDatabase::prepare(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    // The length -1 means the SQL is read up to its terminating zero; only the first statement in
    // it is compiled.
    if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return SqlStatement();
    return SqlStatement(std::make_unique<SqliteCursor>(m_db, stmt));
}

QString SqliteDatabase::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the store is not open");
}

bool SqliteDatabase::purgeDeleted(QString *error)
{
    // TRUNCATE cuts the log to zero bytes; the other checkpoint modes leave its old frames in the
    // file until later writes cover them.
    return execute("PRAGMA wal_checkpoint(TRUNCATE)", error);
}

} // namespace lmcloud
