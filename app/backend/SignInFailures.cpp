#include "backend/SignInFailures.h"

#include "backend/SqlDatabase.h"

namespace lmcloud {

SignInFailures::SignInFailures(SqlDatabase &db)
    : m_db(db)
{
}

SignInFailures::Record SignInFailures::find(const QString &key)
{
    SqlStatement row = m_db.prepare("SELECT failures, next_allowed, last_failure FROM sign_in_failures WHERE key = ?");
    row.bind(1, key);
    if (!row.next())
        return Record();
    return Record { int(row.integer(0)), row.integer(1), row.integer(2) };
}

bool SignInFailures::store(const QString &key, const Record &record)
{
    SqlStatement upsert = m_db.prepare(
        "INSERT INTO sign_in_failures(key, failures, next_allowed, last_failure) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET failures = excluded.failures, next_allowed = excluded.next_allowed, "
        "last_failure = excluded.last_failure");
    upsert.bind(1, key).bind(2, qint64(record.failures)).bind(3, record.nextAllowed).bind(4, record.lastFailure);
    return upsert.run();
}

bool SignInFailures::forget(const QString &key)
{
    SqlStatement remove = m_db.prepare("DELETE FROM sign_in_failures WHERE key = ?");
    remove.bind(1, key);
    return remove.run();
}

bool SignInFailures::forgetOlderThan(qint64 time)
{
    SqlStatement remove = m_db.prepare("DELETE FROM sign_in_failures WHERE last_failure < ?");
    remove.bind(1, time);
    return remove.run();
}

} // namespace lmcloud
