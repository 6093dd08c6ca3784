/*
 * Turns each operation on an object path into a Transfer::Setup, starts the transfer and returns
 * its future. The listener and the buffer stay raw pointers in the setup, so the caller must keep
 * both alive until the transfer ends. A reference without a core sends nothing and returns an
 * invalid future.
 */
#include "cloudclient/firebase/storage/StorageReference.h"

#include "cloudclient/firebase/storage/Transfer.h"

namespace firebase::storage {

using internal::Transfer;

namespace {

// Makes the transfer, fills the caller's controller before anything runs, and starts it.
std::shared_ptr<Transfer> launch(
    const std::shared_ptr<internal::StorageCore> &core, Transfer::Setup setup, Controller *controller_out)
{
    const std::shared_ptr<Transfer> transfer = Transfer::create(core, std::move(setup));
    if (controller_out)
        *controller_out = transfer->controller();
    // The pool thread may finish the transfer before start() returns; the local shared_ptr keeps
    // it alive until the caller has taken its future.
    transfer->start();
    return transfer;
}

} // namespace

StorageReference::StorageReference(std::shared_ptr<internal::StorageCore> core, std::string path)
    : m_core(std::move(core))
    , m_path(std::move(path))
{
}

Future<Metadata> StorageReference::PutFile(
    const char *path, const Metadata &metadata, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<Metadata>();
    Transfer::Setup setup;
    setup.kind = Transfer::Kind::Upload;
    setup.objectPath = m_path;
    // Null becomes an empty path here; opening the file then fails the transfer on its pool
    // thread.
    setup.localPath = path ? path : "";
    setup.contentType = metadata.content_type();
    setup.listener = listener;
    return launch(m_core, std::move(setup), controller_out)->uploadFuture();
}

Future<size_t> StorageReference::GetFile(const char *path, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<size_t>();
    Transfer::Setup setup;
    setup.kind = Transfer::Kind::DownloadToFile;
    setup.objectPath = m_path;
    setup.localPath = path ? path : "";
    setup.listener = listener;
    return launch(m_core, std::move(setup), controller_out)->downloadFuture();
}

Future<size_t> StorageReference::GetBytes(
    void *buffer, size_t buffer_size, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<size_t>();
    Transfer::Setup setup;
    setup.kind = Transfer::Kind::DownloadToBuffer;
    setup.objectPath = m_path;
    setup.buffer = static_cast<char *>(buffer);
    // Null counts as a zero-byte buffer: the transfer asks for 0 bytes, expects none, and succeeds
    // with 0 without touching the buffer, provided the store answers the request.
    setup.bufferSize = buffer ? buffer_size : 0;
    setup.listener = listener;
    return launch(m_core, std::move(setup), controller_out)->downloadFuture();
}

Future<void> StorageReference::Delete()
{
    if (!m_core)
        return Future<void>();
    Transfer::Setup setup;
    setup.kind = Transfer::Kind::Delete;
    setup.objectPath = m_path;
    return launch(m_core, std::move(setup), nullptr)->deleteFuture();
}

} // namespace firebase::storage
