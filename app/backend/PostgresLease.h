#pragma once

#include <QString>

#include <chrono>

namespace lmcloud {

class SqlDatabase;

// The store's write lease as a row of the database (write_lease), so that the transactions of every
// server process on one database take turns: a holder (the process's instance id and its transaction)
// and an expiry by the database's clock, which every process reads alike. A lease past its expiry is
// free for the next taker; its late holder's commit is refused. A release is announced on the
// "lmx_lease" channel, on which waiting processes try again.
// Thread rule: used on the back-end's store thread only, with the store's connection.
class PostgresLease
{
public:
    explicit PostgresLease(SqlDatabase &db);

    // What a commit's transaction finds, having locked the lease row until it ends.
    enum class InCommit { Free, HeldByOther, NotHeld };

    // Takes the lease for `holder` when it is free, expired or already the holder's.
    bool take(const QString &holder, std::chrono::milliseconds duration);
    // Gives it back when the holder still has it.
    void release(const QString &holder);
    // Inside a commit's transaction. With an empty holder (a plain commit): Free or HeldByOther. With a
    // holder (a transaction's commit): Free when the holder's lease stands, else NotHeld.
    InCommit checkInCommit(const QString &holder);
    // How long the lease now held has left (zero when free); -1 when the database cannot tell.
    std::chrono::milliseconds remaining();

    static constexpr const char *kChannel = "lmx_lease";

private:
    SqlDatabase &m_db;
};

} // namespace lmcloud
