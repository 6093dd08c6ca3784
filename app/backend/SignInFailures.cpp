/*
 * Keeps the throttle's failure counts in the sign_in_failures table, one row per account and
 * source. Entries are read in bulk or for one key, and written back one at a time with the
 * counting already done. Nothing is cached here: each call prepares its own statement on the
 * shared connection.
 */
#include "backend/SignInFailures.h"

#include "backend/SqlDatabase.h"

namespace lmcloud {

SignInFailures::SignInFailures(SqlDatabase &db)
    : m_db(db)
{
}

QList<SignInThrottle::Entry> SignInFailures::all()
{
    SqlStatement rows = m_db.prepare("SELECT account, source, failures, wait_ends FROM sign_in_failures");
    QList<SignInThrottle::Entry> entries;
    while (rows.next())
        entries.append({ { rows.text(0), rows.text(1) }, int(rows.integer(2)), rows.integer(3) });
    return entries;
}

std::optional<SignInThrottle::Entry> SignInFailures::find(const SignInThrottle::Key &key)
{
    // Account and source form the table's primary key, so at most one row matches and a single
    // step is enough.
    SqlStatement row = m_db.prepare("SELECT failures, wait_ends FROM sign_in_failures WHERE account = ? AND source = ?");
    row.bind(1, key.account).bind(2, key.source);
    if (!row.next())
        return std::nullopt;
    return SignInThrottle::Entry { key, int(row.integer(0)), row.integer(1) };
}

bool SignInFailures::keep(const SignInThrottle::Entry &entry)
{
    // A count of zero is kept as no row at all, so find() then gives nullopt, as for a key that
    // never failed.
    if (entry.failures <= 0) {
        SqlStatement remove = m_db.prepare("DELETE FROM sign_in_failures WHERE account = ? AND source = ?");
        remove.bind(1, entry.key.account).bind(2, entry.key.source);
        return remove.run();
    }
    // The new values replace the stored ones and are not added to them: keeping a count of 4 twice
    // leaves 4.
    SqlStatement upsert = m_db.prepare("INSERT INTO sign_in_failures(account, source, failures, wait_ends) "
                                       "VALUES(?, ?, ?, ?) ON CONFLICT(account, source) DO UPDATE SET "
                                       "failures = excluded.failures, wait_ends = excluded.wait_ends");
    upsert.bind(1, entry.key.account).bind(2, entry.key.source).bind(3, qint64(entry.failures)).bind(4, entry.waitEnds);
    return upsert.run();
}

} // namespace lmcloud
