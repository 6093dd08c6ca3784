#pragma once

#include "backend/HttpRequestGate.h"

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lmserver {

// Keeps slow and greedy clients from holding the server's connection threads, by the back-end's limits
// (HttpRequestLimits: head and request time, connections per address and in all). Every TLS connection
// is counted from the start of its handshake (by its source address) until its SSL object is freed; one
// over the per-source or total cap is cut at once (the connections already open are clients' sessions and
// event streams, kept). A connection must finish its handshake and the head of each request within the head
// time of the moment the request was due (its start, or the end of its previous answer), and the whole
// request within the request time of that moment; one that does not is cut (shut down, so its thread reads
// the end of the stream and lets it go). Event streams have no deadline: their keep-alives find a gone client.
// Thread rule: the TLS callbacks run on the connections' threads, the watchdog on its own; all share
// m_mutex, which also keeps a socket from being shut down after its SSL object (and so its number) went.
class ConnectionGuard
{
public:
    explicit ConnectionGuard(lmcloud::HttpRequestLimits limits);
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;

    // Counts the connections of this context from now on. One guard per process.
    void install(SSL_CTX *context);

    // The request's head has been read; its body is on its way.
    void headRead(const SSL *ssl);
    // The answer is written: the next request's head is due within the head time.
    void answered(const SSL *ssl);
    // The connection carries an event stream from now on.
    void streaming(const SSL *ssl);

    int openConnections() const;
    // Cuts every connection at once (the server is stopping).
    void cutAll();

private:
    struct Entry
    {
        int socket = -1;
        std::string source;
        std::chrono::steady_clock::time_point due; // when the request under way was due
        std::chrono::steady_clock::time_point deadline;
        bool streaming = false;
        bool cut = false;
        int headsRead = 0;
    };
    static void onInfo(const SSL *ssl, int where, int ret);
    static void onFree(void *parent, void *pointer, CRYPTO_EX_DATA *data, int index, long argl, void *argp);
    void opened(SSL *ssl);
    void watch();

    lmcloud::HttpRequestLimits m_limits;
    int m_index = -1;
    mutable std::mutex m_mutex; // guards m_entries, m_bySource, m_stopping
    std::map<Entry *, int> m_entries; // value unused: the set of live entries
    std::map<std::string, int> m_bySource;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_watchdog;
};

} // namespace lmserver
