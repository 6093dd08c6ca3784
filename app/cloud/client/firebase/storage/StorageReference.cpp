#include "cloud/client/firebase/storage/StorageReference.h"

#include "cloud/client/firebase/storage/Transfer.h"

namespace firebase::storage {

using internal::Transfer;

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
    spec.localPath = path ? path : "";
    spec.contentType = metadata.content_type();
    spec.listener = listener;
    const std::shared_ptr<Transfer> transfer = Transfer::create(m_core, std::move(spec));
    if (controller_out)
        *controller_out = transfer->controller();
    transfer->start();
    return transfer->uploadFuture();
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
    const std::shared_ptr<Transfer> transfer = Transfer::create(m_core, std::move(spec));
    if (controller_out)
        *controller_out = transfer->controller();
    transfer->start();
    return transfer->downloadFuture();
}

Future<size_t> StorageReference::GetBytes(
    void *buffer, size_t buffer_size, Listener *listener, Controller *controller_out)
{
    if (!m_core)
        return Future<size_t>();
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::DownloadToBuffer;
    spec.objectPath = m_path;
    spec.buffer = static_cast<char *>(buffer);
    spec.bufferSize = buffer ? buffer_size : 0;
    spec.listener = listener;
    const std::shared_ptr<Transfer> transfer = Transfer::create(m_core, std::move(spec));
    if (controller_out)
        *controller_out = transfer->controller();
    transfer->start();
    return transfer->downloadFuture();
}

Future<void> StorageReference::Delete()
{
    if (!m_core)
        return Future<void>();
    Transfer::Spec spec;
    spec.kind = Transfer::Kind::Delete;
    spec.objectPath = m_path;
    const std::shared_ptr<Transfer> transfer = Transfer::create(m_core, std::move(spec));
    transfer->start();
    return transfer->deleteFuture();
}

} // namespace firebase::storage
