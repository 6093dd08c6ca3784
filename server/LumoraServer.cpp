/*
 * Serves a LocalBackend to remote clients over HTTPS. A client first posts for a session, then
 * sends its operations as CBOR posts, and holds one GET open on which the results of its watches
 * arrive as numbered frames. A request's thread waits for the back-end's answer, while pushes go
 * through the session's frame queue to the thread that serves its event stream. Connection
 * threads, back-end callbacks and the reaper thread share the sessions; where both locks are
 * needed, Private::mutex is taken before a Session's mutex. The calls go bind, then run, which
 * blocks, then stop from another thread or the destructor.
 */
#include "LumoraServer.h"

#include "backend/CallableHttpListener.h"
#include "backend/LocalBackend.h"
#include "protocol/Wire.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace lmserver {

using lmcloud::Op;
using lmcloud::Reply;
namespace wire = lmcloud::wire;

namespace {

// Connection threads: every open connection holds one, so there are a few more than connections allowed.
constexpr int kSpareThreads = 16;
// Counts closed sessions too, until the reaper erases them. Forty addresses at their own cap of
// 500 fill this total.
constexpr std::size_t kMaxSessions = 20000;
// Sessions are made before anyone signs in: one address must not take them all.
constexpr std::size_t kMaxSessionsPerAddress = 500;
// Frames a session keeps after sending them, for a stream that is opened again after a drop: about what the
// connection's buffers can have held. A client that lost more registers its watches again.
constexpr qsizetype kReplayBytes = 1024 * 1024;
// Frames waiting for a stream; past this the client is not reading, and its session ends (a client that
// comes back registers its watches again in a new one).
constexpr qsizetype kMaxQueuedBytes = 16 * 1024 * 1024;
// A client sends its commits one at a time and again only the one whose answer it lost.
constexpr std::size_t kRememberedCommits = 4;
// How long a stopping server waits for its event streams to send their end.
constexpr std::chrono::milliseconds kStreamsEndTime { 500 };

// Writes the line with a single fprintf, so that lines of different connection threads do not mix.
// Callers pass the uid a token belongs to, not the token; an empty uid is printed as a dash.
void logLine(const std::string &source, const QString &uid, const QString &what, int code)
{
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
    std::fprintf(stderr, "%s %s uid=%s %s code=%d\n", time.constData(), source.c_str(),
        uid.isEmpty() ? "-" : uid.toUtf8().constData(), what.toUtf8().constData(), code);
}

// The HTTP status speaks for the transport and the session; the back-end's own result code travels
// inside the encoded reply. An operation the back-end refuses therefore still goes out as HTTP
// 200.
void answer(httplib::Response &res, int status, const Reply &reply)
{
    res.status = status;
    const QByteArray bytes = wire::encodeReply(reply);
    res.set_content(bytes.constData(), std::size_t(bytes.size()), wire::kContentType);
}

// A missing header, or one with another scheme, gives an empty token, the same as a request
// without sign-in. The prefix is compared with its case: "bearer abc" gives an empty token too.
QString bearerToken(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return QString();
    return QString::fromStdString(header.substr(prefix.size()));
}

// What the server keeps for one client between its requests. It is held by shared_ptr because a
// request or an event stream may still use it after the reaper has taken it out of the map. The
// id, connection and source are set before the session enters the map and do not change
// afterwards, so they are read without the mutex.
struct Session
{
    std::string id;
    std::uint64_t connection = 0;
    std::string source;

    std::mutex mutex; // guards every member below
    std::condition_variable changed;
    // Frames up to sentUpTo come first, then those still to be sent. While the session is open,
    // sentBytes and unsentBytes are the sizes of these two parts, so code that drops a frame or
    // moves sentUpTo must adjust them under the same lock.
    std::deque<std::pair<std::uint64_t, QByteArray>> frames; // (seq, frame), oldest first
    qsizetype unsentBytes = 0;
    qsizetype sentBytes = 0;
    std::uint64_t nextSeq = 1;
    std::uint64_t sentUpTo = 0; // the last seq written to a stream
    // The number of the newest stream. A stream that finds another number here has been replaced
    // and ends itself.
    std::uint64_t streamGeneration = 0;
    bool streamAttached = false;
    bool closed = false;
    std::chrono::steady_clock::time_point lastSeen = std::chrono::steady_clock::now();
    std::map<std::uint64_t, std::uint64_t> watches; // client's watch id -> back-end's
    // Watches the client ended. It never uses an id again, and its requests may overtake one another on
    // its connections: a registration that arrives after its end is not made.
    std::set<std::uint64_t> endedWatches;
    // Holds shared futures, not replies, so that a resend can find a commit that is still running
    // and wait for its result.
    std::map<std::uint64_t, std::shared_future<Reply>> commits; // by request number

