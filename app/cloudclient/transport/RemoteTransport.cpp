#include "cloudclient/transport/RemoteTransport.h"

#include "cloudclient/transport/ServerTrust.h"
#include "protocol/Wire.h"

#include <QCborValue>
#include <QUrl>

#include <httplib.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <signal.h>

namespace lmcloud {

namespace {

constexpr int kGeneralLanes = 3;
// Object chunks (uploaded or read) go on lanes of their own, so that a transfer's chunks travel side by
// side (as many as one transfer sends at once) and never queue behind reads or calls.
constexpr int kTransferLanes = kObjectChunksInFlight;
constexpr int kDefaultPort = 8443;
// Each attempt at a server that drops packets already waits out the connection timeout, so the delays stay
// short: the program is back within seconds of the network.
constexpr std::chrono::milliseconds kBackoff[] = { std::chrono::milliseconds(250), std::chrono::milliseconds(500),
    std::chrono::milliseconds(1000), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000) };
// Requests may wait for the write lease or run a function for a while; the event stream sends a
// keep-alive every few seconds, so a silence three times as long is a dead connection.
constexpr int kRequestTimeoutSeconds = 70;
constexpr int kStreamTimeoutSeconds = 3 * wire::kKeepAliveSeconds;
// The session and its watches are quick to answer; a connection silent for longer has lost its way.
constexpr int kControlTimeoutSeconds = 10;
constexpr int kConnectTimeoutSeconds = 3;
const QString kOfflineMessage = QStringLiteral("The cloud back-end is unavailable (offline).");
const QString kObjectOfflineMessage = QStringLiteral("The file store cannot be reached (offline).");
const QString kClosedMessage = QStringLiteral("The client has been terminated.");
// The server lets an idle connection go after 5 s; one idle for longer than this is not used again, so that
// a request never goes out on a connection the server is closing.
constexpr std::chrono::seconds kIdleReuse { 3 };

// The system's certificate authorities, read once for the process and shared by every connection's
// context: reading the system's bundle (some 140 certificates) cost each new connection tens of
// CPU-milliseconds, and every lane of every client opens its own. Kept for the life of the process; null
// when it could not be made (each context then reads the authorities itself).
X509_STORE *systemAuthorities()
{
    static X509_STORE *const store = [] {
        X509_STORE *made = X509_STORE_new();
        if (made && X509_STORE_set_default_paths(made) != 1) {
            X509_STORE_free(made);
            made = nullptr;
        }
        return made;
    }();
    return store;
}

// A write to a connection the server closed must fail with an error, not end the process.
void blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Requests that may go again when the connection broke under them: reads, and commits, which the server
// answers once per request number.
bool mayResend(Op op)
{
    return op == Op::Get || op == Op::RunQuery || op == Op::ObjectGet || op == Op::Commit;
}

QString fingerprintOf(X509 *certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex(':').toUpper());
}

Reply offlineReply(Op op, const QString &problem)
{
    if (isObjectOp(op))
        return Reply::failure(kObjectUnreachable, problem.isEmpty() ? kObjectOfflineMessage : problem);
    return Reply::failure(kUnavailable, problem.isEmpty() ? kOfflineMessage : problem);
}

} // namespace

struct RemoteTransport::Private
{
    Options options;
    std::string host;
    int port = kDefaultPort;
    QString server; // "host:port", the key of its kept fingerprint
    bool hostIsAddress = false;
    ServerTrust trust;

    // The last answer was the server's refusal of this program's protocol version; cleared once online.
    std::atomic<bool> otherVersion { false };
    // What the last session's answer told of the server's object chunks.
    std::atomic<qint64> objectChunkBytes { kObjectChunkBytes };
    // What the certificate check of the last handshake decided (guards: judgementMutex).
    std::mutex judgementMutex;
    std::optional<ServerTrust::Judgement> lastJudgement;

    struct Job
    {
        enum class Kind { Message, Watch, Unwatch } kind = Kind::Message;
        Request request;
        ReplyHandler onReply;
        std::uint64_t number = 0; // the request's number in its session (commits: the same when sent again)
        std::uint64_t watch = 0;
        std::uint64_t sessionGeneration = 0; // Watch, Unwatch: the session they belong to
    };
    struct WatchEntry
    {
        Request request;
        ReplyHandler onPush;
        qint64 lastVersion = -1;
    };

