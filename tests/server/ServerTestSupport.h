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
#include <vector>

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
};
inline const QString kEmail = QStringLiteral("dentist@example.com");
inline const QString kStrangerEmail = QStringLiteral("stranger@example.com");
inline const QString kPassword = QStringLiteral("correct horse battery");
inline const QString kProjectId = QStringLiteral("lumora-test");

// Seeds a store root (the back-end is opened for it and closed again).
bool seedStore(const QString &root, Seeded *seeded);

// The one reply to a request (a failure with code -1 when none came within the limit).
lmcloud::Reply roundTrip(lmcloud::Transport &transport, lmcloud::Request request,
    std::chrono::seconds limit = std::chrono::seconds(30));
lmcloud::Request request(lmcloud::Op op, QCborMap body, QString token = QString());
// A commit body of one write.
QCborMap setWrite(const QString &path, QCborMap fields, int kind = 0);
// A field of the document in a Get reply or document watch push (-1 when it has none).
qint64 docField(const lmcloud::Reply &reply, const char *field);

// A lumora-server child process on 127.0.0.1 in a folder of the caller's; restartable on the same port.
class ServerProcess
{
public:
    ~ServerProcess();
    // Starts it and waits for its fingerprint and port (port 0: a free one, the first time).
    bool start(const QString &dataFolder, const QStringList &extraArguments = {});
    bool restart(); // the same folder, port and arguments
    void kill(); // SIGKILL, as a crash or a pulled plug would end it
    int port() const { return m_port; }
    QString fingerprint() const { return m_fingerprint; }
    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

private:
    bool launch();
    std::unique_ptr<QProcess> m_process;
    QString m_folder;
    QStringList m_extra;
    int m_port = 0;
    QString m_fingerprint;
};

// One form of the back-end, seeded: the embedded one, or a lumora-server reached over HTTPS.
class BackendForm
{
public:
    enum class Kind { Local, Server };
    virtual ~BackendForm() = default;
    static std::unique_ptr<BackendForm> make(Kind kind);

    virtual std::shared_ptr<lmcloud::Transport> connect() = 0;
    Kind kind() const { return m_kind; }
    const Seeded &seeded() const { return m_seeded; }
    QString storeRoot() const { return m_dir.path() + QStringLiteral("/store"); }
    // An ID token of the account, through a fresh connection.
    QString signIn(const QString &email, const QString &password = kPassword);
    // A token of the account signed with the store's key that expired an hour ago.
    QString expiredToken() const;

    ServerProcess *server() { return m_server.get(); }
    QString trustFolder() const { return m_dir.path() + QStringLiteral("/trust"); }

protected:
    Kind m_kind = Kind::Local;
    QTemporaryDir m_dir;
    Seeded m_seeded;
    std::unique_ptr<ServerProcess> m_server;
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

// A started RemoteTransport for the server; waits until it is online unless told not to.
std::shared_ptr<lmcloud::Transport> connectRemote(const QString &address, const QString &trustFolder,
    const QString &fingerprint, bool waitOnline = true, std::shared_ptr<StatusLog> log = nullptr);

} // namespace servertest