    // Runs on the back-end's callbacks and does no network work: it queues the frame and wakes the
    // stream. Number and place in the queue are given under one lock, so the queue stays sorted by
    // seq, which the trimming in serveEvents relies on. Pushes that come after the close are
    // dropped.
    void push(std::uint64_t watch, const Reply &reply)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        const std::uint64_t seq = nextSeq++;
        QByteArray frame = wire::encodeFrame(seq, watch, reply);
        unsentBytes += frame.size();
        frames.emplace_back(seq, std::move(frame));
        changed.notify_all();
    }
};

} // namespace

// The state and the request handlers behind LumoraServer. The handlers run on httplib's connection
// threads, several at a time, also for the same session.
struct LumoraServer::Private
{
    std::shared_ptr<lmcloud::LocalBackend> backend;
    Options options;
    ConnectionGuard guard;
    // Declared after the guard and so destroyed before it: the guard that counts this server's
    // connections must still be there when they go.
    std::unique_ptr<httplib::SSLServer> http;
    int port = 0;

    std::mutex stopMutex; // guards stopped; held while stopping
    bool stopped = false;
    std::mutex mutex; // guards sessions, stopping
    std::map<std::string, std::shared_ptr<Session>> sessions;
    bool stopping = false;
    std::condition_variable wake;
    std::thread reaper;

    Private(std::shared_ptr<lmcloud::LocalBackend> b, Options o)
        : backend(std::move(b))
        , options(std::move(o))
        , guard(options.limits)
    {
    }

    // The request's open session; without one the request is answered as one of an unknown session.
    std::shared_ptr<Session> sessionOrRefusal(const httplib::Request &req, httplib::Response &res)
    {
        // A null result means that the refusal is already in the response, so callers just return.
        std::shared_ptr<Session> session = findSession(req);
        if (!session)
            answer(res, wire::kHttpUnknownSession,
                Reply::failure(lmcloud::kFailedPrecondition, QStringLiteral("The session is unknown or has ended.")));
        return session;
    }

    // A closed session counts as unknown even while the reaper has not erased it yet. Finding a
    // session also renews lastSeen, so any request that gets this far puts off the idle end.
    std::shared_ptr<Session> findSession(const httplib::Request &req)
    {
        std::lock_guard lock(mutex);
        auto it = sessions.find(req.get_header_value(wire::kSessionHeader));
        if (it == sessions.end())
            return nullptr;
        std::lock_guard sessionLock(it->second->mutex);
        if (it->second->closed)
            return nullptr;
        it->second->lastSeen = std::chrono::steady_clock::now();
        return it->second;
    }

    // The closed flag lets one caller through, so the back-end is told once even if a client's
    // close, the reaper and a stop meet. It is set before the disconnect, so pushes made during
    // that call are dropped. The disconnect runs after the lock is released, because pushes take
    // the same lock. The notification wakes the event stream, which then ends.
    void closeSession(const std::shared_ptr<Session> &session)
    {
        {
            std::lock_guard lock(session->mutex);
            if (session->closed)
                return;
            session->closed = true;
            session->frames.clear();
            session->watches.clear();
            session->changed.notify_all();
        }
        backend->disconnect(session->connection);
    }