    mutable std::mutex mutex; // guards every member below
    std::condition_variable changed;
    bool started = false;
    bool closed = false;
    bool settled = false; // the first attempt to reach the server has ended, one way or the other
    bool online = false;
    std::optional<bool> reportedOnline;
    bool wakeSupervisor = false;
    // A watch of this session could not be registered (the server was out of reach): every watch is
    // registered again before the stream opens again on the session.
    bool watchesOwed = false;
    bool retryNow = false; // the next attempt goes without waiting out its delay
    QString problem;
    std::string session;
    std::uint64_t sessionGeneration = 0;
    std::uint64_t lastFrame = 0;
    std::deque<Job> ordered;
    std::deque<Job> general;
    std::deque<Job> transfers;
    // Wakes the transfer lanes alone: a chunk is sent per answer, and waking every thread of the transport
    // for each would cost more than the chunk.
    std::condition_variable transfersChanged;
    std::map<std::uint64_t, WatchEntry> watches;
    std::uint64_t nextWatch = 1;
    std::uint64_t nextNumber = 1;
    StatusHandler statusHandler;
    StandingHandler standingHandler;
    TokenSource tokenSource;
    std::vector<httplib::SSLClient *> clients; // to interrupt at the end

    std::vector<std::thread> threads;

    explicit Private(const Options &o)
        : options(o)
        , trust(o.trustFolder)
    {
    }

    static int verifyCertificate(X509_STORE_CTX *store, void *argument)
    {
        auto *p = static_cast<Private *>(argument);
        X509 *leaf = X509_STORE_CTX_get0_cert(store);
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(store);
        if (p->hostIsAddress)
            X509_VERIFY_PARAM_set1_ip_asc(param, p->host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, p->host.c_str(), 0);
        const bool systemTrusted = X509_verify_cert(store) == 1;
        const QString fingerprint = fingerprintOf(leaf);
        ServerTrust::Judgement judgement = p->trust.judge(p->server, fingerprint, systemTrusted);
        if (judgement.verdict == ServerTrust::Verdict::Unknown && !fingerprint.isEmpty()
            && ServerTrust::normalizedFingerprint(p->options.confirmedFingerprint) == judgement.fingerprint
            && p->trust.confirm(p->server, fingerprint))
            judgement.verdict = ServerTrust::Verdict::Trusted;
        const bool accepted = judgement.verdict == ServerTrust::Verdict::Trusted;
        bool differs = false;
        {
            std::lock_guard lock(p->judgementMutex);
            differs = !p->lastJudgement || p->lastJudgement->verdict != judgement.verdict
                || p->lastJudgement->fingerprint != judgement.fingerprint
                || p->lastJudgement->keptFingerprint != judgement.keptFingerprint;
            p->lastJudgement = judgement;
        }
        if (differs)
            p->announceStanding();
        if (accepted)
            X509_STORE_CTX_set_error(store, X509_V_OK);
        else if (X509_STORE_CTX_get_error(store) == X509_V_OK)
            X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return accepted ? 1 : 0;
    }

    std::unique_ptr<httplib::SSLClient> makeClient(int readTimeoutSeconds)
    {
        auto client = std::make_unique<httplib::SSLClient>(host, port);
        // The library's own check knows only the system's authorities; ours also knows confirmed
        // fingerprints, and it runs inside the handshake, so nothing is sent to a server it refuses.
        client->enable_server_certificate_verification(false);
        SSL_CTX *context = client->ssl_context();
        if (X509_STORE *authorities = systemAuthorities())
            SSL_CTX_set1_cert_store(context, authorities);
        else
            SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(context, &Private::verifyCertificate, this);
        client->set_connection_timeout(kConnectTimeoutSeconds, 0);
        client->set_read_timeout(readTimeoutSeconds, 0);
        client->set_write_timeout(kRequestTimeoutSeconds, 0);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        std::lock_guard lock(mutex);
        clients.push_back(client.get());
        return client;
    }

    void forgetClient(httplib::SSLClient *client)
    {
        std::lock_guard lock(mutex);
        clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
    }

