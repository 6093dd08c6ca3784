#pragma once

#include <QCborMap>
#include <QString>

#include <cstdint>
#include <functional>

namespace lmcloud {

// Result codes carried by replies. Document operations use these numbers in their futures as they are;
// the auth client maps its own (see firebase/auth/AuthError.h).
enum Code : int {
    kOk = 0,
    kCancelled = 1,
    kUnknown = 2,
    kInvalidArgument = 3,
    kNotFound = 5,
    kAlreadyExists = 6,
    kPermissionDenied = 7,
    kResourceExhausted = 8, // a request larger than the back-end takes
    kFailedPrecondition = 9, // also: the client was terminated or its App destroyed
    kAborted = 10,
    kWrongCredentials = 12, // sign-in: wrong password or unknown e-mail, never told apart
    kInternal = 13,
    kUnavailable = 14, // the back-end cannot be reached (offline)
    kUnauthenticated = 16, // a refresh token that was revoked or never issued
};

// Operations of the message protocol. Bodies are CBOR maps whose values carry the tags of
// protocol/CborValues.h.
enum class Op {
    Commit, // {writes: [write]} -> {version, docs: [doc]}
    Get, // {path} -> {version, doc}
    RunQuery, // {query} -> {version, docs}
    Watch, // {path} or {query}; every push is shaped like the Get or RunQuery reply
    BeginTransaction, // {} -> {tx}
    TxGet, // {tx, path} -> {doc}
    TxCommit, // {tx, writes} -> {version, docs}
    TxRollback, // {tx} -> {}
    SignIn, // {email, password} -> {uid, email, idToken, refreshToken, expiresAt}
    Refresh, // {refreshToken} -> {uid, email, idToken, expiresAt}
    Revoke, // {refreshToken} -> {}
    // File store objects. Every request names the object's path; chunks are at most kObjectChunkBytes, or
    // kLargeObjectChunkBytes on a back-end whose transport says it takes them (Transport::objectChunkBytes).
    ObjectPutBegin, // {path, contentType, size} -> {upload}
    ObjectPutChunk, // {upload, path, offset, bytes} -> {}
    ObjectPutFinish, // {upload, path} -> {size, contentType}
    ObjectPutAbort, // {upload, path} -> {}
    ObjectGet, // {path, offset, length} -> {size, contentType, md5, bytes}
    ObjectDelete, // {path} -> {}
    // A callable function; data travels as JSON text, as on a wire.
    Call, // {name, data: {"data": value}} -> {result: {"result": value}}
};

// Object operations answer with the file store's own codes, which the storage client hands on as
// they are. They share kOk, kInvalidArgument (3, a bad path) and kPermissionDenied (7) with the rest.
enum ObjectCode : int {
    kObjectUnknown = 1,
    kObjectNotFound = 2,
    kObjectTooLarge = 5,
    kObjectRefused = 7,
    kObjectUnreachable = 8, // offline
    kObjectCancelled = 11,
};

inline constexpr qint64 kObjectChunkBytes = 64 * 1024;
// The larger chunk of a back-end that takes it: a photo over the network in a few requests rather than a
// request per 64 KiB. Every back-end still takes and serves kObjectChunkBytes, for programs of the time
// before; a chunk uploaded ahead of its predecessors is one of these two sizes (or the object's last).
inline constexpr qint64 kLargeObjectChunkBytes = 1024 * 1024;
// Chunks of one transfer a client has on the way at once. Uploaded chunks may therefore reach the store
// out of order; it takes one ahead of its predecessors when it starts on a chunk boundary.
inline constexpr int kObjectChunksInFlight = 4;
inline constexpr qint64 kMaxObjectBytes = 512LL * 1024 * 1024;
// The JSON text of one call's data, and of its result.
inline constexpr qsizetype kMaxCallBytes = 10 * 1024 * 1024;

// Sign-in operations travel without an ID token; everything else carries the signed-in user's.
bool opCarriesIdToken(Op op);
bool isObjectOp(Op op);

struct Request
{
    Op op = Op::Get;
    QString idToken; // filled in by the Link just before the request leaves; empty when signed out
    QCborMap body;
    // Where the request came from, as the serving side saw it (a network client's address); empty: this
    // machine's own program. Never taken from the body.
    QString source = QString();
};

struct Reply
{
    int code = kOk;
    QString message;
    QCborMap body;

    bool ok() const { return code == kOk; }
    static Reply failure(int code, const QString &message) { return Reply { code, message, {} }; }
};

using ReplyHandler = std::function<void(Reply)>;

// The narrow, thread-safe, message-shaped connection of one App to its back-end. Every request
// gets exactly one reply; a watch gets one push per change of its target until it is removed.
// Handlers run on the transport's threads (or, for an immediate refusal, inside the call): callers
// hand the result on to their own thread and never take their locks inside a handler.
class Transport
{
public:
    virtual ~Transport() = default;

    virtual void send(Request request, ReplyHandler onReply) = 0;
    virtual std::uint64_t watch(Request request, ReplyHandler onPush) = 0;
    virtual void unwatch(std::uint64_t watchId) = 0;
    // Ends the connection: watches end, an open transaction is rolled back and requests waiting for the
    // write lease are answered with kFailedPrecondition. Requests already sent otherwise still run;
    // later ones are refused with kFailedPrecondition.
    virtual void close() = 0;
    // The largest object chunk to send or ask for on this connection: kObjectChunkBytes unless the
    // back-end told the transport it takes kLargeObjectChunkBytes. A transfer asks once, at its start.
    virtual qint64 objectChunkBytes() const { return kObjectChunkBytes; }
};

} // namespace lmcloud
