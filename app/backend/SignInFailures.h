#pragma once

#include "backend/SignInThrottle.h"

#include <QList>

#include <optional>

namespace lmcloud {

class SqlDatabase;

// The sign-in throttle's entries as the store keeps them (sign_in_failures, by account and source), so
// that the waits after failed sign-ins outlast a restart of the back-end; a server process that starts
// takes over what every process on the database recorded, and every process reads a key's entry afresh
// at each attempt. The policy is SignInThrottle's.
// Thread rule: store thread only.
class SignInFailures
{
public:
    explicit SignInFailures(SqlDatabase &db);

    QList<SignInThrottle::Entry> all();
    std::optional<SignInThrottle::Entry> find(const SignInThrottle::Key &key);
    // Writes the entry, or forgets its key when it counts no failure.
    bool keep(const SignInThrottle::Entry &entry);

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