    // Why a request did not get through, for the user.
    QString failureMessage(httplib::Error error)
    {
        if (error == httplib::Error::SSLConnection || error == httplib::Error::SSLServerVerification) {
            std::lock_guard lock(judgementMutex);
            if (lastJudgement && lastJudgement->verdict != ServerTrust::Verdict::Trusted)
                return lastJudgement->message();
        }
        return QStringLiteral("The server %1 cannot be reached (%2).").arg(server, QString::fromStdString(httplib::to_string(error)));
    }

    httplib::Headers headers(const std::string &sessionId, const QString &token, std::uint64_t number = 0)
    {
        httplib::Headers out { { wire::kVersionHeader, std::to_string(wire::kProtocolVersion) } };
        if (!sessionId.empty())
            out.emplace(wire::kSessionHeader, sessionId);
        if (number)
            out.emplace(wire::kRequestHeader, std::to_string(number));
        if (!token.isEmpty())
            out.emplace("Authorization", "Bearer " + token.toStdString());
        return out;
    }

    struct Outcome
    {
        enum class Kind { Answered, Unreachable, SessionLost, Incompatible } kind = Kind::Answered;
        Reply reply;
        QString message;
    };

    struct Connection
    {
        std::unique_ptr<httplib::SSLClient> client;
        std::chrono::steady_clock::time_point lastUse;
    };

