#pragma once

#include "backend/SignInThrottle.h"

#include <QList>

namespace lmcloud {

class SqlDatabase;

// The sign-in throttle's entries as the store keeps them (sign_in_failures, by account and source), so
// that the waits after failed sign-ins outlast a restart of the back-end; a server process that starts
// takes over what every process on the database recorded. The policy is SignInThrottle's.
// Thread rule: store thread only.
class SignInFailures
{
public:
    explicit SignInFailures(SqlDatabase &db);

    QList<SignInThrottle::Entry> all();
    // Writes the entry, or forgets its key when it counts no failure.
    bool keep(const SignInThrottle::Entry &entry);

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
