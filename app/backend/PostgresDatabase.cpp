/*
 * Runs the store's SQL over one libpq connection. A prepared statement becomes a cursor that
 * collects its bound values, sends the query at the first next() and keeps the whole result in
 * memory, from which the column getters read. Both execute and the cursors go through
 * runReconnecting, which repairs a connection lost while idle and repeats the statement only where
 * that cannot apply a write twice. Cursors borrow the connection, so they must not outlive the
 * database object.
 */
#include "backend/PostgresDatabase.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <optional>
#include <vector>

namespace lmcloud {

namespace {

// Type ids of the PostgreSQL catalogue (pg_type.oid) that the store binds and reads.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;

// "?" placeholders as PostgreSQL's "$1", "$2", ...; the store's SQL holds no "?" in a literal.
QByteArray numberedPlaceholders(const char *sql, int *count)
{
    QByteArray out;
    *count = 0;
    // "a = ? AND b = ?" becomes "a = $1 AND b = $2" with a count of 2, which sizes the cursor's
    // value arrays.
    for (const char *c = sql; *c; ++c) {
        if (*c == '?')
            out += '$' + QByteArray::number(++*count);
        else
            out += *c;
    }
    return out;
}

void ignoreNotice(void *, const char *) { }

// A statement that may run again after its connection was lost: one that starts a transaction or only
// reads. A lost connection of a write outside a transaction leaves unknown whether it ran.
bool repeatable(const QByteArray &sql)
{
    // Only the first six characters count, so a query that starts with WITH is not repeated even
    // if it only reads.
    const QByteArray head = sql.trimmed().left(6).toUpper();
    return head.startsWith("BEGIN") || head == "SELECT";
}

// Runs the statement; when it failed because the connection had been lost while it stood idle (the
// database restarted, or dropped it), once more on a fresh connection, where that is safe.
template<typename Run> PGresult *runReconnecting(PGconn *conn, const QByteArray &sql, Run run)
{
    // Read before the run: once the connection is lost, libpq no longer tells whether a
    // transaction was open. Inside one, repeating a single statement would run it without those
    // before it.
    const bool idle = PQtransactionStatus(conn) == PQTRANS_IDLE;
    PGresult *result = run();
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || !idle || PQstatus(conn) != CONNECTION_BAD
        || !repeatable(sql))
        return result;
    // Reopens the connection within the same PGconn, so pointers held by the database object and
    // its cursors stay valid.
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK)
        return result;
    PQclear(result);
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // The reset began a new session, which has lost the setting made in open.
    PQclear(PQexec(conn, "SET client_min_messages = warning"));
    return run();
}

// Runs its query at most once. The getters read the current row, so they may be called only after
// next() has returned true.
class PostgresCursor : public SqlStatement::Cursor
{
public:
    PostgresCursor(PGconn *conn, QByteArray sql, int parameters)
        : m_conn(conn)
        , m_sql(std::move(sql))
        , m_values(std::size_t(parameters))
        , m_types(std::size_t(parameters), 0)
        , m_formats(std::size_t(parameters), kTextFormat)
    {
    }
    ~PostgresCursor() override
    {
        if (m_result)
            PQclear(m_result);
    }

    // Type 0 lets the server infer the parameter's type from the SQL around it.
    void bindText(int index, const QString &text) override { set(index, text.toUtf8(), 0, kTextFormat); }
    void bindBlob(int index, const QByteArray &blob) override { set(index, blob, kByteaOid, kBinaryFormat); }
    void bindInteger(int index, qint64 value) override
    {
        // PostgreSQL's binary int8 is eight bytes, highest first: 1 is sent as seven zero bytes
        // and then a one.
        QByteArray bytes(8, Qt::Uninitialized);
        qToBigEndian<qint64>(value, bytes.data());
        set(index, bytes, kInt8Oid, kBinaryFormat);
    }