    Outcome post(Connection &connection, const std::string &path, const httplib::Headers &head, const QCborMap &body, Op op)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - connection.lastUse > kIdleReuse)
            connection.client->stop();
        const QByteArray bytes = QCborValue(body).toCbor();
        httplib::Result result
            = connection.client->Post(path, head, bytes.constData(), std::size_t(bytes.size()), wire::kContentType);
        if (!result && mayResend(op) && result.error() != httplib::Error::SSLConnection
            && result.error() != httplib::Error::SSLServerVerification && result.error() != httplib::Error::Canceled
            && isOnline())
            result = connection.client->Post(path, head, bytes.constData(), std::size_t(bytes.size()), wire::kContentType);
        connection.lastUse = std::chrono::steady_clock::now();
        Outcome outcome;
        if (!result) {
            outcome.kind = Outcome::Kind::Unreachable;
            outcome.message = failureMessage(result.error());
            return outcome;
        }
        if (result->status == wire::kHttpVersionMismatch) {
            if (!otherVersion.exchange(true))
                announceStanding();
            outcome.kind = Outcome::Kind::Incompatible;
            outcome.message = QStringLiteral("The server %1 is of another version (it speaks protocol %2; this program "
                                             "speaks %3). Update the server or this program.")
                                  .arg(server, QString::fromStdString(result->get_header_value(wire::kVersionHeader)))
                                  .arg(wire::kProtocolVersion);
            return outcome;
        }
        if (result->status == wire::kHttpUnknownSession) {
            outcome.kind = Outcome::Kind::SessionLost;
            return outcome;
        }
        const std::optional<Reply> reply = wire::decodeReply(QByteArray::fromStdString(result->body));
        if (!reply) {
            outcome.reply = Reply::failure(isObjectOp(op) ? int(kObjectUnknown) : int(kUnknown),
                QStringLiteral("The server's answer could not be read (HTTP %1).").arg(result->status));
            return outcome;
        }
        outcome.reply = *reply;
        return outcome;
    }

    // A request failed on the way: requests after it fail at once, and the supervisor finds out what is wrong.
    void markBroken(std::uint64_t generation, const QString &message, bool sessionLost)
    {
        {
            std::lock_guard lock(mutex);
            if (generation != sessionGeneration)
                return;
            if (sessionLost)
                session.clear();
            else
                online = false;
            if (!message.isEmpty())
                problem = message;
            wakeSupervisor = true;
            changed.notify_all();
            interruptStreamLocked();
        }
        announceStanding();
    }

    // Tells the standing handler, with no lock held.
    void announceStanding()
    {
        StandingHandler handler;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            handler = standingHandler;
        }
        if (handler)
            handler();
    }

    httplib::SSLClient *streamClient = nullptr; // guarded by mutex
    void interruptStreamLocked()
    {
        if (streamClient)
            streamClient->stop();
    }

    // The connection to the server is gone without a word (a network dropping packets): requests under way
    // on it would wait out their long timeout, so they are cut short; commits go again once the server is
    // back, which answers each request number once.
    void interruptRequests()
    {
        std::lock_guard lock(mutex);
        for (httplib::SSLClient *client : clients) {
            if (client != streamClient)
                client->stop();
        }
    }

    void report(bool nowOnline, const QString &message)
    {
        StatusHandler handler;
        {
            std::lock_guard lock(mutex);
            online = nowOnline && !closed;
            settled = true;
            if (nowOnline)
                otherVersion.store(false);
            if (!nowOnline)
                problem = message;
            changed.notify_all();
            if (closed)
                return;
            if (reportedOnline != nowOnline) {
                reportedOnline = nowOnline;
                handler = statusHandler;
            }
        }
        if (handler)
            handler(nowOnline, message);
        announceStanding();
    }

    enum class Lane { Ordered, General, Transfer };
    static bool isChunk(Op op) { return op == Op::ObjectPutChunk || op == Op::ObjectGet; }

    void runLane(Lane lane)
    {
        blockBrokenPipeSignal();
        Connection client { makeClient(kRequestTimeoutSeconds), {} };
        const bool orderedLane = lane == Lane::Ordered;
        std::deque<Job> &queue = orderedLane ? ordered : lane == Lane::General ? general : transfers;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                (lane == Lane::Transfer ? transfersChanged : changed).wait(lock, [&] { return closed || !queue.empty(); });
                if (queue.empty())
                    break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (job.kind == Job::Kind::Message)
                runMessage(client, job, orderedLane);
            else
                runWatchJob(client, job);
        }
        forgetClient(client.client.get());
    }

    void runMessage(Connection &client, Job &job, bool orderedLane)
    {
        for (;;) {
            std::string sessionId;
            std::uint64_t generation = 0;
            QString refusal;
            {
                std::unique_lock lock(mutex);
                // A commit waits for the server; anything else waits only for the first attempt to reach it.
                if (orderedLane)
                    changed.wait(lock, [&] { return closed || (online && !session.empty()); });
                else
                    changed.wait(lock, [&] { return closed || settled; });
                if (closed) {
                    lock.unlock();
                    job.onReply(Reply::failure(kFailedPrecondition, kClosedMessage));
                    return;
                }
                if (!online || session.empty()) {
                    refusal = problem;
                } else {
                    sessionId = session;
                    generation = sessionGeneration;
                }
            }
            if (sessionId.empty()) {
                job.onReply(offlineReply(job.request.op, refusal));
                return;
            }
            const QString token = opCarriesIdToken(job.request.op) ? job.request.idToken : QString();
            Outcome outcome = post(client, wire::opPath(job.request.op), headers(sessionId, token, job.number),
                job.request.body, job.request.op);
            if (outcome.kind == Outcome::Kind::Answered) {
                job.onReply(std::move(outcome.reply));
                return;
            }
            {
                std::lock_guard lock(mutex);
                if (closed)
                    outcome.message = kClosedMessage;
            }
            markBroken(generation, outcome.message, outcome.kind == Outcome::Kind::SessionLost);
            if (!orderedLane) {
                job.onReply(offlineReply(job.request.op, outcome.message));
                return;
            }
        }
    }

    void runWatchJob(Connection &client, const Job &job)
    {
        std::string sessionId;
        {
            std::lock_guard lock(mutex);
            if (closed || job.sessionGeneration != sessionGeneration || session.empty())
                return; // the next session registers what is still wanted
            sessionId = session;
        }
        const bool add = job.kind == Job::Kind::Watch;
        QCborMap body { { QStringLiteral("watch"), qint64(job.watch) } };
        if (add)
            body.insert(QStringLiteral("request"), job.request.body);
        const Outcome outcome = post(client, add ? wire::kWatchPath : wire::kUnwatchPath,
            headers(sessionId, job.request.idToken), body, Op::Watch);
        if (outcome.kind == Outcome::Kind::Answered)
            return;
        if (add) {
            std::lock_guard lock(mutex);
            if (job.sessionGeneration == sessionGeneration)
                watchesOwed = true;
        }
        markBroken(job.sessionGeneration, outcome.message, outcome.kind == Outcome::Kind::SessionLost);
    }

    QString freshToken(const QString &fallback)
    {
        TokenSource source;
        {
            std::lock_guard lock(mutex);
            source = tokenSource;
        }
        if (!source)
            return fallback;
        auto promise = std::make_shared<std::promise<QString>>();
        std::future<QString> token = promise->get_future();
        source([promise](QString t) { promise->set_value(std::move(t)); });
        if (token.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return fallback;
        return token.get();
    }

    // Registers every watch in the new session; false when the server could not be reached meanwhile.
    bool registerAll(Connection &client, std::uint64_t generation, const std::string &sessionId)
    {
        std::vector<std::pair<std::uint64_t, Request>> wanted;
        {
            std::lock_guard lock(mutex);
            for (const auto &[id, entry] : watches)
                wanted.emplace_back(id, entry.request);
        }
        for (auto &[id, request] : wanted) {
            {
                std::lock_guard lock(mutex);
                if (closed || !watches.count(id))
                    continue;
            }
            const QString token = freshToken(request.idToken);
            const QCborMap body { { QStringLiteral("watch"), qint64(id) }, { QStringLiteral("request"), request.body } };
            const Outcome outcome = post(client, wire::kWatchPath, headers(sessionId, token), body, Op::Watch);
            if (outcome.kind != Outcome::Kind::Answered) {
                {
                    std::lock_guard lock(mutex);
                    if (generation == sessionGeneration)
                        watchesOwed = true;
                }
                markBroken(generation, outcome.message, outcome.kind == Outcome::Kind::SessionLost);
                return false;
            }
        }
        return true;
    }

    void dispatch(const wire::FrameReader::Frame &frame)
    {
        ReplyHandler handler;
        {
            std::lock_guard lock(mutex);
            if (frame.seq <= lastFrame)
                return;
            lastFrame = frame.seq;
            auto it = watches.find(frame.watch);
            if (it == watches.end() || closed)
                return;
            const QCborValue version = frame.push.body.value(QStringLiteral("version"));
            if (frame.push.ok() && version.isInteger()) {
                if (version.toInteger() <= it->second.lastVersion)
                    return;
                it->second.lastVersion = version.toInteger();
            }
            handler = it->second.onPush;
        }
        handler(frame.push);
    }

    bool waitBackoff(int attempt)
    {
        const std::chrono::milliseconds delay = kBackoff[std::min<std::size_t>(std::size_t(attempt), std::size(kBackoff) - 1)];
        std::unique_lock lock(mutex);
        changed.wait_for(lock, delay, [&] { return closed || retryNow; });
        retryNow = false;
        return !closed;
    }

    void supervise()
    {
        blockBrokenPipeSignal();
        // One connection for the event stream, another for the session and its watches.
        std::unique_ptr<httplib::SSLClient> client = makeClient(kStreamTimeoutSeconds);
        Connection control { makeClient(kControlTimeoutSeconds), {} };
        {
            std::lock_guard lock(mutex);
            streamClient = client.get();
        }
        int attempt = 0;
        for (;;) {
            std::string sessionId;
            std::uint64_t generation = 0;
            bool owed = false;
            {
                std::lock_guard lock(mutex);
                if (closed)
                    break;
                wakeSupervisor = false;
                sessionId = session;
                generation = sessionGeneration;
                owed = std::exchange(watchesOwed, false);
            }
            if (!sessionId.empty() && owed && !registerAll(control, generation, sessionId)) {
                report(false, problemText());
                if (!waitBackoff(attempt++))
                    break;
                continue;
            }
            if (sessionId.empty()) {
                const Outcome outcome = post(control, wire::kSessionPath, headers(std::string(), QString()), QCborMap(), Op::Watch);
                const QString made = outcome.reply.body.value(QStringLiteral("session")).toString();
                if (outcome.kind != Outcome::Kind::Answered || !outcome.reply.ok() || made.isEmpty()) {
                    report(false, outcome.message.isEmpty() ? outcome.reply.message : outcome.message);
                    if (!waitBackoff(attempt++))
                        break;
                    continue;
                }
                objectChunkBytes.store(wire::objectChunkBytesOf(outcome.reply.body));
                {
                    std::lock_guard lock(mutex);
                    session = made.toStdString();
                    generation = ++sessionGeneration;
                    lastFrame = 0;
                    watchesOwed = false; // the new session registers them all
                    sessionId = session;
                }
                if (!registerAll(control, generation, sessionId)) {
                    report(false, problemText());
                    if (!waitBackoff(attempt++))
                        break;
                    continue;
                }
            }
            std::uint64_t fromFrame = 0;
            {
                std::lock_guard lock(mutex);
                fromFrame = lastFrame;
            }
            httplib::Headers head = headers(sessionId, QString());
            head.emplace(wire::kLastFrameHeader, std::to_string(fromFrame));
            wire::FrameReader reader;
            int status = 0;
            bool broken = false;
            httplib::Result result = client->Get(
                wire::kEventsPath, head,
                [&](const httplib::Response &response) {
                    status = response.status;
                    if (status == 200)
                        report(true, QString());
                    return status == 200;
                },
                [&](const char *data, std::size_t length) {
                    reader.add(data, length);
                    while (std::optional<wire::FrameReader::Frame> frame = reader.next())
                        dispatch(*frame);
                    broken = reader.broken();
                    std::lock_guard lock(mutex);
                    return !broken && !closed && !wakeSupervisor;
                });
            bool stop = false;
            {
                std::lock_guard lock(mutex);
                stop = closed;
            }
            if (stop)
                break;
            if (status == wire::kHttpUnknownSession || broken) {
                markBroken(generation, QString(), true);
                continue;
            }
            if (status == wire::kHttpVersionMismatch) {
                Outcome mismatch = post(control, wire::kSessionPath, headers(std::string(), QString()), QCborMap(), Op::Watch);
                report(false, mismatch.message);
                if (!waitBackoff(attempt++))
                    break;
                continue;
            }
            if (status == 200) {
                // The stream was up and dropped (or fell silent past its keep-alive): the server is out of
                // reach until the stream is open again, which is tried at once, on the same session.
                bool ourStop = false;
                {
                    std::lock_guard lock(mutex);
                    ourStop = wakeSupervisor;
                }
                if (!ourStop) {
                    report(false, QStringLiteral("The connection to the server %1 was lost.").arg(server));
                    if (!result)
                        interruptRequests();
                }
                attempt = 0;
                continue;
            }
            report(false, result ? QStringLiteral("The server %1 answered HTTP %2.").arg(server).arg(status)
                                 : failureMessage(result.error()));
            if (!waitBackoff(attempt++))
                break;
        }
        std::string sessionId;
        {
            std::lock_guard lock(mutex);
            streamClient = nullptr;
            sessionId = session;
        }
        if (!sessionId.empty()) {
            // Ends the session now, rather than when the server finds it silent.
            control.client->set_connection_timeout(1, 0);
            control.client->set_read_timeout(2, 0);
            post(control, wire::kClosePath, headers(sessionId, QString()), QCborMap(), Op::Watch);
        }
        forgetClient(client.get());
        forgetClient(control.client.get());
    }

    QString problemText() const
    {
        std::lock_guard lock(mutex);
        return problem;
    }

    bool isOnline() const
    {
        std::lock_guard lock(mutex);
        return online;
    }
};

