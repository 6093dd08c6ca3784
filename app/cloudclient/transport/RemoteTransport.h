#pragma once

#include "cloudclient/transport/ServerTrust.h"
#include "protocol/Transport.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lmcloud {

// One App's connection to a lumora-server over HTTPS (the wire format of protocol/Wire.h). Requests go
// on a small pool of connections on the transport's own threads: commits on one of their own, in order;
// object chunks on four others, side by side; the rest on three more. A session on the server stands for
// the connection: it holds the open transaction, the write lease and the uploads, and its event stream
// carries the watches' pushes.
//
// Reachability: when the server cannot be reached (or speaks another protocol version, or presents a
// certificate that is not accepted), the transport reports offline through the status handler, and the
// layers above behave as offline; it tries again after 0.25, 0.5, 1, 2 and then every 4 seconds, and
// reports online once it has a session again. A dropped event stream (or one silent past three of its
// keep-alives, a few seconds, as on a network that drops packets) reports offline at once, before the stream
// is opened again, and cuts short the requests under way. While it is offline, requests fail at once with
// kUnavailable (object requests with kObjectUnreachable), except commits: a commit waits, and commits go
// in the order they were sent once the server is back; one whose answer was lost is sent again, and a
// server that still knows the session answers it without applying it twice.
// Watches outlive a dropped stream: the stream is opened again after the last push received, or, when the
// server lost the session, each watch is registered again and a push whose store version is not newer
// than the last one it delivered is dropped, so no change is lost or repeated.
//
// Certificates: accepted when the system trusts them, or when their SHA-256 fingerprint is the one kept
// for the server (ServerTrust); a certificate whose fingerprint equals `confirmedFingerprint` is kept on
// first use. Nothing is sent before the certificate is accepted.
class RemoteTransport final : public Transport
{
public:
    struct Options
    {
        QString address; // "https://host:port"
        QString trustFolder; // where confirmed fingerprints are kept
        QString confirmedFingerprint; // the user's confirmation of a first certificate; may be empty
    };
    // Online or not, with what the user is told about it (empty when online).
    using StatusHandler = std::function<void(bool online, const QString &message)>;
    // The standing (below) may have changed; runs on the transport's threads, never inside a call to it.
    using StandingHandler = std::function<void()>;
    // Hands over a fresh ID token, possibly later and on another thread (empty when signed out).
    using TokenSource = std::function<void(std::function<void(QString)>)>;

    // Null, with the reason, for an address that is not "https://host[:port]".
    static std::shared_ptr<RemoteTransport> create(const Options &options, QString *error);
    ~RemoteTransport() override;

    // Before the first request: the handler runs on the transport's threads, never inside a call to it.
    void setStatusHandler(StatusHandler handler);
    // At any time; the handler replaces the one before.
    void setStandingHandler(StandingHandler handler);
    // Tokens for the watches registered again after the server lost the session.
    void setTokenSource(TokenSource source);
    // Starts connecting (the first session); requests before it wait or fail as while offline.
    void start();

    bool isOnline() const;
    QString problem() const;

    // Where the connection stands, for the user: whether the first attempt ended, online, the problem
    // while offline, a server of another protocol version, a certificate not accepted (the last
    // handshake's judgement).
    struct Standing
    {
        QString server; // "host:port"
        bool settled = false;
        bool online = false;
        QString problem;
        bool otherVersion = false;
        std::optional<ServerTrust::Judgement> certificate;
    };
    Standing standing() const;
    // The next attempt to reach the server goes at once (after the user confirmed its certificate).
    void retryNow();

    void send(Request request, ReplyHandler onReply) override;
    std::uint64_t watch(Request request, ReplyHandler onPush) override;
    void unwatch(std::uint64_t watchId) override;
    void close() override;
    // kLargeObjectChunkBytes once the server's session answer said it takes them; kObjectChunkBytes before
    // the first session and with a server that did not say so.
    qint64 objectChunkBytes() const override;

    struct Private;

private:
    explicit RemoteTransport(const Options &options);
    // Shared with the transport's threads: the last owner may let go on one of them (inside a handler),
    // which then ends on its own after the object is gone.
    std::shared_ptr<Private> d;
};

} // namespace lmcloud
