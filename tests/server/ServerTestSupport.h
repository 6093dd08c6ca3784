#pragma once

#include "protocol/Transport.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace firebase {
class App;
}
namespace lmtest {
class PostgresTestDatabase;
}
namespace lmcloud {
class RemoteTransport;
}

namespace servertest {

// What every back-end form holds before a test starts: two accounts, a case owned by the first, a
// document in it, the shared configuration document and one object in the owner's file folder.
struct Seeded
{
    QString uid;
    QString strangerUid;
    QString caseId;
    QString casePath; // lmx_cases/<caseId>
    QString objectPath; // lmx_cases/<uid>/<caseId>/photo.jpg
    QByteArray objectBytes;
    QString expiredToken; // the first account's ID token, signed with the store's key, expired an hour ago
};
inline const QString kEmail = QStringLiteral("dentist@example.com");
inline const QString kStrangerEmail = QStringLiteral("stranger@example.com");
inline const QString kPassword = QStringLiteral("correct horse battery");
inline const QString kProjectId = QStringLiteral("lumora-test");

// Seeds a store root, or the PostgreSQL database of `postgres` (the back-end is opened for it and closed again).
bool seedStore(const QString &root, Seeded *seeded, const QString &postgres = QString());

// The one reply to a request (a failure with code -1 when none came within the limit).
lmcloud::Reply roundTrip(lmcloud::Transport &transport, lmcloud::Request request,
    std::chrono::seconds limit = std::chrono::seconds(30));
lmcloud::Request request(lmcloud::Op op, QCborMap body, QString token = QString());
// A commit body of one write.
QCborMap setWrite(const QString &path, QCborMap fields, int kind = 0);
// A field of the document in a Get reply or document watch push (-1 when it has none).
qint64 docField(const lmcloud::Reply &reply, const char *field);

// A lumora-server child process on 127.0.0.1 in a folder of the caller's; restartable on the same port.
// The lumora-server program of this build.
QString serverExecutable();

class ServerProcess
{
public:
    ~ServerProcess();
    // Starts it and waits for its fingerprint and port (port 0: a free one, the first time).
    bool start(const QString &dataFolder, const QStringList &extraArguments = {});
    bool restart(); // the same folder, port and arguments
    // Restarts it with a certificate of its own making, as when the clinic replaced the server's.
    bool restartWithNewCertificate();
    void kill(); // SIGKILL, as a crash or a pulled plug would end it
    // SIGTERM, as a service manager stops it; true when it exited within `limit`, with its exit code.
    bool terminate(std::chrono::milliseconds limit, int *exitCode);
    int port() const { return m_port; }
    QString fingerprint() const { return m_fingerprint; }
    QString address() const { return QStringLiteral("https://%1:%2").arg(m_host).arg(m_port); }
    // Before start: where it listens (default 127.0.0.1), and a command that runs it there (a host of its own).
    void setHost(const QString &host, const QStringList &launcher)
    {
        m_host = host;
        m_launcher = launcher;
    }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QString logPath() const { return m_folder + QStringLiteral("/server.log"); }

private:
    bool launch();
    std::unique_ptr<QProcess> m_process;
    QString m_folder;
    QStringList m_extra;
    QString m_host = QStringLiteral("127.0.0.1");
    QStringList m_launcher;
    int m_port = 0;
    QString m_fingerprint;
};

// One form of the back-end, seeded: the embedded one, or a lumora-server reached over HTTPS.
class BackendForm
{
public:
    // ServerOnPostgres: the server on a fresh database of the cluster in LUMORA_TEST_POSTGRES (null without one).
    enum class Kind { Local, Server, ServerOnPostgres };
    virtual ~BackendForm() = default;
    // `serverArguments` go to a server form's lumora-server (its limits, for a test about what they do).
    static std::unique_ptr<BackendForm> make(Kind kind, const QStringList &serverArguments = {});

    virtual std::shared_ptr<lmcloud::Transport> connect() = 0;
    // Why this form cannot run here (no PostgreSQL cluster); empty when it can.
    QString unavailableReason() const { return m_unavailable; }
    Kind kind() const { return m_kind; }
    const Seeded &seeded() const { return m_seeded; }
    QString storeRoot() const { return m_dir.path() + QStringLiteral("/store"); }
    // An ID token of the account, through a fresh connection.
    QString signIn(const QString &email, const QString &password = kPassword);

