/*
 * Builds the back ends the tests talk to and the means to disturb them. A BackendForm first seeds
 * a store through seedStore(), then opens it in the process or starts a ServerProcess on it, and
 * hands out transports that roundTrip() turns into blocking calls. Relay and NamespaceHost sit
 * between a client and a server to break the connection at TCP level or at packet level. StatusLog
 * collects what a RemoteTransport reports, so that a test can wait for a change. Seeding comes
 * before the server starts, and a form's unavailableReason() is to be read before connect().
 */
#include "ServerTestSupport.h"

#include "CloudTestSupport.h"

#include "PostgresTestDatabase.h"

#include "backend/LocalBackend.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "backend/TokenSigner.h"
#include "cloudclient/transport/LocalTransport.h"
#include "cloudclient/transport/RemoteTransport.h"
#include "protocol/DocumentWrite.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/prctl.h>

namespace servertest {

using namespace lmcloud;

// Opens a back end only for the seeding; it is released on return, so the form can then open the
// store itself or start a server on it. False when the back end does not open or a checked step
// fails. The steps are joined by &&, so the first failure leaves the later ones undone.
bool seedStore(const QString &root, Seeded *seeded, const QString &postgres)
{
    LocalBackend::Options options;
    options.root = root;
    options.postgres = postgres;
    options.projectId = kProjectId;
    // The cheapest hash keeps the seeding quick; launch() passes the same cost to the server.
    options.passwordCost = PasswordHasher::minimumCost();
    int code = 0;
    QString message;
    std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
    if (!backend)
        return false;
    seeded->uid = backend->seedAccount(kEmail, kPassword, std::nullopt);
    seeded->strangerUid = backend->seedAccount(kStrangerEmail, kPassword, std::nullopt);
    seeded->caseId = QStringLiteral("{6f1f0d52-9b7e-4a57-8d0a-3c1f3a7e2b10}");
    seeded->casePath = QStringLiteral("lmx_cases/") + seeded->caseId;
    seeded->objectPath = QStringLiteral("lmx_cases/%1/%2/photo.jpg").arg(seeded->uid, seeded->caseId);
    // 150 * 1024 is 153600 bytes, each the letter j, kept so that a test can compare a download
    // byte for byte.
    seeded->objectBytes = QByteArray(150 * 1024, 'j');
    // The token is minted with a time two hours back, so a lifetime of one hour puts its end an
    // hour ago. It carries the store's own signature, so only its age is wrong.
    const qint64 twoHoursAgo = QDateTime::currentSecsSinceEpoch() - 2 * 3600;
    seeded->expiredToken = backend->tokenSigner().mint(seeded->uid, kEmail, std::nullopt, twoHoursAgo);
    return !seeded->uid.isEmpty() && !seeded->strangerUid.isEmpty()
        && backend->seedOwner(seeded->caseId, seeded->uid) == kOk
        // A case document names its case, as every program writes it.
        && backend->seedDocument(seeded->casePath, { { QStringLiteral("owner_uid"), seeded->uid }, { QStringLiteral("change_seq"), 0 },
                                                       { QStringLiteral("id"), seeded->caseId } }) == kOk
        && backend->seedDocument(QStringLiteral("lmx_config/cloud_config"), { { QStringLiteral("cases_excluded"), QCborArray() } }) == kOk
        && backend->seedObject(seeded->objectPath, seeded->objectBytes, QStringLiteral("image/jpeg")) == kOk;
}

Request request(Op op, QCborMap body, QString token)
{
    Request r;
    r.op = op;
    r.body = std::move(body);
    r.idToken = std::move(token);
    return r;
}

// The number is cast to DocumentWrite::Kind without a check, so it must be a value of that enum.
// The result has the single key "writes" with an array of one element.
QCborMap setWrite(const QString &path, QCborMap fields, int kind)
{
    const DocumentWrite write { DocumentWrite::Kind(kind), path, std::move(fields) };
    return QCborMap { { QStringLiteral("writes"), QCborArray { write.toCbor() } } };
}

// Reads body.doc.data.<field>. A missing step gives an empty map and not an error, so the -1 of
// the last call covers every gap; a field that really holds -1 looks the same as a missing one.
qint64 docField(const Reply &reply, const char *field)
{
    return reply.body.value(QStringLiteral("doc")).toMap().value(QStringLiteral("data")).toMap().value(QLatin1String(field)).toInteger(-1);
}

// Blocks the calling thread until the reply handler has run or the limit is over.
Reply roundTrip(Transport &transport, Request r, std::chrono::seconds limit)
{
    // The handler shares ownership of the promise, because a reply may still come after the limit,
    // when this function has returned; a promise on the stack would then be gone.
    auto done = std::make_shared<std::promise<Reply>>();
    std::future<Reply> reply = done->get_future();
    transport.send(std::move(r), [done](Reply answer) { done->set_value(std::move(answer)); });
    if (reply.wait_for(limit) != std::future_status::ready)
        return Reply::failure(-1, QStringLiteral("No reply."));
    return reply.get();
}

QString serverExecutable()
{
    return QStringLiteral(LUMORA_SERVER_EXECUTABLE);
}

// Asks the server to stop first and uses SIGKILL only when it still runs after 10 seconds.
ServerProcess::~ServerProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
            kill();
    }
}