std::shared_ptr<RemoteTransport> RemoteTransport::create(const Options &options, QString *error)
{
    const QUrl url(options.address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")) || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment()) {
        if (error)
            *error = QStringLiteral("The server's address must read https://host or https://host:port: %1").arg(options.address);
        return nullptr;
    }
    std::shared_ptr<RemoteTransport> transport(new RemoteTransport(options));
    Private *p = transport->d.get(); // not started yet: no thread shares it
    p->host = url.host().toStdString();
    p->port = url.port(kDefaultPort);
    unsigned char address[sizeof(in6_addr)];
    p->hostIsAddress = inet_pton(AF_INET, p->host.c_str(), address) == 1 || inet_pton(AF_INET6, p->host.c_str(), address) == 1;
    p->server = (p->host.find(':') != std::string::npos ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
                    .arg(url.host())
                    .arg(p->port);
    return transport;
}

RemoteTransport::RemoteTransport(const Options &options)
    : d(std::make_shared<Private>(options))
{
}

RemoteTransport::~RemoteTransport()
{
    close();
    {
        // Requests still on the way are cut short: nobody waits for their answers now.
        std::lock_guard lock(d->mutex);
        for (httplib::SSLClient *client : d->clients)
            client->stop();
    }
    for (std::thread &thread : d->threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void RemoteTransport::setStatusHandler(StatusHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->statusHandler = std::move(handler);
}

void RemoteTransport::setStandingHandler(StandingHandler handler)
{
    std::lock_guard lock(d->mutex);
    d->standingHandler = std::move(handler);
}

void RemoteTransport::setTokenSource(TokenSource source)
{
    std::lock_guard lock(d->mutex);
    d->tokenSource = std::move(source);
}

void RemoteTransport::start()
{
    std::lock_guard lock(d->mutex);
    if (d->started || d->closed)
        return;
    d->started = true;
    std::shared_ptr<Private> p = d;
    d->threads.emplace_back([p] { p->supervise(); });
    d->threads.emplace_back([p] { p->runLane(Private::Lane::Ordered); });
    for (int i = 0; i < kGeneralLanes; ++i)
        d->threads.emplace_back([p] { p->runLane(Private::Lane::General); });
    for (int i = 0; i < kTransferLanes; ++i)
        d->threads.emplace_back([p] { p->runLane(Private::Lane::Transfer); });
}

bool RemoteTransport::isOnline() const
{
    return d->isOnline();
}

QString RemoteTransport::problem() const
{
    return d->problemText();
}

RemoteTransport::Standing RemoteTransport::standing() const
{
    Standing standing;
    standing.server = d->server;
    standing.problem = d->problemText();
    standing.otherVersion = d->otherVersion.load();
    {
        std::lock_guard lock(d->judgementMutex);
        if (d->lastJudgement && d->lastJudgement->verdict != ServerTrust::Verdict::Trusted)
            standing.certificate = d->lastJudgement;
    }
    std::lock_guard lock(d->mutex);
    standing.settled = d->settled;
    standing.online = d->online;
    return standing;
}

void RemoteTransport::retryNow()
{
    std::lock_guard lock(d->mutex);
    d->retryNow = true;
    d->changed.notify_all();
}

void RemoteTransport::send(Request request, ReplyHandler onReply)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->closed) {
            Private::Job job;
            job.request = std::move(request);
            job.onReply = std::move(onReply);
            job.number = d->nextNumber++;
            const Op op = job.request.op;
            if (Private::isChunk(op)) {
                d->transfers.push_back(std::move(job));
                d->transfersChanged.notify_one();
                return;
            }
            (op == Op::Commit ? d->ordered : d->general).push_back(std::move(job));
            d->changed.notify_all();
            return;
        }
    }
    onReply(Reply::failure(kFailedPrecondition, kClosedMessage));
}

