/*
 * Announces commits to other server processes through PostgreSQL notifications and hears theirs.
 * Sending goes through the store's connection: record adds the paths and the notification to the
 * transaction already open there. Hearing uses a second connection, on which the listener's thread
 * sleeps until the socket or the wake-up pipe has something. A heard payload goes through
 * versionOfOthers, and the version it yields is what latestPathsOf takes to find the documents.
 */
#include "backend/PostgresChangeFeed.h"

#include "backend/SqlDatabase.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace lmcloud {

namespace {

// commit_log keeps the paths of this many recent commits: a listener reads a commit's paths when it
// hears of it, moments after.
constexpr qint64 kKeptCommits = 10000;
// Pruning runs only at multiples of this. Version 10240 deletes what lies below 240, and the rows
// then grow until version 10496 prunes again.
constexpr qint64 kPruneEvery = 256;
constexpr int kReconnectMilliseconds = 1000;

PGconn *connectAndListen(const QString &connection, const QStringList &channels, QString *error)
{
    PGconn *conn = PQconnectdb(connection.toUtf8().constData());
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = QStringLiteral("cannot connect to the database: %1")
                         .arg(QString::fromUtf8(conn ? PQerrorMessage(conn) : "out of memory").trimmed());
        // Needed after a failed connect too: libpq hands back an object that must be freed, and
        // PQfinish accepts null.
        PQfinish(conn);
        return nullptr;
    }
    for (const QString &channel : channels) {
        // Channel names are our own constants, never outside input.
        PGresult *result = PQexec(conn, ("LISTEN " + channel.toLatin1()).constData());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) {
            if (error)
                *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            PQfinish(conn);
            return nullptr;
        }
    }
    return conn;
}

} // namespace

PostgresChangeFeed::PostgresChangeFeed(SqlDatabase &db, QString instance)
    : m_db(db)
    , m_instance(std::move(instance))
{
}

bool PostgresChangeFeed::record(qint64 version, const QList<DocumentState> &documents)
{
    for (const DocumentState &document : documents) {
        SqlStatement insert = m_db.prepare("INSERT INTO commit_log(version, path) VALUES(?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, version).bind(2, document.path);
        if (!insert.run())
            return false;
    }
    if (version % kPruneEvery == 0) {
        SqlStatement prune = m_db.prepare("DELETE FROM commit_log WHERE version < ?");
        prune.bind(1, version - kKeptCommits);
        if (!prune.run())
            return false;
    }
    SqlStatement notify = m_db.prepare("SELECT pg_notify(?, ?)");
    // Instance "a1" at version 512 sends "a1 512". The instance must hold no space, or
    // versionOfOthers finds more than two parts and drops the payload.
    notify.bind(1, QString::fromLatin1(kChannel)).bind(2, m_instance + QLatin1Char(' ') + QString::number(version));
    return notify.run();
}

qint64 PostgresChangeFeed::versionOfOthers(const QString &payload) const
{
    const QStringList parts = payload.split(QLatin1Char(' '));
    if (parts.size() != 2 || parts.at(0) == m_instance)
        return 0;
    bool ok = false;
    const qint64 version = parts.at(1).toLongLong(&ok);
    return ok ? version : 0;
}

QStringList PostgresChangeFeed::latestPathsOf(qint64 version)
{
    // If commit 7 wrote A and B and commit 9 wrote A again, asking for 7 gives only B; A comes
    // with 9.
    SqlStatement rows = m_db.prepare("SELECT path FROM commit_log AS c WHERE version = ? AND NOT EXISTS "
                                     "(SELECT 1 FROM commit_log AS l WHERE l.path = c.path AND l.version > c.version)");
    rows.bind(1, version);
    QStringList paths;
    while (rows.next())
        paths.append(rows.text(0));
    return paths;
}

PostgresListener::PostgresListener(QString connection, QStringList channels, Handler onNotify)
    : m_connection(std::move(connection))
    , m_channels(std::move(channels))
    , m_onNotify(std::move(onNotify))
{
}

PostgresListener::~PostgresListener()
{
    // Set before the byte is written, so that a thread woken from either poll finds it when it
    // tests the loop again.
    m_stopping = true;
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since the thread uses and replaces m_conn until it ends.
    PQfinish(m_conn);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool PostgresListener::start(QString *error)
{
    // The first connection is made on the caller's thread, so its failure can be reported; later
    // ones are retried silently in run.
    m_conn = connectAndListen(m_connection, m_channels, error);
    if (!m_conn)
        return false;
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("cannot make the listener's wake-up pipe");
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void PostgresListener::run()
{
    while (!m_stopping) {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            PQfinish(m_conn);
            m_conn = connectAndListen(m_connection, m_channels, nullptr);
            if (!m_conn) {
                // Waits on the pipe instead of sleeping, so the destructor can cut the pause
                // between two attempts short.
                pollfd wake { m_wake[0], POLLIN, 0 };
                ::poll(&wake, 1, kReconnectMilliseconds);
                continue;
            }
            // LISTEN is already in force here, so commits made while the handler catches up are
            // notified as well.
            m_onNotify(QString(), QString());
        }
        pollfd fds[2] = { { PQsocket(m_conn), POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            break;
        if (!PQconsumeInput(m_conn))
            continue; // the connection is lost: made again above
        // One read may bring several notifications. All are taken now, because poll would not
        // report those already read from the socket.
        while (PGnotify *notify = PQnotifies(m_conn)) {
            const QString channel = QString::fromUtf8(notify->relname);
            const QString payload = QString::fromUtf8(notify->extra);
            PQfreemem(notify);
            m_onNotify(channel, payload);
        }
    }
}

} // namespace lmcloud
