/*
 * Keeps the write lease in the single row with id 1, changing it by conditional updates so that
 * the database decides between competing processes. take and release each stand as one statement,
 * while checkInCommit locks the row, so the lease cannot change hands before that commit ends.
 */
#include "backend/PostgresLease.h"

#include "backend/SqlDatabase.h"

namespace lmcloud {

PostgresLease::PostgresLease(SqlDatabase &db)
    : m_db(db)
{
}

bool PostgresLease::take(const QString &holder, std::chrono::milliseconds duration)
{
    SqlStatement update
        = m_db.prepare("UPDATE write_lease SET holder = ?, expires = clock_timestamp() + ? * interval '1 millisecond' "
                       "WHERE id = 1 AND (holder = '' OR holder = ? OR expires < clock_timestamp()) RETURNING id");
    update.bind(1, holder).bind(2, qint64(duration.count())).bind(3, holder);
    // RETURNING gives a row only if the condition held, so false means held by another or a failed
    // statement.
    return update.next();
}

void PostgresLease::release(const QString &holder)
{
    // A holder whose lease has since passed to another matches no row, so it neither clears that
    // lease nor announces anything.
    SqlStatement update
        = m_db.prepare("UPDATE write_lease SET holder = '', expires = NULL WHERE id = 1 AND holder = ?");
    update.bind(1, holder);
    if (update.run() && update.changedRows() > 0)
        m_db.execute("NOTIFY lmx_lease");
}

PostgresLease::InCommit PostgresLease::checkInCommit(const QString &holder)
{
    SqlStatement row = m_db.prepare(
        "SELECT holder, expires IS NOT NULL AND expires < clock_timestamp() FROM write_lease WHERE id = 1 FOR UPDATE");
    if (!row.next())
        return holder.isEmpty() ? InCommit::HeldByOther : InCommit::NotHeld;
    const QString current = row.text(0);
    const bool expired = row.integer(1) != 0;
    if (holder.isEmpty())
        return current.isEmpty() || expired ? InCommit::Free : InCommit::HeldByOther;
    return current == holder && !expired ? InCommit::Free : InCommit::NotHeld;
}

std::chrono::milliseconds PostgresLease::remaining()
{
    // Rounded up, so 0.4 milliseconds left gives 1 and not the zero of a free lease.
    SqlStatement row = m_db.prepare("SELECT CAST(CEIL(GREATEST(0, EXTRACT(EPOCH FROM expires - clock_timestamp()) "
                                    "* 1000)) AS BIGINT) FROM write_lease WHERE id = 1 AND holder <> ''");
    if (row.next())
        return std::chrono::milliseconds(row.integer(0));
    return row.run() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(-1);
}

} // namespace lmcloud
