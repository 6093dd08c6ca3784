/*
 * Hands requests and watches straight to the embedded back-end, under the connection number
 * obtained at construction, which close() ends.
 */
#include "cloudclient/transport/LocalTransport.h"

#include "backend/LocalBackend.h"

namespace lmcloud {

LocalTransport::LocalTransport(std::shared_ptr<LocalBackend> backend)
    : m_backend(std::move(backend))
    , m_connection(m_backend->connect())
{
}

LocalTransport::~LocalTransport()
{
    close();
}

void LocalTransport::send(Request request, ReplyHandler onReply)
{
    m_backend->submit(m_connection, std::move(request), std::move(onReply));
}

std::uint64_t LocalTransport::watch(Request request, ReplyHandler onPush)
{
    return m_backend->addWatch(m_connection, std::move(request), std::move(onPush));
}

void LocalTransport::unwatch(std::uint64_t watchId)
{
    m_backend->removeWatch(watchId);
}

void LocalTransport::close()
{
    // The exchange lets only the first caller through, so an explicit close() followed by the
    // destructor's own disconnects once.
    if (!m_closed.exchange(true))
        m_backend->disconnect(m_connection);
}

} // namespace lmcloud