bool ServerProcess::start(const QString &dataFolder, const QStringList &extraArguments)
{
    m_folder = dataFolder;
    m_extra = extraArguments;
    // Port 0 lets the system choose. launch() then stores the port the server printed, which is
    // why restart() comes back on the same one.
    m_port = 0;
    return launch();
}

bool ServerProcess::restart()
{
    return launch();
}

// The server has to be dead before its files go. Both the certificate and the key are removed, and
// a file that cannot be removed ends it with false before a launch.
bool ServerProcess::restartWithNewCertificate()
{
    kill();
    // launch() overwrites m_fingerprint, so the old one is kept here; a server that came back with
    // the same certificate counts as a failure.
    const QString before = m_fingerprint;
    for (const char *name : { "/server.crt", "/server.key" }) {
        if (!QFile::remove(m_folder + QLatin1String(name)))
            return false;
    }
    return launch() && m_fingerprint != before;
}

void ServerProcess::kill()
{
    if (!m_process)
        return;
    ::kill(pid_t(m_process->processId()), SIGKILL);
    // Waits for the process to be gone, so that its port and folder are free for the next launch.
    m_process->waitForFinished(10000);
}

// On false, *exitCode is left as it was: there was no process, or it did not end within the limit
// and may still be running.
bool ServerProcess::terminate(std::chrono::milliseconds limit, int *exitCode)
{
    if (!m_process)
        return false;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(int(limit.count())))
        return false;
    *exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    return true;
}

// Starts the program with the stored settings and reads its standard output until it has told its
// port. True means that it listens and that a fingerprint is known.
bool ServerProcess::launch()
{
    // Replacing the QProcess destroys the one before, which kills a server still running, before
    // the new one asks for the same port.
    m_process = std::make_unique<QProcess>();
    // With no launcher the first element is the server itself. With the one of NamespaceHost it is
    // "ip", and "netns exec <name> <server>" go before the server's own arguments.
    const QStringList command = m_launcher + QStringList { serverExecutable() };
    m_process->setProgram(command.first());
    m_process->setArguments(command.mid(1)
        + QStringList { QStringLiteral("--listen"), m_host, QStringLiteral("--port"), QString::number(m_port),
            QStringLiteral("--data"), m_folder, QStringLiteral("--project"), kProjectId, QStringLiteral("--argon2-ops"),
            QString::number(PasswordHasher::minimumCost().operations), QStringLiteral("--argon2-mem"),
            QString::number(PasswordHasher::minimumCost().memoryBytes) }
        + m_extra);
    // Standard output alone is parsed below, so log lines must not mix with it; they go to
    // server.log, which is appended to and so keeps the output of earlier launches.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The server goes with the suite, even when the suite is killed.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->setStandardErrorFile(m_folder + QStringLiteral("/server.log"), QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression fingerprintLine(QStringLiteral("^Certificate SHA-256 fingerprint: ([0-9A-F:]+)$"));
    static const QRegularExpression portLine(QStringLiteral("^Listening on \\S+ port (\\d+)$"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Only whole lines are taken; half a line stays in the buffer until the rest comes, since
        // the patterns match from start to end.
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            if (const QRegularExpressionMatch m = fingerprintLine.match(line); m.hasMatch())
                m_fingerprint = m.captured(1);
            if (const QRegularExpressionMatch m = portLine.match(line); m.hasMatch()) {
                m_port = m.captured(1).toInt();
                // The port line ends the wait, so the fingerprint line has to come before it. On a
                // restart the fingerprint of the last run is still there if no new one was
                // printed.
                return !m_fingerprint.isEmpty();
            }
        }
        // A server that quit early, for example over a bad argument, fails at once instead of
        // after the 30 seconds.
        if (m_process->state() != QProcess::Running)
            return false;
        // Also lets QProcess take in output without an event loop; the one-second limit brings the
        // loop back to its deadline check.
        m_process->waitForReadyRead(1000);
    }
    return false;
}

