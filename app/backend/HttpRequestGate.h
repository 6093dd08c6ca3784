#pragma once

#include "protocol/Transport.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lmcloud {

// What a server of the back-end takes of one HTTP request before anything of it is handled: the one set of
// limits of the embedded back-end's loopback listener (HttpRequestGate) and of lumora-server (its
// ConnectionGuard). Time runs from the moment a request is due (the connection's accept, or, on a
// connection kept open between requests, the end of the previous answer), so a client that sends a byte now
// and then gains nothing by it.
struct HttpRequestLimits
{
    std::chrono::milliseconds headTime { 3000 }; // the whole head: request line and headers
    std::chrono::milliseconds requestTime { 10000 }; // head and body
    std::size_t maxHeadBytes = 16 * 1024;
    qint64 maxBodyBytes = kMaxCallBytes; // checked against Content-Length before the body is read
    std::size_t maxConnectionsPerSource = 64; // open at once (the listener: being read), from one address
    std::size_t maxConnections = 1024; // open at once (the listener: being read), in all
    qint64 maxBufferedBytes = 64 * 1024 * 1024; // the requests being read, together

    // lumora-server's: its connections stay open between requests and carry event streams, so there are
    // fewer of them, and a body (a commit of 10 MiB, over a clinic's network) may take minutes.
    static HttpRequestLimits forServer();
};

// A request read whole, as the gate hands it on.
struct GatedHttpRequest
{
    int socket = -1; // connected and blocking; the receiver answers on it and closes it
    QString source; // the peer's address
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, values trimmed
    QByteArray body;

    std::string header(const std::string &lowerCaseName) const;
};

// Writes a whole answer on a blocking socket ("Connection: close"); false when it could not be sent.
bool writeHttpAnswer(int socket, int status, const std::string &contentType, const std::string &body);

// Accepts connections on a listening socket of its own and reads each one's request on one thread, without
// a thread per connection, until the request is whole; only then is it handed on. A connection that does
// not bring its head within headTime or its whole request within requestTime, sends a head larger than
// maxHeadBytes, announces a body larger than maxBodyBytes or sends a body without a length is answered
// with the HTTP error that says so (408, 431, 413, 411 or 501) and closed, having cost no more than its
// buffer. Past maxConnectionsPerSource connections being read from one address, or maxConnections in all,
// the oldest being read (of that address, or of all) is dropped for the new one: a real client sends its
// request at once, so a flood of slow connections ends up dropping its own. The same holds when the
// requests being read would together buffer more than maxBufferedBytes.
//
// Thread rule: deliver runs on the gate's thread and must only hand the request to another thread; listen
// and stop are called from the owner's thread.
class HttpRequestGate
{
public:
    using Deliver = std::function<void(GatedHttpRequest)>;

    HttpRequestGate(HttpRequestLimits limits, Deliver deliver);
    ~HttpRequestGate(); // stops

    HttpRequestGate(const HttpRequestGate &) = delete;
    HttpRequestGate &operator=(const HttpRequestGate &) = delete;

    // Listens on the IPv4 address (port 0: one the system picks) and starts the thread; the port, or -1.
    int listen(const std::string &address, int port = 0);
    // Ends the thread and closes the listening socket and every connection still being read.
    void stop();

private:
    struct Pending
    {
        int socket = -1;
        QString source;
        std::chrono::steady_clock::time_point accepted;
        QByteArray bytes;
        qsizetype headLength = -1; // up to and with the blank line, once it came
        qint64 bodyLength = 0;
        GatedHttpRequest request; // its head, once parsed
    };
    using PendingList = std::list<Pending>;

    void run();
    void acceptAll();
    void readFrom(PendingList::iterator pending);
    void refuse(PendingList::iterator pending, int status);
    void drop(PendingList::iterator pending); // closes it
    void forget(PendingList::iterator pending); // leaves it open
    void sweep(std::chrono::steady_clock::time_point now);
    // Out of descriptors with none of its own to give up: stops watching the listening socket until the
    // next sweep, rather than waking at once for ever.
    void pauseAccepting();
    // Makes room for one more connection of the source, dropping the oldest ones over the limits.
    void makeRoomFor(const QString &source);
    // Parses the head once its blank line is in; 0, or the status of a refusal.
    int parseHead(Pending &pending) const;

    HttpRequestLimits m_limits;
    Deliver m_deliver;
    int m_listening = -1;
    int m_wake = -1; // eventfd that stop() writes
    int m_poll = -1; // epoll
    std::thread m_thread;
    // Gate thread only from here on.
    PendingList m_pending; // in accept order
    std::unordered_map<int, PendingList::iterator> m_bySocket;
    std::map<QString, std::list<int>> m_bySource; // sockets being read, oldest first
    qint64 m_buffered = 0;
    bool m_acceptPaused = false;
};

} // namespace lmcloud
