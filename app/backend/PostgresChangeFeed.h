#pragma once

#include "protocol/DocumentState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

typedef struct pg_conn PGconn;

namespace lmcloud {

class SqlDatabase;

// How a commit through one server process reaches the watches held by the others on one database:
// the commit's transaction records its paths in commit_log under its version and sends
// "<instance> <version>" on the "lmx_changes" channel, delivered once it commits, in commit order.
// Every process listens (PostgresListener) and pushes the documents of the others' commits to its own
// watches; its own commits it has pushed already. Thread rule: store thread only, with the store's
// connection.
class PostgresChangeFeed
{
public:
    PostgresChangeFeed(SqlDatabase &db, QString instance);

    // Inside the commit's transaction.
    bool record(qint64 version, const QList<DocumentState> &documents);
    // The version of a heard payload; 0 for the process's own commits and for what is not a payload.
    qint64 versionOfOthers(const QString &payload) const;
    // The paths of a commit whose documents have not been written again since.
    QStringList latestPathsOf(qint64 version);

    static constexpr const char *kChannel = "lmx_changes";

private:
    SqlDatabase &m_db;
    QString m_instance;
};

// A connection of its own that listens on the store's channels, on a thread of its own, and hands each
// notification (channel, payload) to `onNotify` on that thread. A lost connection is made again, and
// `onNotify` then hears an empty channel: what was sent meanwhile was not heard.
class PostgresListener
{
public:
    using Handler = std::function<void(const QString &channel, const QString &payload)>;

    PostgresListener(QString connection, QStringList channels, Handler onNotify);
    ~PostgresListener(); // stops and joins

    // Connects and listens; false (with a message) when the database cannot be reached.
    bool start(QString *error);

private:
    void run();

    QString m_connection;
    QStringList m_channels;
    Handler m_onNotify;
    int m_wake[2] = { -1, -1 }; // a pipe: a byte on it ends the thread
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
    PGconn *m_conn = nullptr; // the listener thread's once started
};

} // namespace lmcloud