    ServerProcess *server() { return m_server.get(); }
    QString trustFolder() const { return m_dir.path() + QStringLiteral("/trust"); }

protected:
    Kind m_kind = Kind::Local;
    QString m_unavailable;
    QTemporaryDir m_dir;
    Seeded m_seeded;
    std::shared_ptr<lmtest::PostgresTestDatabase> m_database; // before the server: dropped after it is gone
    std::unique_ptr<ServerProcess> m_server;
};

// A TCP relay on 127.0.0.1 to a port, standing for the network between a program and its server. cut()
// drops every connection through it and then leaves new ones hanging, accepted but never passed on, as a
// network that lost its way does; silence() keeps every connection open but passes nothing on either way,
// and leaves new ones hanging, as a pulled cable or a firewall dropping packets does; mend() passes them
// on again.
class Relay
{
public:
    explicit Relay(int targetPort);
    ~Relay();
    bool listening() const { return m_listen >= 0; }
    int port() const { return m_port; }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    void cut();
    void silence();
    // Closes every connection, and closes each new one as soon as it comes: a refusal the client hears at once.
    void refuse();
    void mend();
    // The connections closed as they came while refusing.
    int refused() const;
    // The connections accepted while cut that their client gave up on since.
    int abandoned() const;

private:
    void run();
    void wake();
    int m_target = 0;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = { -1, -1 };
    mutable std::mutex m_mutex;
    bool m_cut = false;
    bool m_cutPending = false;
    bool m_silent = false;
    bool m_refusing = false;
    int m_refused = 0;
    bool m_stop = false;
    int m_abandoned = 0;
    std::thread m_thread;
};

// A host of the tests' own for a server: a network namespace joined to this one by a pair of virtual
// Ethernet links, so that a firewall rule there drops every packet both ways, as a pulled cable does (no
// refusal, no reset). Needs root, iproute2 and nft; unavailableReason() says why it could not be made.
class NamespaceHost
{
public:
    NamespaceHost();
    ~NamespaceHost();
    QString unavailableReason() const { return m_unavailable; }
    QString address() const { return m_address; } // the host's IPv4 address
    // Runs a program on the host: this goes before the program and its arguments.
    QStringList launcher() const;
    // Drops every packet to and from the host, or passes them again.
    bool dropPackets(bool drop);

private:
    bool run(const QStringList &command);
    QString m_name;
    QString m_link; // this side's end of the link
    QString m_address;
    QString m_unavailable;
};

// What a RemoteTransport reported of its reachability, in order.
class StatusLog
{
public:
    void add(bool online, const QString &message);
    // Waits until the last report is `online` (generous limit); its message.
    bool waitFor(bool online, QString *message = nullptr, std::chrono::seconds limit = std::chrono::seconds(60));

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<bool, QString>> m_reports;
};

// A RemoteTransport for the server that reports its reachability to `log`, not started yet (handlers a
// test needs from the first report on are set before `start`); null when it cannot be made.
std::shared_ptr<lmcloud::RemoteTransport> makeRemote(
    const QString &address, const QString &trustFolder, const QString &fingerprint, std::shared_ptr<StatusLog> log);

// A started RemoteTransport for the server; waits until it is online unless told not to.
std::shared_ptr<lmcloud::Transport> connectRemote(const QString &address, const QString &trustFolder,
    const QString &fingerprint, bool waitOnline = true, std::shared_ptr<StatusLog> log = nullptr);

} // namespace servertest

namespace servertest {

// An App of the shipped configuration that reaches the server (kind "server"), keeping its confirmed
// fingerprint in `trustFolder`, signed in as the account when `email` is given; null when it could not sign in.
// An empty name makes the process's default App.
std::unique_ptr<firebase::App> makeServerApp(ServerProcess &server, const QString &trustFolder, const std::string &name,
    const QString &email = QString(), const QString &password = kPassword);
// The same for a server at `address` with the certificate of `fingerprint` (one the test runs in its process).
std::unique_ptr<firebase::App> makeServerApp(const QString &address, const QString &fingerprint, const QString &trustFolder,
    const std::string &name, const QString &email = QString(), const QString &password = kPassword);

} // namespace servertest