    // Sessions that went silent end as a disconnect does: transactions roll back, the lease goes, uploads end.
    void reap()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            // Looks through the sessions about once a second, or at once when the server stops.
            // The stopping flag is read again under the lock after each round, so a stop signalled
            // while sessions are being closed below is not missed.
            wake.wait_for(lock, std::chrono::seconds(1));
            const auto now = std::chrono::steady_clock::now();
            std::vector<std::shared_ptr<Session>> ending;
            for (auto it = sessions.begin(); it != sessions.end();) {
                std::shared_ptr<Session> session = it->second;
                bool gone = false;
                {
                    std::lock_guard sessionLock(session->mutex);
                    // An attached stream keeps a session from being idle however long ago its last
                    // request was; its own keep-alives find a client that is gone.
                    const bool idle = !session->streamAttached
                        && now - session->lastSeen > std::chrono::seconds(wire::kSessionIdleSeconds);
                    // The queue limit holds with a stream attached as well: at exactly 16 MiB
                    // unsent the session stays, one byte more ends it. Sessions closed by
                    // serveClose are erased here.
                    gone = session->closed || idle || session->unsentBytes > kMaxQueuedBytes;
                }
                if (gone) {
                    ending.push_back(session);
                    it = sessions.erase(it);
                } else {
                    ++it;
                }
            }
            // The back-end's disconnects run without the map's lock, so that requests of other
            // sessions are not held up by them. The pointers in ending keep the erased sessions
            // alive until then.
            lock.unlock();
            for (const std::shared_ptr<Session> &session : ending)
                closeSession(session);
            lock.lock();
        }
    }

    // Ends every session as a disconnect does, which ends its event stream with the stream's proper end.
    // True once every stream has ended, or when `limit` passed first.
    bool closeAllSessions(std::chrono::milliseconds limit)
    {
        // The flag is set and the map emptied under one lock. A session being made at that moment
        // is either already in the map and closed here, or its serveSession sees the flag and
        // refuses.
        std::vector<std::shared_ptr<Session>> ending;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (auto &[id, session] : sessions)
                ending.push_back(session);
            sessions.clear();
        }
        wake.notify_all();
        for (const std::shared_ptr<Session> &session : ending)
            closeSession(session);
        // One deadline for all streams together, not one for each: with a limit of 500 ms, a
        // hundred slow streams still delay the stop by 500 ms at most here.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (const std::shared_ptr<Session> &session : ending) {
            std::unique_lock lock(session->mutex);
            // The stream's release callback in serveEvents clears the flag and notifies. The first
            // stream that misses the deadline ends the wait.
            if (!session->changed.wait_until(lock, deadline, [&] { return !session->streamAttached; }))
                return false;
        }
        return true;
    }

    // False, with the answer written, for a client of another protocol version.
    bool versionMatches(const httplib::Request &req, httplib::Response &res)
    {
        // The server's version is put on the response before the comparison, so a refused client
        // learns it as well. The versions are compared as text, and a missing header does not
        // match.
        const std::string version = req.get_header_value(wire::kVersionHeader);
        res.set_header(wire::kVersionHeader, std::to_string(wire::kProtocolVersion));
        if (version == std::to_string(wire::kProtocolVersion))
            return true;
        answer(res, wire::kHttpVersionMismatch,
            Reply::failure(lmcloud::kFailedPrecondition,
                QStringLiteral("This server speaks protocol version %1; the client speaks %2.")
                    .arg(wire::kProtocolVersion)
                    .arg(version.empty() ? QStringLiteral("none") : QString::fromStdString(version))));
        // The handlers check the version before they read the body, so it is still unread here, as
        // in readBody's refusals.
        res.set_header("Connection", "close");
        logLine(req.remote_addr, QString(), QStringLiteral("refused: protocol version"), lmcloud::kFailedPrecondition);
        return false;
    }

    // The request's CBOR map, read only when its declared length is within `limit`; nothing, with the
    // answer written, otherwise.
    std::optional<QCborMap> readBody(const httplib::Request &req, httplib::Response &res,
        const httplib::ContentReader &reader, qsizetype limit, int tooLargeCode)
    {
        auto refuse = [&](int status, int code, const QString &message) {
            answer(res, status, Reply::failure(code, message));
            // The unread body must not be taken for the next request.
            res.set_header("Connection", "close");
            logLine(req.remote_addr, QString(), QStringLiteral("refused: ") + message, code);
            return std::nullopt;
        };
        // The limit is checked against the declared length before anything is read, so a body sent
        // without one, such as a chunked one, is refused.
        if (!req.has_header("Content-Length"))
            return refuse(411, lmcloud::kInvalidArgument, QStringLiteral("A request needs a Content-Length."));
        bool numeric = false;
        const qint64 length = QByteArray::fromStdString(req.get_header_value("Content-Length")).toLongLong(&numeric);
        // The conversion also fails for a number too large for 64 bits, so such a length ends here
        // and not at the limit check.
        if (!numeric || length < 0)
            return refuse(400, lmcloud::kInvalidArgument, QStringLiteral("The request's length is not a number."));
        // With the limit of 1024 that serveSession passes, a length of 1024 is read and 1025 is
        // answered with 413.
        if (length > limit)
            return refuse(413, tooLargeCode,
                QStringLiteral("The request is larger than the server takes (%1 bytes at most).").arg(limit));
        QByteArray body;
        body.reserve(qsizetype(length));
        // Counts what really arrives, so the limit does not rest on the declared length alone.
        // Returning false stops the reader, and the request is then refused as cut short.
        const bool read = reader([&](const char *data, std::size_t size) {
            if (body.size() + qsizetype(size) > limit)
                return false;
            body.append(data, qsizetype(size));
            return true;
        });
        if (!read)
            return refuse(400, lmcloud::kInvalidArgument, QStringLiteral("The request's body was cut short."));
        std::optional<QCborMap> map = wire::decodeMap(body);
        if (!map)
            return refuse(400, lmcloud::kInvalidArgument, QStringLiteral("The request's body is not one CBOR map."));
        return map;
    }

    // Turns the back-end's callback into a blocking call: the connection's thread waits here until
    // the reply comes. The promise is shared because the callback must be copyable and a promise
    // is not. If the callback were destroyed without being called, get() would throw and the
    // exception handler would answer 500.
    Reply submit(const std::shared_ptr<Session> &session, lmcloud::Request request)
    {
        auto done = std::make_shared<std::promise<Reply>>();
        std::future<Reply> result = done->get_future();
        backend->submit(session->connection, std::move(request), [done](Reply reply) { done->set_value(std::move(reply)); });
        return result.get();
    }

    // A commit resent after a dropped connection (the same request number in the same session) gets the
    // first one's answer; it is not applied again.
    Reply submitOnce(const std::shared_ptr<Session> &session, lmcloud::Request request, const std::string &number)
    {
        // Without a usable number a commit cannot be told from a new one, so it is submitted and
        // not remembered.
        bool numeric = false;
        const quint64 key = QByteArray::fromStdString(number).toULongLong(&numeric);
        if (!numeric)
            return submit(session, std::move(request));
        std::shared_future<Reply> earlier;
        std::shared_ptr<std::promise<Reply>> mine;
        {
            // Search and insertion share one lock. Of two copies that arrive together, one inserts
            // its promise and submits, and the other finds the future and waits for it.
            std::lock_guard lock(session->mutex);
            auto it = session->commits.find(key);
            if (it != session->commits.end()) {
                earlier = it->second;
            } else {
                mine = std::make_shared<std::promise<Reply>>();
                session->commits.emplace(key, mine->get_future().share());
                // The map is ordered by number, so the lowest goes first: with 5 to 8 remembered,
                // 9 pushes out 5. A resend already waiting for a dropped one has its own copy of
                // the future.
                while (session->commits.size() > kRememberedCommits)
                    session->commits.erase(session->commits.begin());
            }
        }
        if (!mine)
            return earlier.get();
        // Submitted without the session's lock, which the stream, pushes and the session's other
        // requests need while the commit runs.
        Reply reply = submit(session, std::move(request));
        mine->set_value(reply);
        return reply;
    }

    // Looks the user up for the log line; the back-end gets the token itself with the request.
    QString uidOf(const QString &token) const { return token.isEmpty() ? QString() : backend->uidForToken(token); }

    // Serves the operations that have one request and one reply. The body is read before the
    // session is looked up, so that an unknown-session answer leaves nothing unread and the
    // connection can go on to its next request.
    void serveMessage(Op op, const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        // From here on the guard holds the request to its time as a whole and no longer to the
        // head's.
        guard.headRead(req.ssl);
        if (!versionMatches(req, res))
            return;
        const int tooLarge = lmcloud::isObjectOp(op) ? int(lmcloud::kObjectTooLarge) : int(lmcloud::kResourceExhausted);
        std::optional<QCborMap> body = readBody(req, res, reader, wire::maxRequestBytes(op, options.objectChunkBytes), tooLarge);
        if (!body)
            return;
        // A read is answered with at most the chunk this server tells; the client asks again for the rest.
        if (op == Op::ObjectGet && body->value(QStringLiteral("length")).toInteger() > options.objectChunkBytes)
            body->insert(QStringLiteral("length"), options.objectChunkBytes);
        std::shared_ptr<Session> session = sessionOrRefusal(req, res);
        if (!session)
            return;
        lmcloud::Request request;
        request.op = op;
        request.idToken = lmcloud::opCarriesIdToken(op) ? bearerToken(req) : QString();
        request.body = std::move(*body);
        request.source = QString::fromStdString(req.remote_addr);
        // Copied for the log line, since the request is moved away by the submission below.
        const QString token = request.idToken;
        // Commit alone goes through submitOnce; the other operations, TxCommit among them, run
        // again when they are sent again.
        const Reply reply = op == Op::Commit
            ? submitOnce(session, std::move(request), req.get_header_value(wire::kRequestHeader))
            : submit(session, std::move(request));
        answer(res, 200, reply);
        // For a sign-in or a refresh the user is known from the reply. A failed one carries no uid
        // and is logged with a dash.
        const QString uid = op == Op::SignIn || op == Op::Refresh ? reply.body.value(QStringLiteral("uid")).toString() : uidOf(token);
        logLine(req.remote_addr, uid, wire::opName(op), reply.code);
    }

    // Makes a session before any sign-in, so no token is looked at; the limits in all and per
    // address stand in for that.
    void serveSession(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        guard.headRead(req.ssl);
        if (!versionMatches(req, res) || !readBody(req, res, reader, 1024, lmcloud::kResourceExhausted))
            return;
        // findSession asks for nothing but the id, so it must not be guessable. The 32 random
        // bytes become 64 hex characters, and without good random bytes no session is made.
        unsigned char random[32];
        if (RAND_bytes(random, sizeof(random)) != 1) {
            answer(res, 503, Reply::failure(lmcloud::kUnavailable, QStringLiteral("The server cannot make a session.")));
            return;
        }
        auto session = std::make_shared<Session>();
        session->id = QByteArray(reinterpret_cast<const char *>(random), sizeof(random)).toHex().toStdString();
        session->source = req.remote_addr;
        {
            // Checking the limits and adding the session are one step under this lock; otherwise
            // requests running side by side could all see room for the last place.
            std::lock_guard lock(mutex);
            if (stopping) {
                answer(res, 503, Reply::failure(lmcloud::kUnavailable, QStringLiteral("The server is stopping.")));
                return;
            }
            // Goes through all sessions under the lock. With 499 sessions of this address one more
            // is made; with 500 it is refused.
            const auto fromAddress = std::count_if(
                sessions.begin(), sessions.end(), [&](const auto &entry) { return entry.second->source == session->source; });
            if (sessions.size() >= kMaxSessions || std::size_t(fromAddress) >= kMaxSessionsPerAddress) {
                answer(res, 503, Reply::failure(lmcloud::kUnavailable, QStringLiteral("The server has too many sessions.")));
                return;
            }
            // Connects after the checks, so a refused request leaves no back-end connection
            // behind. The connection is set before other threads can find the session.
            session->connection = backend->connect();
            sessions.emplace(session->id, session);
        }
        QCborMap made { { QStringLiteral("session"), QString::fromStdString(session->id) } };
        if (options.objectChunkBytes >= lmcloud::kLargeObjectChunkBytes)
            made.insert(QLatin1String(wire::kObjectChunkBytesField), options.objectChunkBytes);
        answer(res, 200, Reply { lmcloud::kOk, QString(), made });
    }

    // Answers the same whether the session was open, already closed or unknown, so a client can
    // repeat a close whose answer it lost.
    void serveClose(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        guard.headRead(req.ssl);
        if (!versionMatches(req, res) || !readBody(req, res, reader, 1024, lmcloud::kResourceExhausted))
            return;
        if (std::shared_ptr<Session> session = findSession(req))
            closeSession(session);
        answer(res, 200, Reply {});
    }

    // Registers or ends a watch in three steps: it takes the old registration out under the
    // session's lock, calls the back-end without the lock because pushes need it, then locks again
    // to settle what other requests did meanwhile. Registering a number again replaces its earlier
    // watch.
    void serveWatch(bool add, const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        guard.headRead(req.ssl);
        if (!versionMatches(req, res))
            return;
        std::optional<QCborMap> body = readBody(req, res, reader, wire::maxRequestBytes(Op::Watch), lmcloud::kResourceExhausted);
        if (!body)
            return;
        std::shared_ptr<Session> session = sessionOrRefusal(req, res);
        if (!session)
            return;
        const QCborValue watchValue = body->value(QStringLiteral("watch"));
        // A negative number would become a huge unsigned id in the conversion below.
        if (!watchValue.isInteger() || watchValue.toInteger() <= 0) {
            answer(res, 400, Reply::failure(lmcloud::kInvalidArgument, QStringLiteral("A watch needs its number.")));
            return;
        }
        const std::uint64_t watch = std::uint64_t(watchValue.toInteger());
        // Zero stands for no earlier registration.
        std::uint64_t previous = 0;
        bool ended = false;
        {
            std::lock_guard lock(session->mutex);
            auto it = session->watches.find(watch);
            if (it != session->watches.end()) {
                previous = it->second;
                session->watches.erase(it);
            }
            if (!add)
                session->endedWatches.insert(watch);
            // If the end of watch 7 overtakes its registration, 7 is already in endedWatches when
            // the registration comes. ended is then true, the back-end is not asked, and the late
            // request is still answered as a success.
            ended = session->endedWatches.count(watch) > 0;
        }
        if (previous)
            backend->removeWatch(previous);
        const QString token = bearerToken(req);
        if (add && !ended) {
            lmcloud::Request request { Op::Watch, token, body->value(QStringLiteral("request")).toMap(),
                QString::fromStdString(req.remote_addr) };
            // The back-end keeps the callback as long as the watch; a shared_ptr in it would keep
            // the session alive too. Once the session is gone, its late pushes do nothing.
            std::weak_ptr<Session> weak = session;
            // Frames carry the client's number for the watch, not the back-end's id, so a push
            // that comes before this call returns is labelled rightly.
            const std::uint64_t id = backend->addWatch(session->connection, std::move(request), [weak, watch](Reply push) {
                if (std::shared_ptr<Session> s = weak.lock())
                    s->push(watch, push);
            });
            std::lock_guard lock(session->mutex);
            if (session->endedWatches.count(watch)) {
                backend->removeWatch(id); // ended while it was being made
            } else {
                // A registration of the same watch that ran beside this one gives way.
                auto it = session->watches.find(watch);
                // Two registrations of watch 7 that run together may get the back-end ids 31 and
                // 32. If 31 is stored first, the second one removes it and stores 32, so one of
                // them stays.
                if (it != session->watches.end())
                    backend->removeWatch(it->second);
                session->watches[watch] = id;
            }
        }
        answer(res, 200, Reply {});
        logLine(req.remote_addr, uidOf(token), add ? QStringLiteral("watch") : QStringLiteral("unwatch"), 0);
    }

    // The activity log in the callable protocol's HTTP form (JSON, a bearer token), as programs send it to
    // the embedded back-end's loopback listener; answered the same way.
    void serveActivity(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
    {
        // Callers of this route speak plain JSON over HTTP, so there is no session and no protocol
        // version check, and refusals are JSON as well.
        guard.headRead(req.ssl);
        const std::string json = "application/json";
        auto refuse = [&](int status, const char *text) {
            res.status = status;
            res.set_content(QJsonDocument(QJsonObject { { QStringLiteral("error"),
                                              QJsonObject { { QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT") },
                                                  { QStringLiteral("message"), QString::fromLatin1(text) } } } })
                                .toJson(QJsonDocument::Compact)
                                .toStdString(),
                json);
            res.set_header("Connection", "close");
            logLine(req.remote_addr, QString(), QStringLiteral("refused: activity log body"), lmcloud::kInvalidArgument);
        };
        bool numeric = false;
        const qint64 length = QByteArray::fromStdString(req.get_header_value("Content-Length")).toLongLong(&numeric);
        if (!req.has_header("Content-Length") || !numeric || length < 0)
            return refuse(411, "A request needs a Content-Length.");
        if (length > lmcloud::kMaxCallBytes)
            return refuse(413, "The request is larger than the server takes.");
        QByteArray body;
        body.reserve(qsizetype(length));
        const bool read = reader([&](const char *data, std::size_t size) {
            if (body.size() + qsizetype(size) > lmcloud::kMaxCallBytes)
                return false;
            body.append(data, qsizetype(size));
            return true;
        });
        if (!read)
            return refuse(400, "The request's body was cut short.");
        QString uid;
        // Both callbacks use locals of this function by reference, so they are good only until it
        // returns. The first also keeps the uid for the log line; it stays empty when no token is
        // looked up.
        const lmcloud::CallableHttpListener::Answer answered = lmcloud::CallableHttpListener::answer("POST", req.path,
            req.get_header_value("Authorization"), body,
            [&](const QString &token) { return uid = backend->uidForToken(token); },
            [&](const QString &name, const QJsonValue &data, const QString &caller, std::function<void(lmcloud::LocalBackend::CallReply)> done) {
                backend->call(name, data, caller, std::move(done));
            });
        res.status = answered.status;
        res.set_content(answered.json, json);
        logLine(req.remote_addr, uid, QStringLiteral("%1 HTTP %2").arg(lmcloud::CallableHttpListener::servedFunction()).arg(answered.status),
            answered.status == 200 ? int(lmcloud::kOk) : int(lmcloud::kUnknown));
    }

    // Attaches an event stream to a session. The client names the last frame it received; frames
    // up to it are dropped, and the rest are sent again. A newer stream takes over from an older
    // one, which happens when a client comes back before the server has noticed the drop.
    void serveEvents(const httplib::Request &req, httplib::Response &res)
    {
        guard.headRead(req.ssl);
        if (!versionMatches(req, res))
            return;
        std::shared_ptr<Session> session = sessionOrRefusal(req, res);
        if (!session)
            return;
        // A missing or unreadable header gives 0, which asks for everything from frame 1.
        const std::uint64_t lastReceived = QByteArray::fromStdString(req.get_header_value(wire::kLastFrameHeader)).toULongLong();
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(session->mutex);
            while (!session->frames.empty() && session->frames.front().first <= lastReceived) {
                // A frame the client already has can still be counted as unsent, because an
                // earlier reopening may have moved sentUpTo back. So each frame is taken off the
                // count it is in.
                if (session->frames.front().first <= session->sentUpTo)
                    session->sentBytes -= session->frames.front().second.size();
                else
                    session->unsentBytes -= session->frames.front().second.size();
                session->frames.pop_front();
            }
            // With frames 8 to 10 kept and 11 next, a client that has 7 goes on at 8. One that has
            // 5 is refused, since 6 and 7 are gone, and so is one that claims 11, which was not
            // given out yet. With nothing kept, only a client that has 10 fits.
            const std::uint64_t firstKept = session->frames.empty() ? session->nextSeq : session->frames.front().first;
            if (firstKept > lastReceived + 1 || lastReceived >= session->nextSeq) {
                answer(res, wire::kHttpUnknownSession,
                    Reply::failure(lmcloud::kFailedPrecondition, QStringLiteral("The session no longer holds those events.")));
                return;
            }
            // Whatever follows the client's last frame goes (again) on this stream.
            for (const auto &[seq, frame] : session->frames) {
                // Uses the old sentUpTo, so it must run before that is moved back. With 9 sent, 10
                // waiting and a client that has 8, the bytes of 9 move to the unsent count and
                // sentUpTo becomes 8.
                if (seq <= session->sentUpTo) {
                    session->sentBytes -= frame.size();
                    session->unsentBytes += frame.size();
                }
            }
            session->sentUpTo = lastReceived;
            // The new number makes an older stream end; the notification below wakes it at once
            // instead of at its next keep-alive.
            generation = ++session->streamGeneration;
            session->streamAttached = true;
            session->changed.notify_all();
        }
        // Lifts the deadline once the stream is accepted; a refused request keeps its ordinary
        // one.
        guard.streaming(req.ssl);
        // httplib calls the provider again and again on the connection's thread until it reports
        // the end or a write fails. The captured pointer keeps the session alive for that long.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [session, generation, keepAlive = options.keepAliveInterval](std::size_t, httplib::DataSink &sink) {
                QByteArray out;
                {
                    std::unique_lock lock(session->mutex);
                    auto ready = [&] {
                        return session->closed || session->streamGeneration != generation
                            || (!session->frames.empty() && session->frames.back().first > session->sentUpTo);
                    };
                    session->changed.wait_for(lock, keepAlive, ready);
                    if (session->closed || session->streamGeneration != generation) {
                        // The closing chunk is written without the lock. It ends the response
                        // properly, so the client can tell this from a dropped connection.
                        lock.unlock();
                        sink.done();
                        return true;
                    }
                    // All waiting frames go out in one write. They count as sent before the write
                    // has succeeded; if it fails, a reopened stream can still ask for those that
                    // the replay limit keeps.
                    for (const auto &[seq, frame] : session->frames) {
                        if (seq > session->sentUpTo) {
                            out += frame;
                            session->unsentBytes -= frame.size();
                            session->sentBytes += frame.size();
                        }
                    }
                    if (!session->frames.empty())
                        session->sentUpTo = session->frames.back().first;
                    // Frames sent long ago make room for newer ones. Three sent frames of 400 KiB
                    // make 1200 KiB, over the 1024 allowed, so the oldest goes and 800 KiB stay.
                    while (session->sentBytes > kReplayBytes && !session->frames.empty()
                        && session->frames.front().first <= session->sentUpTo) {
                        session->sentBytes -= session->frames.front().second.size();
                        session->frames.pop_front();
                    }
                    session->lastSeen = std::chrono::steady_clock::now();
                }
                // Nothing came within the keep-alive interval. Writing something anyway is what
                // shows that a silent client has gone.
                if (out.isEmpty())
                    out = wire::keepAliveFrame();
                // Written without the session's lock, so a slow client does not hold up pushes or
                // its other requests.
                return sink.write(out.constData(), std::size_t(out.size()));
            },
            [session, generation](bool) {
                // Runs when the stream is over, however it ended. An older stream that ends after
                // its replacement began must not clear the flag, or the reaper could take a
                // session in use for an idle one. The notification is what closeAllSessions waits
                // for.
                std::lock_guard lock(session->mutex);
                if (session->streamGeneration == generation)
                    session->streamAttached = false;
                session->lastSeen = std::chrono::steady_clock::now();
                session->changed.notify_all();
            });
    }
};