// The lock makes this usable from whichever thread the transport reports on.
void StatusLog::add(bool online, const QString &message)
{
    std::lock_guard lock(m_mutex);
    m_reports.emplace_back(online, message);
    m_changed.notify_all();
}

bool StatusLog::waitFor(bool online, QString *message, std::chrono::seconds limit)
{
    std::unique_lock lock(m_mutex);
    // Only the last report counts. After online, offline, a wait for online goes on until a
    // further online comes, while a wait for offline returns at once. An empty log satisfies
    // neither. The condition is tested before the first wait, so a report made earlier is not
    // missed.
    const bool reached = m_changed.wait_for(lock, limit, [&] { return !m_reports.empty() && m_reports.back().first == online; });
    if (reached && message)
        *message = m_reports.back().second;
    return reached;
}

// When a step fails, m_listen is -1 and no thread runs, which listening() shows.
Relay::Relay(int targetPort)
    : m_target(targetPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so the system picks a free one; getsockname() reads it
    // back for m_port.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe(m_wake) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return;
    }
    // Set before the thread starts and not changed after, so port() needs no lock.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

// The order matters: stop flag, wake, join, and only then close, since the thread polls these
// descriptors until it ends.
Relay::~Relay()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : { m_listen, m_wake[0], m_wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A byte in the pipe ends a running poll() at once. Callers change their flags first, so the
// thread sees the new state on its next pass.
void Relay::wake()
{
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

// m_cut is a state that lasts until mend(); m_cutPending is a single order to drop what is open
// now. A mend() straight after a cut() leaves the order standing, so the connections are still
// dropped.
void Relay::cut()
{
    {
        std::lock_guard lock(m_mutex);
        m_cut = true;
        m_cutPending = true;
    }
    wake();
}

// Sets no m_cutPending, so open connections stay open and can carry on after mend().
void Relay::silence()
{
    {
        std::lock_guard lock(m_mutex);
        m_silent = true;
    }
    wake();
}

void Relay::refuse()
{
    {
        std::lock_guard lock(m_mutex);
        m_refusing = true;
        m_cutPending = true;
    }
    wake();
}

void Relay::mend()
{
    {
        std::lock_guard lock(m_mutex);
        m_cut = false;
        m_silent = false;
        m_refusing = false;
    }
    wake();
}

int Relay::refused() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

int Relay::abandoned() const
{
    std::lock_guard lock(m_mutex);
    return m_abandoned;
}

// The one thread that moves data. Each pass copies the flags under the lock, polls, forwards,
// drops finished pairs and accepts at most one connection.
void Relay::run()
{
    // Each connection: its client's socket and the server's (-1 while it hangs).
    struct Pair
    {
        int client = -1;
        int server = -1;
    };
    std::vector<Pair> pairs;
    // Marks the pair with -1 and leaves it in the vector; the erase after the loop takes it out.
    const auto closePair = [](Pair &pair) {
        for (int fd : { pair.client, pair.server }) {
            if (fd >= 0)
                ::close(fd);
        }
        pair.client = pair.server = -1;
    };
    for (;;) {
        bool cutNow = false;
        bool cutState = false;
        bool silent = false;
        bool refusing = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            // Read and cleared in one step under the lock, so each order to drop connections is
            // carried out once.
            cutNow = std::exchange(m_cutPending, false);
            cutState = m_cut;
            silent = m_silent;
            refusing = m_refusing;
        }
        if (cutNow) {
            for (Pair &pair : pairs)
                closePair(pair);
            pairs.clear();
        }
        // Slots 0 and 1 are the listener and the wake pipe; pair i follows at 2 + 2i and 3 + 2i,
        // so pair 1 has slots 4 and 5. The order must match the reading loop below.
        std::vector<pollfd> fds { { m_listen, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // Silent, nothing is read from either side: what is sent stays where it is.
        for (const Pair &pair : silent ? std::vector<Pair>() : pairs) {
            fds.push_back({ pair.client, POLLIN, 0 });
            // poll() skips a negative descriptor and reports nothing for it, so a hanging pair
            // keeps its slot and the numbering holds.
            fds.push_back({ pair.server, short(pair.server >= 0 ? POLLIN : 0), 0 });
        }
        // An interrupted poll() starts a new pass, since its results cannot be used.
        if (::poll(fds.data(), nfds_t(fds.size()), 1000) < 0)
            continue;
        // Emptying the pipe stops poll() from returning at once for ever; how many bytes came does
        // not matter, as the flags carry the meaning.
        if (fds[1].revents & POLLIN) {
            char drained[64];
            [[maybe_unused]] const ssize_t read = ::read(m_wake[0], drained, sizeof(drained));
        }
        for (std::size_t i = 0; !silent && i < pairs.size(); ++i) {
            Pair &pair = pairs[i];
            const pollfd &clientPoll = fds[2 + 2 * i];
            const pollfd &serverPoll = fds[3 + 2 * i];
            char buffer[16384];
            // Hang-up and error also lead to recv(), whose result of 0 or less is what ends the
            // pair.
            if (clientPoll.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(pair.client, buffer, sizeof(buffer), 0);
                if (got <= 0) {
                    // The client left a connection that never had a server side. One accepted
                    // during silence() is counted only after mend(), because nothing is read until
                    // then.
                    if (pair.server < 0) {
                        std::lock_guard lock(m_mutex);
                        ++m_abandoned;
                    }
                    closePair(pair);
                    continue;
                }
                // With no server side the bytes are read and thrown away. MSG_NOSIGNAL turns a
                // write to a closed peer into an error; otherwise SIGPIPE could end the whole test
                // program.
                if (pair.server >= 0 && ::send(pair.server, buffer, std::size_t(got), MSG_NOSIGNAL) != got) {
                    closePair(pair);
                    continue;
                }
            }
            // The client branch skips to the next pair when it closes one, so both descriptors are
            // still open here.
            if (pair.server >= 0 && (serverPoll.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = ::recv(pair.server, buffer, sizeof(buffer), 0);
                if (got <= 0 || ::send(pair.client, buffer, std::size_t(got), MSG_NOSIGNAL) != got)
                    closePair(pair);
            }
        }
        // Erased only now, because removing a pair inside the loop would shift the others away
        // from their poll slots.
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair &pair) { return pair.client < 0; }),
            pairs.end());
        if (fds[0].revents & POLLIN) {
            Pair pair;
            // One connection per pass; others wait in the backlog, and the next poll() reports
            // them at once.
            pair.client = ::accept(m_listen, nullptr, nullptr);
            if (pair.client < 0)
                continue;
            // The system has already completed the handshake, so the client sees a connection that
            // opens and then closes.
            if (refusing) {
                ::close(pair.client);
                std::lock_guard lock(m_mutex);
                ++m_refused;
                continue;
            }
            // While cut or silent, the server socket stays -1: the client is connected and gets no
            // answer.
            if (!cutState && !silent) {
                pair.server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in target {};
                target.sin_family = AF_INET;
                target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                target.sin_port = htons(std::uint16_t(m_target));
                if (pair.server < 0 || ::connect(pair.server, reinterpret_cast<sockaddr *>(&target), sizeof(target)) != 0) {
                    closePair(pair);
                    continue;
                }
            }
            pairs.push_back(pair);
        }
    }
    for (Pair &pair : pairs)
        closePair(pair);
}

// Each early return comes before m_name is set, so the destructor then has nothing to remove. Once
// named, even a half-made host is cleaned up.
NamespaceHost::NamespaceHost()
{
    if (::geteuid() != 0) {
        m_unavailable = QStringLiteral("a network namespace needs root");
        return;
    }
    for (const char *tool : { "ip", "nft" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()
            && QStandardPaths::findExecutable(QLatin1String(tool), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") }).isEmpty()) {
            m_unavailable = QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(QLatin1String(tool));
            return;
        }
    }
    // Names and a /30 of 10.213.0.0/16 of this process's own, so that suites side by side do not meet.
    static std::atomic<int> made { 0 };
    const int serial = made++;
    const qint64 pid = QCoreApplication::applicationPid();
    m_name = QStringLiteral("lumora-test-%1-%2").arg(pid).arg(serial);
    // Linux allows 15 characters for an interface name. This makes at most 10, such as lmx23456n0
    // for process 123456, and the "h" of the inner end makes 11.
    m_link = QStringLiteral("lmx%1n%2").arg(pid % 100000).arg(serial % 10);
    const QString inside = m_link + QStringLiteral("h");
    const int block = int((pid * 8 + serial) % (256 * 64));
    const QString net = QStringLiteral("10.213.%1.").arg(block / 64);
    const int base = (block % 64) * 4;
    m_address = net + QString::number(base + 2);
    const QStringList onHost { QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name };
    // Each step needs those before it. The inner end is moved before it gets its address, because
    // an interface loses its addresses when it changes namespace. A new namespace starts with its
    // loopback down, hence the last step.
    const bool ready = run({ "ip", "netns", "add", m_name })
        && run({ "ip", "link", "add", m_link, "type", "veth", "peer", "name", inside })
        && run({ "ip", "link", "set", inside, "netns", m_name })
        && run({ "ip", "addr", "add", net + QString::number(base + 1) + "/30", "dev", m_link })
        && run({ "ip", "link", "set", m_link, "up" })
        && run(onHost + QStringList { "ip", "addr", "add", m_address + "/30", "dev", inside })
        && run(onHost + QStringList { "ip", "link", "set", inside, "up" })
        && run(onHost + QStringList { "ip", "link", "set", "lo", "up" });
    if (!ready && m_unavailable.isEmpty())
        m_unavailable = QStringLiteral("the network namespace could not be made");
}

NamespaceHost::~NamespaceHost()
{
    if (m_name.isEmpty())
        return;
    // Deleting the namespace deletes its end of the link, and so the link.
    QProcess::execute(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("del"), m_name });
    // The link outlives the namespace when the setup stopped before the inner end was moved into
    // it.
    if (QProcess::execute(QStringLiteral("ip"), { QStringLiteral("link"), QStringLiteral("show"), m_link }) == 0)
        QProcess::execute(QStringLiteral("ip"), { QStringLiteral("link"), QStringLiteral("del"), m_link });
}

QStringList NamespaceHost::launcher() const
{
    return { QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_name };
}

// The rules live in a table of their own, so deleting it removes chains and rules together;
// passing packets again when no table is there fails and gives false. Loopback is spared, so
// programs on the host still reach each other.
bool NamespaceHost::dropPackets(bool drop)
{
    const QStringList nft = launcher() + QStringList { QStringLiteral("nft") };
    if (!drop)
        return run(nft + QStringList { "delete", "table", "inet", "lumora_test" });
    return run(nft + QStringList { "add", "table", "inet", "lumora_test" })
        && run(nft + QStringList { "add", "chain", "inet", "lumora_test", "in", "{ type filter hook input priority 0; }" })
        && run(nft + QStringList { "add", "chain", "inet", "lumora_test", "out", "{ type filter hook output priority 0; }" })
        && run(nft + QStringList { "add", "rule", "inet", "lumora_test", "in", "iifname", "!=", "lo", "drop" })
        && run(nft + QStringList { "add", "rule", "inet", "lumora_test", "out", "oifname", "!=", "lo", "drop" });
}

// Runs without a shell, so each element reaches the program as one argument, braces and spaces
// included. A failed start, a timeout of 30 seconds, a crash and a non-zero exit all give false.
bool NamespaceHost::run(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // Holds the latest failure, so unavailableReason() also tells why a later dropPackets()
    // failed.
    m_unavailable = QStringLiteral("\"%1\" failed: %2").arg(command.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

std::shared_ptr<RemoteTransport> makeRemote(
    const QString &address, const QString &trustFolder, const QString &fingerprint, std::shared_ptr<StatusLog> log)
{
    RemoteTransport::Options options;
    options.address = address;
    options.trustFolder = trustFolder;
    options.confirmedFingerprint = fingerprint;
    std::shared_ptr<RemoteTransport> transport = RemoteTransport::create(options, nullptr);
    // The handler holds a share of the log, which so lives as long as the transport can report.
    // The log must not be null here; connectRemote() makes one when it gets none.
    if (transport)
        transport->setStatusHandler([log](bool online, const QString &message) { log->add(online, message); });
    return transport;
}

std::shared_ptr<Transport> connectRemote(
    const QString &address, const QString &trustFolder, const QString &fingerprint, bool waitOnline, std::shared_ptr<StatusLog> log)
{
    if (!log)
        log = std::make_shared<StatusLog>();
    std::shared_ptr<RemoteTransport> transport = makeRemote(address, trustFolder, fingerprint, log);
    if (!transport)
        return nullptr;
    transport->start();
    // The result is not looked at: after the 60 seconds of waitFor() the transport is returned
    // even if it never came online.
    if (waitOnline)
        log->waitFor(true);
    return transport;
}

namespace {

class LocalForm final : public BackendForm
{
public:
    LocalForm()
    {
        m_kind = Kind::Local;
        seedStore(storeRoot(), &m_seeded);
        LocalBackend::Options options;
        options.root = storeRoot();
        options.projectId = kProjectId;
        options.passwordCost = PasswordHasher::minimumCost();
        int code = 0;
        QString message;
        m_backend = LocalBackend::open(options, &code, &message);
    }
    // Each call gives a new transport over the same back end, so what one connection writes
    // another can read.
    std::shared_ptr<Transport> connect() override { return std::make_shared<LocalTransport>(m_backend); }

private:
    std::shared_ptr<LocalBackend> m_backend;
};

class ServerForm final : public BackendForm
{
public:
    // When PostgreSQL is not available it returns before m_server is made, so connect() must not
    // be called on such a form.
    ServerForm(Kind kind, const QStringList &serverArguments)
    {
        m_kind = kind;
        QStringList arguments = serverArguments;
        QString postgres;
        if (kind == Kind::ServerOnPostgres) {
            m_unavailable = lmtest::postgresUnavailableReason();
            if (!m_unavailable.isEmpty())
                return;
            m_database = std::make_shared<lmtest::PostgresTestDatabase>();
            if (!m_database->isReady()) {
                m_unavailable = m_database->error();
                return;
            }
            postgres = m_database->connection();
            arguments << QStringLiteral("--database") << postgres;
        }
        // The store lies inside m_dir, the folder the server gets as its data folder, and is
        // filled before the server opens it.
        seedStore(storeRoot(), &m_seeded, postgres);
        m_server = std::make_unique<ServerProcess>();
        m_server->start(m_dir.path(), arguments);
    }
    std::shared_ptr<Transport> connect() override
    {
        return connectRemote(m_server->address(), trustFolder(), m_server->fingerprint());
    }
};

} // namespace

std::unique_ptr<BackendForm> BackendForm::make(Kind kind, const QStringList &serverArguments)
{
    if (kind == Kind::Local)
        return std::make_unique<LocalForm>();
    return std::make_unique<ServerForm>(kind, serverArguments);
}

std::unique_ptr<firebase::App> makeServerApp(
    ServerProcess &server, const QString &trustFolder, const std::string &name, const QString &email, const QString &password)
{
    return makeServerApp(server.address(), server.fingerprint(), trustFolder, name, email, password);
}

// The app is held by a unique_ptr, so a failed sign-in destroys it before null is returned.
std::unique_ptr<firebase::App> makeServerApp(const QString &address, const QString &fingerprint, const QString &trustFolder,
    const std::string &name, const QString &email, const QString &password)
{
    const QJsonObject backend { { "kind", "server" }, { "address", address }, { "fingerprint", fingerprint },
        { "trust_folder", trustFolder } };
    const std::string config = cloudtest::configJson(QString(), kProjectId.toStdString(), backend);
    std::unique_ptr<firebase::AppOptions> options(firebase::AppOptions::LoadFromJsonConfig(config.c_str()));
    if (!options)
        return nullptr;
    std::unique_ptr<firebase::App> app(
        name.empty() ? firebase::App::Create(*options) : firebase::App::Create(*options, name.c_str()));
    // Without an account the app is returned as created, signed out.
    if (email.isEmpty())
        return app;
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(app.get());
    if (!auth)
        return nullptr;
    const auto signedIn = auth->SignInWithEmailAndPassword(email.toUtf8().constData(), password.toUtf8().constData());
    if (!cloudtest::await(signedIn) || signedIn.error() != 0)
        return nullptr;
    return app;
}

// A reply without an idToken, as after a wrong password, gives an empty string, so callers can
// test for that.
QString BackendForm::signIn(const QString &email, const QString &password)
{
    std::shared_ptr<Transport> transport = connect();
    const Reply reply = roundTrip(*transport,
        request(Op::SignIn, { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } }));
    transport->close();
    return reply.body.value(QStringLiteral("idToken")).toString();
}

} // namespace servertest
