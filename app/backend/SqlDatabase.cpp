/*
 * Forwards each statement call to the cursor a connection supplies, so that store code works the
 * same over both databases. A statement without a cursor accepts binds and yields no rows, and
 * run() and failed() report the problem, so callers can chain binds and test once at the end.
 */
#include "backend/SqlDatabase.h"

namespace lmcloud {

QString SqlDatabase::prefixEnd(const QString &prefix)
{
    // "lmx_cases/" becomes "lmx_cases0", as "0" follows "/" in ASCII. The prefix must not be
    // empty, since its last character is read.
    QString end = prefix;
    end.back() = QChar(end.back().unicode() + 1);
    return end;
}

SqlStatement::SqlStatement(std::unique_ptr<Cursor> cursor)
    : m_cursor(std::move(cursor))
{
}

// Moving leaves the source without a cursor, so it then behaves like a statement that was never
// prepared.
SqlStatement::SqlStatement(SqlStatement &&other) noexcept = default;
SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept = default;
SqlStatement::~SqlStatement() = default;

SqlStatement &SqlStatement::bind(int index, const QString &text)
{
    if (m_cursor)
        m_cursor->bindText(index, text);
    return *this;
}

SqlStatement &SqlStatement::bind(int index, const QByteArray &blob)
{
    if (m_cursor)
        m_cursor->bindBlob(index, blob);
    return *this;
}

SqlStatement &SqlStatement::bind(int index, qint64 value)
{
    if (m_cursor)
        m_cursor->bindInteger(index, value);
    return *this;
}

bool SqlStatement::next()
{
    // False can mean the end of the rows or an error; failed() tells them apart.
    return m_cursor && m_cursor->next();
}

bool SqlStatement::run()
{
    if (!m_cursor)
        return false;
    // Steps through any rows and discards them, because an error may only show at a later step.
    while (m_cursor->next()) { }
    return !m_cursor->failed();
}

bool SqlStatement::failed() const
{
    return !m_cursor || m_cursor->failed();
}

qint64 SqlStatement::changedRows() const
{
    return m_cursor ? m_cursor->changedRows() : 0;
}

QString SqlStatement::text(int column) const
{
    // Like the other column readers, this needs a cursor standing on a row, so call it only after
    // next() has returned true.
    return m_cursor->text(column);
}

QByteArray SqlStatement::blob(int column) const
{
    return m_cursor->blob(column);
}

qint64 SqlStatement::integer(int column) const
{
    return m_cursor->integer(column);
}

bool SqlStatement::isNull(int column) const
{
    return m_cursor->isNull(column);
}

} // namespace lmcloud
