#pragma once

#include "cloud/client/transport/Transport.h"

#include <functional>
#include <memory>

namespace lmcloud {

// One App's link to its back-end, in front of the real transport. It attaches the ID token to each
// request as it leaves, and it models the network: offline, reads and transactions fail with
// kUnavailable at once, commits wait and leave in order when the link is back, and watches are
// silent (they are registered again, and so answered afresh, when the link is back). Held acks:
// commit replies are kept, in order, until released.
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

    void setOnline(bool online);
    void setHoldAcks(bool hold);

private:
    struct State;
    static void forward(const std::shared_ptr<State> &state, Request request, ReplyHandler onReply);
    static void startWatch(const std::shared_ptr<State> &state, std::uint64_t id);
    static ReplyHandler ackGate(const std::shared_ptr<State> &state, ReplyHandler onReply);
    static void releaseAcks(const std::shared_ptr<State> &state);

    std::shared_ptr<State> d;
};

} // namespace lmcloud