std::uint64_t RemoteTransport::watch(Request request, ReplyHandler onPush)
{
    std::lock_guard lock(d->mutex);
    const std::uint64_t id = d->nextWatch++;
    if (d->closed)
        return id;
    d->watches[id] = Private::WatchEntry { request, std::move(onPush), -1 };
    if (!d->session.empty()) {
        Private::Job job;
        job.kind = Private::Job::Kind::Watch;
        job.request = std::move(request);
        job.watch = id;
        job.sessionGeneration = d->sessionGeneration;
        d->general.push_back(std::move(job));
        d->changed.notify_all();
    }
    return id;
}

void RemoteTransport::unwatch(std::uint64_t watchId)
{
    std::lock_guard lock(d->mutex);
    if (!d->watches.erase(watchId) || d->closed || d->session.empty())
        return;
    Private::Job job;
    job.kind = Private::Job::Kind::Unwatch;
    job.watch = watchId;
    job.sessionGeneration = d->sessionGeneration;
    d->general.push_back(std::move(job));
    d->changed.notify_all();
}

qint64 RemoteTransport::objectChunkBytes() const
{
    return d->objectChunkBytes.load();
}

void RemoteTransport::close()
{
    std::deque<Private::Job> refused;
    {
        std::lock_guard lock(d->mutex);
        if (d->closed)
            return;
        d->closed = true;
        d->online = false;
        d->watches.clear();
        for (Private::Job &job : d->ordered)
            refused.push_back(std::move(job));
        for (Private::Job &job : d->general)
            refused.push_back(std::move(job));
        for (Private::Job &job : d->transfers)
            refused.push_back(std::move(job));
        d->ordered.clear();
        d->general.clear();
        d->transfers.clear();
        d->changed.notify_all();
        d->transfersChanged.notify_all();
        d->interruptStreamLocked();
    }
    for (Private::Job &job : refused) {
        if (job.kind == Private::Job::Kind::Message)
            job.onReply(Reply::failure(kFailedPrecondition, kClosedMessage));
    }
}

} // namespace lmcloud
