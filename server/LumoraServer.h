#pragma once

#include "ConnectionGuard.h"
#include "ServerCertificate.h"

#include "protocol/Transport.h"
#include "protocol/Wire.h"

#include <QString>

#include <chrono>
#include <memory>

namespace lmcloud {
class LocalBackend;
}

namespace lmserver {

// Serves one back-end over HTTPS in the message protocol of protocol/Wire.h: each message as a POST of its
// CBOR body, each client's connection to the back-end as a session, and each session's watch pushes as one
// long event stream. The back-end checks the ID token of every request and applies its rules and limits;
// the server checks the protocol version, caps each body before reading it (by the operation's largest
// legitimate body) and keeps slow clients from holding its threads (ConnectionGuard).
// Logs name the client's address, the user id, the operation and its code; never tokens, e-mails or bodies.
class LumoraServer
{
public:
    struct Options
    {
        QString listenAddress = QStringLiteral("0.0.0.0");
        int port = 8443; // 0: one the system picks
        ServerCertificate certificate;
        lmcloud::HttpRequestLimits limits = lmcloud::HttpRequestLimits::forServer();
        // The largest object chunk taken and served, told to each new session: kLargeObjectChunkBytes, or
        // kObjectChunkBytes to serve as the servers before the larger chunk did.
        qint64 objectChunkBytes = lmcloud::kLargeObjectChunkBytes;
        // How long an event stream may go without a frame before a keep-alive is sent. Clients take a
        // stream silent for three times wire::kKeepAliveSeconds for a lost one: never set it longer.
        std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(lmcloud::wire::kKeepAliveSeconds);
    };

    LumoraServer(std::shared_ptr<lmcloud::LocalBackend> backend, Options options);
    ~LumoraServer();

    // Binds the address; false, with the reason, when it cannot.
    bool bind(QString *error);
    int port() const;
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Thread-safe; run() returns soon after.
    void stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace lmserver
