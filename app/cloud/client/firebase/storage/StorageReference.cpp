/*
 * Turns each storage call into a Transfer::Spec and passes it to launch(), after which the method
 * returns the future that belongs to the spec's kind. A reference is just a core and an object
 * path, and it keeps no pointer to the transfers it starts. A call on a reference without a core
 * starts nothing and returns a default-constructed Future.
 */
#include "cloud/client/firebase/storage/StorageReference.h"

#include "cloud/client/firebase/storage/Transfer.h"

namespace firebase::storage {

using internal::Transfer;

namespace {

// Makes the transfer, fills the caller's controller before anything runs, and starts it.
std::shared_ptr<Transfer> launch(
    const std::shared_ptr<internal::StorageCore> &core, Transfer::Spec spec, Controller *controller_out)
{
    const std::shared_ptr<Transfer> transfer = Transfer::create(core, std::move(spec));
    if (controller_out)
        *controller_out = transfer->controller();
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
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::Upload;
    spec.objectPath = m_path;
    // A std::string must not be built from a null pointer, so a null path becomes an empty one.
    spec.localPath = path ? path : "";
    // Of the caller's metadata, the content type alone is copied into the spec.
    spec.contentType = metadata.content_type();
    spec.listener = listener;
    return launch(m_core, std::move(spec), controller_out)->uploadFuture();
}

Future<size_t> StorageReference::GetFile(const char *path, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<size_t>();
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::DownloadToFile;
    spec.objectPath = m_path;
    spec.localPath = path ? path : "";
    spec.listener = listener;
    return launch(m_core, std::move(spec), controller_out)->downloadFuture();
}

Future<size_t> StorageReference::GetBytes(
    void *buffer, size_t buffer_size, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<size_t>();
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::DownloadToBuffer;
    spec.objectPath = m_path;
    // Just the pointer is stored, so the caller's memory must stay valid while the transfer writes
    // to it.
    spec.buffer = static_cast<char *>(buffer);
    // A null buffer counts as size 0 whatever the caller passed: (nullptr, 4096) becomes size 0.
    spec.bufferSize = buffer ? buffer_size : 0;
    spec.listener = listener;
    return launch(m_core, std::move(spec), controller_out)->downloadFuture();
}

Future<void> StorageReference::Delete()
{
    if (!m_core)
        return Future<void>();
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::Delete;
    spec.objectPath = m_path;
    return launch(m_core, std::move(spec), nullptr)->deleteFuture();
}

} // namespace firebase::storage
