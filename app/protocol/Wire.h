#pragma once

#include "protocol/Transport.h"

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

namespace lmcloud::wire {

// How the message protocol travels between RemoteTransport and lumora-server over HTTPS.
//
// Every message is a POST to "/v1/<op name>" with a CBOR map body (the Request's body as it is), the
// headers kVersionHeader (the protocol version, checked on every request), kSessionHeader (the
// session the server made for this client, see below), kRequestHeader (a number per request of the
// session, so that a commit resent after a dropped connection is answered, not applied, again) and,
// for operations that carry one, "Authorization: Bearer <ID token>". The answer is 200 with the CBOR
// map {code, message, body} of the Reply. The server answers on its own, before the back-end:
//   426 (kVersionHeader says its own version): a client of another protocol version;
//   410: an unknown or expired session; 413: a body larger than the operation takes (refused before it is
//   read); 411: a body without a length; 400: a body that is not one CBOR map.
//
// Sessions stand for the embedded back-end's connections: transactions, the write lease, uploads and
// watches belong to one. POST "/v1/session" makes one ({} -> {session, objectChunkBytes}; a server that
// leaves out objectChunkBytes, as the first ones did, takes object chunks of kObjectChunkBytes only, and a
// client that never reads it keeps to those, which every server takes); POST "/v1/close" ends it; a
// session with no event stream and no request for kSessionIdleSeconds ends as if closed.
// Watches: POST "/v1/watch" {watch: client's id, request: body} and "/v1/unwatch" {watch}; their pushes
// travel on the session's event stream, GET "/v1/events", one long chunked response of frames: a 4-byte
// big-endian length and a CBOR map {seq, watch, code, message, body}; a frame of length 0 is a keep-alive,
// sent every kKeepAliveSeconds. Frames are numbered (seq) from 1 in each session. A session keeps its
// pushes while no stream is attached, and the last frames it sent: a stream opened again with
// kLastFrameHeader (the last seq the client received) continues after that frame, or is answered 410
// when the session no longer holds the frames that follow it.
inline constexpr int kProtocolVersion = 1;
inline constexpr char kVersionHeader[] = "Lumora-Protocol";
inline constexpr char kSessionHeader[] = "Lumora-Session";
inline constexpr char kRequestHeader[] = "Lumora-Request";
inline constexpr char kLastFrameHeader[] = "Lumora-Last-Frame";
inline constexpr char kContentType[] = "application/cbor";
inline constexpr char kSessionPath[] = "/v1/session";
inline constexpr char kClosePath[] = "/v1/close";
inline constexpr char kWatchPath[] = "/v1/watch";
inline constexpr char kUnwatchPath[] = "/v1/unwatch";
inline constexpr char kEventsPath[] = "/v1/events";
inline constexpr char kObjectChunkBytesField[] = "objectChunkBytes";
// Short, so that a client notices within seconds a network that drops its packets without a word.
inline constexpr int kKeepAliveSeconds = 2;
inline constexpr int kSessionIdleSeconds = 60;
inline constexpr qsizetype kMaxFrameBytes = 64 * 1024 * 1024;

inline constexpr int kHttpVersionMismatch = 426;
inline constexpr int kHttpUnknownSession = 410;

// "commit", "txGet", ...: the last segment of the operation's path.
QString opName(Op op);
std::optional<Op> opFromName(const QString &name);
// "/v1/<op name>".
std::string opPath(Op op);

// The largest body each operation takes, checked before the body is read: an object chunk (of the size
// the server tells) and its
// fields, a commit of kMaxCommitBytes, a call's kMaxCallBytes of JSON, a few kilobytes for the rest.
qsizetype maxRequestBytes(Op op, qint64 objectChunkBytes = kLargeObjectChunkBytes);
// The object chunk a session answer tells: kLargeObjectChunkBytes when the server takes it, else
// kObjectChunkBytes (an older server, or a size this client does not know).
qint64 objectChunkBytesOf(const QCborMap &sessionAnswer);

QByteArray encodeReply(const Reply &reply);
// Null when the bytes are not one CBOR map of a reply.
std::optional<Reply> decodeReply(const QByteArray &bytes);
// The map, when the bytes are exactly one CBOR map.
std::optional<QCborMap> decodeMap(const QByteArray &bytes);

QByteArray encodeFrame(std::uint64_t seq, std::uint64_t watch, const Reply &push);
QByteArray keepAliveFrame();

// Splits the event stream's bytes into frames as they arrive.
class FrameReader
{
public:
    struct Frame
    {
        std::uint64_t seq = 0;
        std::uint64_t watch = 0;
        Reply push;
    };
    // Adds bytes; false once the stream holds something that is not a frame (it is then broken).
    bool add(const char *data, std::size_t length);
    // The next complete frame (keep-alives are skipped), or nothing.
    std::optional<Frame> next();
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    bool m_broken = false;
};

} // namespace lmcloud::wire
