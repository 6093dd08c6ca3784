/*
 * Collects HTTP requests on one epoll thread and hands a connection over once its request has
 * arrived whole. After listen() starts the thread, run() waits for events, acceptAll() queues
 * connections, readFrom() gathers head and body, and m_deliver receives the request together with
 * its socket. Connections wait in m_pending in arrival order, with m_bySocket and m_bySource as
 * indexes into it and m_buffered as the sum of their buffers; forget() keeps the four in step.
 * That state needs no lock, because stop() joins the thread before it clears what is left.
 */
#include "backend/HttpRequestGate.h"

#include "protocol/Wire.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lmcloud {

// Limits that are not set here keep the defaults of HttpRequestLimits.
HttpRequestLimits HttpRequestLimits::forServer()
{
    HttpRequestLimits limits;
    limits.headTime = std::chrono::seconds(10);
    limits.requestTime = std::chrono::seconds(310); // the body within 300 s of a head that took all its time
    limits.maxBodyBytes = wire::maxRequestBytes(Op::Commit); // each operation holds its own, smaller cap
    limits.maxConnectionsPerSource = 64;
    limits.maxConnections = 400;
    return limits;
}

namespace {

// Deadlines are checked at this pace, so a connection may outlive its limit by about 100 ms.
constexpr std::chrono::milliseconds kSweepInterval(100);
// Bounds each single send() on a socket that was handed over, not the answer as a whole: a peer
// that keeps taking some bytes gets a new two seconds with each call.
constexpr std::chrono::seconds kAnswerSendTime(2);
constexpr std::size_t kReadChunkBytes = 16 * 1024;

// The phrase goes into the status line and, for the gate's own refusals, also into the JSON body
// as the error's status. A code not listed still gives a well-formed line, as in "HTTP/1.1 418
// Error".
const char *reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 499:
        return "Client Closed Request";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lowerCase(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char holds for bytes above 127 where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Empty when the peer can no longer be read, for example because it has already disconnected. Such
// connections then count together as one source.
QString peerAddressOf(int socket)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QString();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// The gate reads without blocking, but writeHttpAnswer() treats a full send buffer as failure.
// Blocking mode lets it wait for a slow reader, and the send timeout keeps a reader that stopped
// from holding the answering thread for good.
void setBlocking(int socket)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0)
        ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    const timeval limit { long(kAnswerSendTime.count()), 0 };
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

// The name must be given in lower case, as parseHead() stores it. When a header was sent twice the
// first one counts; a missing header and an empty one look the same.
std::string GatedHttpRequest::header(const std::string &lowerCaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

namespace {

std::string answerText(int status, const std::string &contentType, const std::string &body)
{
    std::string answer = "HTTP/1.1 " + std::to_string(status) + ' ' + reasonOf(status) + "\r\n";
    if (!contentType.empty())
        answer += "Content-Type: " + contentType + "\r\n";
    // The length counts bytes, so a body of "{}" gives 2. "Connection: close" tells the client
    // that no second request is read from this connection.
    return answer + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// Leaves the socket open on success and on failure. False can also mean that part of the answer
// went out, so a second answer must not be tried on the same socket.
bool writeHttpAnswer(int socket, int status, const std::string &contentType, const std::string &body)
{
    const std::string answer = answerText(status, contentType, body);
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // send() may take just part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE would end the process by default.
        const ssize_t written = ::send(socket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += std::size_t(written);
    }
    return true;
}

HttpRequestGate::HttpRequestGate(HttpRequestLimits limits, Deliver deliver)
    : m_limits(limits)
    , m_deliver(std::move(deliver))
{
}

HttpRequestGate::~HttpRequestGate()
{
    stop();
}

// Returns the port in use, or -1 when the gate already runs, the address is not a numeric IPv4
// one, or a system call fails. With port 0 the system picks one, which getsockname() reads back
// into `bound`.
int HttpRequestGate::listen(const std::string &address, int port)
{
    if (m_thread.joinable())
        return -1;
    sockaddr_in bound {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1)
        return -1;
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_poll = ::epoll_create1(EPOLL_CLOEXEC);
    // Lets a restarted process bind the same port while connections of the previous one still
    // linger in TIME_WAIT.
    const int reuse = 1;
    if (m_listening >= 0)
        ::setsockopt(m_listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t length = sizeof bound;
    epoll_event listenEvent {};
    listenEvent.events = EPOLLIN;
    listenEvent.data.fd = m_listening;
    epoll_event wakeEvent {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = m_wake;
    // The system's largest queue: connections another program opens at once never hold up a real one's
    // handshake.
    if (m_listening < 0 || m_wake < 0 || m_poll < 0
        || ::bind(m_listening, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) != 0
        || ::listen(m_listening, SOMAXCONN) != 0
        || ::getsockname(m_listening, reinterpret_cast<sockaddr *>(&bound), &length) != 0
        || ::epoll_ctl(m_poll, EPOLL_CTL_ADD, m_listening, &listenEvent) != 0
        || ::epoll_ctl(m_poll, EPOLL_CTL_ADD, m_wake, &wakeEvent) != 0) {
        // No thread exists yet, so this just closes the descriptors that were opened and sets them
        // back to -1; listen() may then be tried again.
        stop();
        return -1;
    }
    m_thread = std::thread([this] { run(); });
    return ntohs(bound.sin_port);
}

// May be called repeatedly, also when listen() never succeeded. It must not be called from within
// m_deliver, which runs on the gate's thread: the thread would have to join itself.
void HttpRequestGate::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Makes the eventfd readable, which ends an epoll_wait() that may have no timeout. The
        // value is never read back, so the signal stays up until run() sees it.
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    while (!m_pending.empty())
        drop(m_pending.begin());
    for (int *descriptor : { &m_listening, &m_wake, &m_poll }) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
}

// Reading, sweeping and m_deliver share this thread, so a delivery that takes long delays the
// other connections and their deadlines.
void HttpRequestGate::run()
{
    std::array<epoll_event, 64> events {};
    auto nextSweep = std::chrono::steady_clock::now() + kSweepInterval;
    for (;;) {
        // With no connection to time out and accepting not paused there is nothing to sweep, so
        // the thread sleeps until a socket or the wake event stirs it.
        const int timeout = m_pending.empty() && !m_acceptPaused ? -1 : int(kSweepInterval.count());
        const int count = ::epoll_wait(m_poll, events.data(), int(events.size()), timeout);
        // An interrupted wait gives -1 as well; the event loop below then runs zero times and the
        // sweep still gets its turn.
        if (count < 0 && errno != EINTR)
            return;
        for (int i = 0; i < count; ++i) {
            const int descriptor = events[std::size_t(i)].data.fd;
            if (descriptor == m_wake)
                return;
            if (descriptor == m_listening) {
                acceptAll();
                continue;
            }
            // A connection may have been dropped by an earlier event of the same batch, to make
            // room or free buffers. Its descriptor then has no entry and the event is passed over.
            const auto found = m_bySocket.find(descriptor);
            if (found != m_bySocket.end())
                readFrom(found->second);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextSweep) {
            sweep(now);
            nextSweep = now + kSweepInterval;
        }
    }
}

void HttpRequestGate::acceptAll()
{
    // Takes connections until the queue is empty. An interrupted call, or a client that gave up
    // while queued, does not end the loop.
    for (;;) {
        const int socket = ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && !m_pending.empty()) {
                drop(m_pending.begin()); // the oldest gives its descriptor to the newest
                continue;
            }
            if (errno == EMFILE || errno == ENFILE)
                pauseAccepting(); // the descriptors are the process's: retried at the next sweep
            return; // EAGAIN: the rest wait in the queue
        }
        const QString source = peerAddressOf(socket);
        makeRoomFor(source);
        epoll_event event {};
        // Level-triggered: bytes left unread are reported again by the next wait. EPOLLRDHUP also
        // wakes the thread when the peer closes its sending side.
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = socket;
        if (::epoll_ctl(m_poll, EPOLL_CTL_ADD, socket, &event) != 0) {
            ::close(socket);
            continue;
        }
        // The -1 is headLength and marks a head whose end has not been found; the 0 after it is
        // bodyLength, which parseHead() fills in.
        m_pending.push_back(Pending { socket, source, std::chrono::steady_clock::now(), {}, -1, 0, {} });
        m_bySocket.emplace(socket, std::prev(m_pending.end()));
        m_bySource[source].push_back(socket);
    }
}

void HttpRequestGate::pauseAccepting()
{
    // No events are asked for. The waiting connection keeps the listening socket readable, so with
    // EPOLLIN left on, epoll_wait() would return at once again and again while no descriptor is
    // free.
    epoll_event event {};
    event.data.fd = m_listening;
    ::epoll_ctl(m_poll, EPOLL_CTL_MOD, m_listening, &event);
    m_acceptPaused = true;
}

// Runs before the new connection is entered, so the limits hold afterwards: with 64 per source,
// the 65th first drops that source's oldest, leaving 63. The source's own limit comes first, since
// that drop may already make room in the total and spare another source's connection.
void HttpRequestGate::makeRoomFor(const QString &source)
{
    const auto ofSource = m_bySource.find(source);
    if (ofSource != m_bySource.end() && ofSource->second.size() >= m_limits.maxConnectionsPerSource)
        drop(m_bySocket.at(ofSource->second.front()));
    while (!m_pending.empty() && m_pending.size() >= m_limits.maxConnections)
        drop(m_pending.begin());
}

// Reads until the socket has no more for now, the request is whole, or the connection is dropped.
// `pending` is invalid after drop(), refuse() or forget(), hence the return after each failure.
void HttpRequestGate::readFrom(PendingList::iterator pending)
{
    for (;;) {
        // Never more than the head may take, or the head and the body announced.
        const qint64 allowed = pending->headLength < 0 ? qint64(m_limits.maxHeadBytes) + 1
                                                       : qint64(pending->headLength) + pending->bodyLength;
        // The one byte above maxHeadBytes lets an oversized head be noticed: with a limit of
        // 8,192, the 8,193rd byte without an end of head brings the 431. Once the head is parsed,
        // a head of 200 and a body of 1,000 allow 1,200 in total.
        const qint64 room = allowed - pending->bytes.size();
        if (room <= 0)
            break;
        const qsizetype before = pending->bytes.size();
        const qsizetype chunk = qsizetype(std::min<qint64>(room, qint64(kReadChunkBytes)));
        // The oldest connections give way when the buffers together would grow past their limit.
        while (m_buffered + chunk > m_limits.maxBufferedBytes) {
            // This connection may itself be the oldest. It has to be compared before the drop,
            // which invalidates the iterator.
            const bool oldestIsThis = m_pending.begin() == pending;
            drop(m_pending.begin());
            if (oldestIsThis)
                return;
        }
        pending->bytes.resize(before + chunk);
        const ssize_t got = ::recv(pending->socket, pending->bytes.data() + before, std::size_t(chunk), 0);
        // Kept at once, because the resize below may change errno.
        const int error = errno;
        // Cuts the buffer back to what arrived, and to its old size on an error, so that
        // m_buffered grows by received bytes alone.
        pending->bytes.resize(before + std::max<qsizetype>(0, qsizetype(got)));
        m_buffered += pending->bytes.size() - before;
        if (got < 0 && error == EINTR)
            continue;
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
            return;
        if (got <= 0) {
            drop(pending); // closed before its request was whole
            return;
        }
        if (pending->headLength < 0) {
            const qsizetype end = pending->bytes.indexOf("\r\n\r\n");
            if (end < 0) {
                if (pending->bytes.size() > qsizetype(m_limits.maxHeadBytes)) {
                    refuse(pending, 431);
                    return;
                }
                continue;
            }
            if (end + 4 > qsizetype(m_limits.maxHeadBytes)) {
                refuse(pending, 431);
                return;
            }
            // Set before parseHead(), which uses it to find where the header lines end. The 4 is
            // the blank line's "\r\n\r\n".
            pending->headLength = end + 4;
            if (const int refusal = parseHead(*pending)) {
                refuse(pending, refusal);
                return;
            }
        }
        if (pending->bytes.size() >= pending->headLength + pending->bodyLength)
            break;
    }
    if (pending->headLength < 0 || pending->bytes.size() < pending->headLength + pending->bodyLength)
        return;
    // Whole: handed on with its socket, which the gate forgets.
    GatedHttpRequest request = std::move(pending->request);
    request.socket = pending->socket;
    request.source = pending->source;
    // A copy limited to the announced length: the read that found the head may have brought bytes
    // beyond the body, and they are left out. It is taken before forget() destroys the buffer.
    request.body = pending->bytes.mid(pending->headLength, qsizetype(pending->bodyLength));
    forget(pending);
    setBlocking(request.socket);
    m_deliver(std::move(request));
}

// Returns 0 when reading may go on, otherwise the status to refuse with. It runs once per
// connection, before more of the body is read, so an announced length above the limit is refused
// without waiting for the body.
int HttpRequestGate::parseHead(Pending &pending) const
{
    const QList<QByteArray> lines = pending.bytes.left(pending.headLength - 4).split('\n');
    // Exactly three parts, as in "POST /path HTTP/1.1"; a doubled space gives an empty fourth part
    // and so a 400. trimmed() removes the "\r" that splitting at "\n" leaves.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1."))
        return 400;
    GatedHttpRequest &request = pending.request;
    request.method = requestLine.at(0).toStdString();
    request.target = requestLine.at(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return 400;
        request.headers.emplace_back(
            lowerCase(line.left(colon).toStdString()), trimmed(line.mid(colon + 1).toStdString()));
    }
    if (!request.header("transfer-encoding").empty())
        return 501; // bodies come with their length
    const std::string length = request.header("content-length");
    if (length.empty()) {
        pending.bodyLength = 0;
        // A POST or PUT must announce its length, even a length of 0; other methods without one
        // are taken to have no body.
        return request.method == "POST" || request.method == "PUT" ? 411 : 0;
    }
    // Eighteen digits are at most 999,999,999,999,999,999, which fits in 64 bits, so std::stoll
    // below cannot overflow. Signs and inner spaces fail the digit check.
    if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
        return 400;
    pending.bodyLength = std::stoll(length);
    return pending.bodyLength > m_limits.maxBodyBytes ? 413 : 0;
}

void HttpRequestGate::refuse(PendingList::iterator pending, int status)
{
    // Best effort on the non-blocking socket: the answer is small.
    const std::string answer = answerText(
        status, "application/json", std::string(R"({"error":{"status":")") + reasonOf(status) + "\"}}");
    [[maybe_unused]] const ssize_t sent = ::send(pending->socket, answer.data(), answer.size(), MSG_NOSIGNAL);
    drop(pending);
}

// For connections the gate still owns. The socket leaves epoll and the indexes before it is
// closed, since the system may give its number to the next connection accepted.
void HttpRequestGate::drop(PendingList::iterator pending)
{
    const int socket = pending->socket;
    forget(pending);
    ::close(socket);
}

// Leaves the socket open, for readFrom() to hand on or drop() to close. The list entry goes last,
// because the steps before it still read its socket, source and buffer size.
void HttpRequestGate::forget(PendingList::iterator pending)
{
    ::epoll_ctl(m_poll, EPOLL_CTL_DEL, pending->socket, nullptr);
    m_buffered -= pending->bytes.size();
    const auto ofSource = m_bySource.find(pending->source);
    if (ofSource != m_bySource.end()) {
        ofSource->second.remove(pending->socket);
        // Without this the map would keep an entry for each address that ever connected.
        if (ofSource->second.empty())
            m_bySource.erase(ofSource);
    }
    m_bySocket.erase(pending->socket);
    m_pending.erase(pending);
}

void HttpRequestGate::sweep(std::chrono::steady_clock::time_point now)
{
    // Accepting resumes whether or not a descriptor has been freed; if none has, acceptAll()
    // pauses it again until the next sweep.
    if (m_acceptPaused) {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = m_listening;
        ::epoll_ctl(m_poll, EPOLL_CTL_MOD, m_listening, &event);
        m_acceptPaused = false;
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Counted from the accept, not from the last byte, so sending slowly gains no time: under
        // forServer() a client that sends one header byte a second is cut off after 10 seconds.
        const auto age = now - it->accepted;
        // Taken first, because drop() and refuse() erase the current entry.
        const auto next = std::next(it);
        // A connection that sent nothing is only closed; one cut off in its request is told why.
        if ((it->headLength < 0 && age >= m_limits.headTime) || age >= m_limits.requestTime) {
            if (it->bytes.isEmpty())
                drop(it);
            else
                refuse(it, 408);
        }
        it = next;
    }
}

} // namespace lmcloud
