#pragma once

#include <QString>

namespace lmcloud {

class SqlDatabase;

// Failed sign-ins as the store keeps them (sign_in_failures), so that the waits they impose outlast a
// restart of the back-end and hold for every server process on one database. A record is named by what
// it counts ("account:<address>", "source:<address of the sender>"). The policy is the back-end's
// (LocalBackend); times are microseconds of the back-end's clock. Thread rule: store thread only.
class SignInFailures
{
public:
    explicit SignInFailures(SqlDatabase &db);

    struct Record
    {
        int failures = 0;
        qint64 nextAllowed = 0; // no attempt before this time
        qint64 lastFailure = 0;
    };
    Record find(const QString &key);
    bool store(const QString &key, const Record &record);
    bool forget(const QString &key);
    // Forgets the records whose last failure came before `time`.
    bool forgetOlderThan(qint64 time);

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
