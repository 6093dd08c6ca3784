/*
 * Declares a transport that shares ownership of an in-process back-end and holds one connection to
 * it from construction until close() or destruction.
 */
#pragma once

#include "protocol/Transport.h"

#include <atomic>
#include <memory>

namespace lmcloud {

class LocalBackend;

// One App's connection to the embedded back-end.
class LocalTransport final : public Transport
{
public:
    explicit LocalTransport(std::shared_ptr<LocalBackend> backend);
    ~LocalTransport() override;

    void send(Request request, ReplyHandler onReply) override;
    std::uint64_t watch(Request request, ReplyHandler onPush) override;
    void unwatch(std::uint64_t watchId) override;
    void close() override;

    const std::shared_ptr<LocalBackend> &backend() const { return m_backend; }

private:
    // Must stay declared before m_connection: the constructor gets that number by calling
    // connect() through this pointer.
    std::shared_ptr<LocalBackend> m_backend;
    std::uint64_t m_connection = 0;
    std::atomic<bool> m_closed { false };
};

} // namespace lmcloud
