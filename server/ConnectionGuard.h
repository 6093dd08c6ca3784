#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lmserver {

// Keeps slow and greedy clients from holding the server's connection threads. Every TLS connection
// is counted from the start of its handshake (by its source address) until its SSL object is freed; one
// over the per-source or total cap is cut at once. A connection must finish its handshake and the head
// of each request within the head time (from its start, or from the end of its previous answer), and a
// request's body within the body time; one that does not is cut (shut down, so its thread reads the end
// of the stream and lets it go). Event streams have no deadline: their keep-alives find a gone client.
// Thread rule: the TLS callbacks run on the connections' threads, the watchdog on its own; all share
// m_mutex, which also keeps a socket from being shut down after its SSL object (and so its number) went.
class ConnectionGuard
{
public:
    struct Limits
    {
        int perSource = 64;
        int total = 400;
        std::chrono::milliseconds headTime { 10000 };
        std::chrono::milliseconds bodyTime { 300000 };
    };

    explicit ConnectionGuard(Limits limits);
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
        std::chrono::steady_clock::time_point deadline;
        bool streaming = false;
        bool cut = false;
        int headsRead = 0;
    };
    static void onInfo(const SSL *ssl, int where, int ret);
    static void onFree(void *parent, void *pointer, CRYPTO_EX_DATA *data, int index, long argl, void *argp);
    void opened(SSL *ssl);
    void setDeadline(const SSL *ssl, std::chrono::milliseconds after, bool streaming);
    void watch();

    Limits m_limits;
    int m_index = -1;
    mutable std::mutex m_mutex; // guards m_entries, m_bySource, m_stopping
    std::map<Entry *, int> m_entries; // value unused: the set of live entries
    std::map<std::string, int> m_bySource;
    bool m_stopping = false;
    std::condition_variable m_wake;
    std::thread m_watchdog;
};

} // namespace lmserver
