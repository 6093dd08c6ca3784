/*
 * Caps how many TLS connections are open, in total and per source, and cuts those that are too
 * slow. OpenSSL's handshake callback registers an entry on the SSL object, the request hooks move
 * its deadline, a watchdog thread shuts down overdue sockets, and freeing the SSL removes the
 * entry. The callbacks are static and reach the guard through one process-wide pointer, so install
 * must run before connections arrive. One mutex covers the maps and the entries' changing fields.
 */
#include "ConnectionGuard.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>

#include <QDateTime>

namespace lmserver {

namespace {

ConnectionGuard *installedGuard = nullptr;

std::string timeNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Numeric form only, so no name lookup can stall the handshake. Connections whose peer cannot be
// read share one empty source and are counted together.
std::string sourceOf(int socket)
{
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return std::string();
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&address), length, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
        return std::string();
    return host;
}

} // namespace

ConnectionGuard::ConnectionGuard(lmcloud::HttpRequestLimits limits)
    : m_limits(limits)
{
    // Reserves a slot on every SSL object for its entry; OpenSSL calls onFree with the slot's
    // value when the object is freed.
    m_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &ConnectionGuard::onFree);
    m_watchdog = std::thread([this] { watch(); });
}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The lock is released before the join, because the watchdog needs it to wake and see the stop
    // flag.
    m_wake.notify_all();
    m_watchdog.join();
    if (installedGuard == this)
        installedGuard = nullptr;
}

void ConnectionGuard::install(SSL_CTX *context)
{
    installedGuard = this;
    SSL_CTX_set_info_callback(context, &ConnectionGuard::onInfo);
    // Renegotiation would let one connection run handshakes without end.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
}

void ConnectionGuard::onInfo(const SSL *ssl, int where, int)
{
    if ((where & SSL_CB_HANDSHAKE_START) && installedGuard)
        installedGuard->opened(const_cast<SSL *>(ssl));
}

void ConnectionGuard::opened(SSL *ssl)
{
    // A handshake start can be reported again on the same connection; the filled slot keeps it
    // from being counted twice.
    if (SSL_get_ex_data(ssl, m_index))
        return;
    auto *entry = new Entry;
    entry->socket = SSL_get_fd(ssl);
    entry->source = sourceOf(entry->socket);
    entry->due = std::chrono::steady_clock::now();
    entry->deadline = entry->due + m_limits.headTime;
    bool refused = false;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t fromSource = std::size_t(++m_bySource[entry->source]);
        m_entries.emplace(entry, 0);
        // The new connection is already included: with a per-source limit of 10, the eleventh is
        // refused. It stays counted until its SSL is freed.
        refused = fromSource > m_limits.maxConnectionsPerSource || m_entries.size() > m_limits.maxConnections;
        entry->cut = refused;
    }
    SSL_set_ex_data(ssl, m_index, entry);
    if (refused) {
        std::fprintf(stderr, "%s %s refused a connection: too many open\n", timeNow().c_str(), entry->source.c_str());
        ::shutdown(entry->socket, SHUT_RDWR);
    }
}

void ConnectionGuard::onFree(void *, void *pointer, CRYPTO_EX_DATA *, int, long, void *)
{
    auto *entry = static_cast<Entry *>(pointer);
    // The slot is empty for an SSL that never started a handshake under the guard.
    if (!entry)
        return;
    if (ConnectionGuard *guard = installedGuard) {
        std::lock_guard lock(guard->m_mutex);
        guard->m_entries.erase(entry);
        auto it = guard->m_bySource.find(entry->source);
        if (it != guard->m_bySource.end() && --it->second <= 0)
            guard->m_bySource.erase(it);
    }
    delete entry;
}

void ConnectionGuard::headRead(const SSL *ssl)
{
    auto *entry = ssl ? static_cast<Entry *>(SSL_get_ex_data(ssl, m_index)) : nullptr;
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    // Measured from when the request became due, not from now: with a request time of 60 s, a head
    // read after 8 s leaves 52 s for the rest.
    entry->deadline = entry->due + m_limits.requestTime;
    entry->streaming = false;
    ++entry->headsRead;
}

void ConnectionGuard::answered(const SSL *ssl)
{
    // An event stream's handler returns before its stream begins: the stream keeps its connection.
    auto *entry = ssl ? static_cast<Entry *>(SSL_get_ex_data(ssl, m_index)) : nullptr;
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    if (!entry->streaming) {
        entry->due = std::chrono::steady_clock::now();
        entry->deadline = entry->due + m_limits.headTime;
    }
}

void ConnectionGuard::streaming(const SSL *ssl)
{
    auto *entry = ssl ? static_cast<Entry *>(SSL_get_ex_data(ssl, m_index)) : nullptr;
    if (!entry)
        return;
    std::lock_guard lock(m_mutex);
    entry->streaming = true;
}

int ConnectionGuard::openConnections() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

void ConnectionGuard::cutAll()
{
    std::lock_guard lock(m_mutex);
    for (auto &[entry, unused] : m_entries) {
        entry->cut = true;
        ::shutdown(entry->socket, SHUT_RDWR);
    }
}

void ConnectionGuard::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Waiting releases the mutex, so the hooks can run between passes. An early wake-up only
        // causes an extra scan.
        m_wake.wait_for(lock, std::chrono::milliseconds(250));
        const auto now = std::chrono::steady_clock::now();
        for (auto &[entry, unused] : m_entries) {
            if (entry->cut || entry->streaming || entry->deadline > now)
                continue;
            // Keeps later passes from cutting it again. The shutdown ends traffic but leaves the
            // descriptor open, and onFree removes the entry later.
            entry->cut = true;
            std::fprintf(stderr, "%s %s closed a connection: %s\n", timeNow().c_str(), entry->source.c_str(),
                entry->headsRead == 0 ? "no request within the head time" : "the next request or the body was too slow");
            ::shutdown(entry->socket, SHUT_RDWR);
        }
    }
}

} // namespace lmserver
