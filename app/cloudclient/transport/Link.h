#pragma once

#include "protocol/Transport.h"

#include <functional>
#include <memory>

namespace lmcloud {

// One App's link to its back-end, in front of the real transport. It attaches the ID token to each
// request as it leaves, and it models the network: offline, reads, transactions and calls fail with
// kUnavailable and object requests with kObjectUnreachable at once, commits wait and leave in order
// when the link is back, and watches are silent (they are registered again, and so answered afresh,
// when the link is back). Held acks: commit replies are kept, in order, until released. Held
// transfers: a transfer asks before each chunk after its first, and waits while transfers are held.
// Injected failures: the next requests of an operation whose path matches a pattern fail with a
// given code, as if the back-end had answered so.
class Link final : public Transport
{
public:
    // Asks for the ID token to send; calls back with it (empty when signed out), possibly later and
    // on another thread, and in the order it was asked.
    using TokenSource = std::function<void(std::function<void(QString)>)>;

    explicit Link(std::shared_ptr<Transport> inner);
    ~Link() override;

    void setTokenSource(TokenSource source);

    void send(Request request, ReplyHandler onReply) override;
    std::uint64_t watch(Request request, ReplyHandler onPush) override;
    void unwatch(std::uint64_t watchId) override;
    void close() override;
    qint64 objectChunkBytes() const override;

    // Every reply to a request (a watch's pushes aside) passes through the hook, which hands it on with
    // `deliver`, at once or later, on any thread: a test stands between the back-end and the client with
    // it, to hold a reply back and let it go after others. Empty (the default): replies go straight on.
    using ReplyHook = std::function<void(const Request &request, Reply reply, ReplyHandler deliver)>;
    void setReplyHook(ReplyHook hook);

    void setOnline(bool online);
    void setHoldAcks(bool hold);
    void setHoldTransfers(bool hold);

    // The next `count` requests (or watches) of `op` whose path matches `pattern` fail with `code`.
    // The path is the document, query collection, object or function name the request is about; for a
    // commit, any of its documents. Patterns: "*" stands for any text within one path segment, "**" for
    // any text, "?" for one character; an empty pattern matches every request.
    void failNext(Op op, const QString &pattern, int code, int count);

    // A transfer asks before sending a chunk after its first: true, go on now; false, `resume` is kept
    // and called (on the releasing thread) once transfers are released or the link closes.
    bool admitTransferChunk(std::function<void()> resume);
    // True while online (or closed: requests are then refused at once); false, `resume` is kept and
    // called (on the thread that brings the link back) once it is online again or closes.
    bool whenOnline(std::function<void()> resume);

private:
    struct State;
    static void forward(const std::shared_ptr<State> &state, Request request, ReplyHandler onReply);
    static void startWatch(const std::shared_ptr<State> &state, std::uint64_t id);
    static ReplyHandler ackGate(const std::shared_ptr<State> &state, ReplyHandler onReply);
    static void releaseAcks(const std::shared_ptr<State> &state);
    static bool takeInjectedFailure(const std::shared_ptr<State> &state, const Request &request, Reply *failure);

    std::shared_ptr<State> d;
};

} // namespace lmcloud