    bool next() override
    {
        if (!m_ran)
            runOnce();
        // m_row starts at -1, so with two rows next() succeeds for rows 0 and 1 and then stops. A
        // statement without rows gives false too; failed() tells that from an error.
        if (m_failed || m_row + 1 >= m_rows)
            return false;
        ++m_row;
        return true;
    }
    bool failed() const override { return m_failed; }
    QString text(int column) const override
    {
        // Results come in binary form, so an integer column holds raw bytes, not digits, and has
        // to be decoded before it can be text.
        const Oid type = PQftype(m_result, column);
        if (type == kInt8Oid || type == kInt4Oid || type == kInt2Oid)
            return QString::number(integer(column));
        return QString::fromUtf8(value(column), length(column));
    }
    QByteArray blob(int column) const override { return QByteArray(value(column), length(column)); }
    qint64 integer(int column) const override
    {
        // libpq gives an empty value for NULL, and the fixed-width reads below would run past its
        // end.
        if (isNull(column))
            return 0;
        const char *bytes = value(column);
        switch (PQftype(m_result, column)) {
        case kInt8Oid:
            return qFromBigEndian<qint64>(bytes);
        case kInt4Oid:
            return qFromBigEndian<qint32>(bytes);
        case kInt2Oid:
            return qFromBigEndian<qint16>(bytes);
        case kBoolOid:
            return bytes[0] ? 1 : 0;
        // Other types are read as digits: a text column holding "42" gives 42, and one that is no
        // number gives 0.
        default:
            return QByteArray(bytes, length(column)).toLongLong();
        }
    }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    qint64 changedRows() const override { return m_changed; }

private:
    void set(int index, QByteArray bytes, Oid type, int format)
    {
        // Parameters count from 1. An index outside 1 to the placeholder count is ignored, and the
        // parameter it was meant for stays NULL.
        const std::size_t at = std::size_t(index - 1);
        if (index < 1 || at >= m_values.size())
            return;
        m_values[at] = std::move(bytes);
        m_types[at] = type;
        m_formats[at] = format;
    }
    void runOnce()
    {
        m_ran = true;
        // These pointers borrow from m_values, which must stay unchanged until the run, and a
        // possible second run, is over.
        std::vector<const char *> values(m_values.size());
        std::vector<int> lengths(m_values.size());
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            // A text value is sent as a C string; an empty one must not become NULL.
            values[i] = m_values[i] ? m_values[i]->constData() : nullptr;
            lengths[i] = m_values[i] ? int(m_values[i]->size()) : 0;
        }
        m_result = runReconnecting(m_conn, m_sql, [&] {
            return PQexecParams(m_conn, m_sql.constData(), int(m_values.size()), m_types.data(), values.data(),
                lengths.data(), m_formats.data(), kBinaryFormat);
        });
        const ExecStatusType status = PQresultStatus(m_result);
        m_failed = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
        if (m_failed)
            return;
        m_rows = PQntuples(m_result);
        // PQcmdTuples gives the count as digits, or an empty string for commands that have none,
        // which becomes 0.
        m_changed = QByteArray(PQcmdTuples(m_result)).toLongLong();
    }
    const char *value(int column) const { return PQgetvalue(m_result, m_row, column); }
    int length(int column) const { return PQgetlength(m_result, m_row, column); }

    PGconn *m_conn;
    QByteArray m_sql;
    // An entry never bound stays empty and is sent as NULL, which differs from a bound value of
    // zero length.
    std::vector<std::optional<QByteArray>> m_values;
    std::vector<Oid> m_types;
    std::vector<int> m_formats;
    PGresult *m_result = nullptr;
    bool m_ran = false;
    bool m_failed = false;
    int m_rows = 0;
    int m_row = -1;
    qint64 m_changed = 0;
};

} // namespace

PostgresDatabase::~PostgresDatabase()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PostgresDatabase::open(const QString &connection, QString *error)
{
    m_conn = PQconnectdb(connection.toUtf8().constData());
    // The message is read before PQfinish, which frees the connection that holds it.
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        if (error)
            *error = QStringLiteral("cannot connect to the database: %1").arg(lastError());
        if (m_conn)
            PQfinish(m_conn);
        // Keeps isOpen false and stops the destructor from freeing the connection again.
        m_conn = nullptr;
        return false;
    }
    // Notices ("relation already exists, skipping") would go to the server's standard error.
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    return execute("SET client_min_messages = warning", error);
}

bool PostgresDatabase::execute(const char *sql, QString *error)
{
    if (!m_conn) {
        if (error)
            *error = lastError();
        return false;
    }
    // Catches a loss libpq has already noticed. One not noticed yet shows only when the statement
    // fails, which runReconnecting handles.
    if (PQstatus(m_conn) == CONNECTION_BAD)
        PQreset(m_conn);
    PGresult *result = runReconnecting(m_conn, QByteArray(sql), [&] { return PQexec(m_conn, sql); });
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error)
        *error = lastError();
    PQclear(result);
    return ok;
}

// Nothing is sent here, so an SQL error appears only when the statement runs. The SQL text is
// copied, and `sql` need not outlive the call.
SqlStatement PostgresDatabase::prepare(const char *sql)
{
    if (!m_conn)
        return SqlStatement();
    if (PQstatus(m_conn) == CONNECTION_BAD)
        PQreset(m_conn);
    int parameters = 0;
    QByteArray numbered = numberedPlaceholders(sql, &parameters);
    return SqlStatement(std::make_unique<PostgresCursor>(m_conn, std::move(numbered), parameters));
}

bool PostgresDatabase::purgeDeleted(QString *error)
{
    // PostgreSQL refuses VACUUM inside a transaction block, so this must be called outside one.
    return execute("VACUUM documents, owners, objects, object_chunks, commit_log", error);
}

QString PostgresDatabase::lastError() const
{
    if (!m_conn)
        return QStringLiteral("the store is not open");
    return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
}

} // namespace lmcloud