LumoraServer::LumoraServer(std::shared_ptr<lmcloud::LocalBackend> backend, Options options)
    : d(std::make_unique<Private>(std::move(backend), std::move(options)))
{
}

// stop makes the reaper leave its loop, and the thread must be joined before it is destroyed.
// After a failed bind there is no reaper to join.
LumoraServer::~LumoraServer()
{
    stop();
    if (d->reaper.joinable())
        d->reaper.join();
}

// Sets up TLS, limits and routes and takes the port, but accepts no requests until run. On false,
// the reason is in error, which must not be null.
bool LumoraServer::bind(QString *error)
{
    const QByteArray cert = d->options.certificate.certificatePath.toLocal8Bit();
    const QByteArray key = d->options.certificate.keyPath.toLocal8Bit();
    d->http = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
    if (!d->http->is_valid()) {
        *error = QStringLiteral("The certificate or its key cannot be used.");
        return false;
    }
    SSL_CTX *context = d->http->ssl_context();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Installed before the port is opened, so that the guard counts connections from the first one
    // on.
    d->guard.install(context);
    httplib::SSLServer &http = *d->http;
    // With 100 connections allowed this makes 116 threads. httplib takes ownership of the pool
    // returned below.
    const int threads = int(d->options.limits.maxConnections) + kSpareThreads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    http.set_read_timeout(5, 0);
    // A write that makes no headway for ten seconds fails, which also ends an event stream whose
    // client has stopped reading.
    http.set_write_timeout(10, 0);
    http.set_keep_alive_timeout(5);
    http.set_keep_alive_max_count(10000);
    http.set_tcp_nodelay(true);
    // The largest body of any operation; each route holds its own, smaller limit before it reads.
    http.set_payload_max_length(std::size_t(d->options.limits.maxBodyBytes));
    // The handlers keep this plain pointer. It stays good because Private owns the HTTP server
    // that holds them.
    Private *p = d.get();
    auto answered = [p](const httplib::Request &req, httplib::Response &) { p->guard.answered(req.ssl); };
    http.set_post_routing_handler(answered);
    // The operations serveMessage can answer with one reply. Op::Watch is not among them: its
    // results come as frames, so it has its own routes.
    const Op ops[] = { Op::Commit, Op::Get, Op::RunQuery, Op::BeginTransaction, Op::TxGet, Op::TxCommit, Op::TxRollback,
        Op::SignIn, Op::Refresh, Op::Revoke, Op::ObjectPutBegin, Op::ObjectPutChunk, Op::ObjectPutFinish,
        Op::ObjectPutAbort, Op::ObjectGet, Op::ObjectDelete, Op::Call };
    for (Op op : ops) {
        http.Post(wire::opPath(op), [p, op](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            p->serveMessage(op, req, res, reader);
        });
    }
    http.Post(wire::kSessionPath, [p](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        p->serveSession(req, res, reader);
    });
    http.Post(wire::kClosePath, [p](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        p->serveClose(req, res, reader);
    });
    http.Post(wire::kWatchPath, [p](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        p->serveWatch(true, req, res, reader);
    });
    http.Post(wire::kUnwatchPath, [p](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        p->serveWatch(false, req, res, reader);
    });
    http.Post(std::string("/").append(lmcloud::CallableHttpListener::servedFunction().toStdString()),
        [p](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) { p->serveActivity(req, res, reader); });
    http.Get(wire::kEventsPath, [p](const httplib::Request &req, httplib::Response &res) { p->serveEvents(req, res); });
    // Catches what a handler throws, such as the error of a reply that was given up. The client
    // and the log learn that it failed, not the exception's text.
    http.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr) {
        answer(res, 500, Reply::failure(lmcloud::kInternal, QStringLiteral("The server failed on this request.")));
        logLine(req.remote_addr, QString(), QStringLiteral("failed: exception"), lmcloud::kInternal);
    });

    const std::string address = d->options.listenAddress.toStdString();
    // Port 0 lets the system choose a free port, which port() then tells. Both ways of binding
    // leave -1 on failure.
    if (d->options.port == 0) {
        d->port = http.bind_to_any_port(address);
    } else {
        d->port = http.bind_to_port(address, d->options.port) ? d->options.port : -1;
    }
    if (d->port <= 0) {
        *error = QStringLiteral("The server cannot listen on %1 port %2.").arg(d->options.listenAddress).arg(d->options.port);
        return false;
    }
    // Started last, so the failures above return without a thread to end.
    d->reaper = std::thread([p] { p->reap(); });
    return true;
}

int LumoraServer::port() const
{
    return d->port;
}

// Blocks the calling thread while the server runs, until stop is called. Without a bind before it,
// it returns false at once.
bool LumoraServer::run()
{
    return d->http && d->http->listen_after_bind();
}

// Can be called more than once and from another thread than run. A second caller waits for the
// first to finish, so the server has stopped for it as well when it returns.
void LumoraServer::stop()
{
    std::lock_guard lock(d->stopMutex);
    if (d->stopped)
        return;
    d->stopped = true;
    // The sessions go first, so that their transactions roll back, their leases go and their event streams
    // end properly; then nothing new is taken, and the connections left (idle between requests, or a
    // stream that did not end in time) are cut, so that no thread waits out its read time.
    d->closeAllSessions(kStreamsEndTime);
    // There is no HTTP server yet if bind was not called.
    if (d->http)
        d->http->stop();
    d->guard.cutAll();
}

} // namespace lmserver
