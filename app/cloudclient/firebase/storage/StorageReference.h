#pragma once

#include "cloudclient/firebase/Future.h"
#include "cloudclient/firebase/storage/Controller.h"
#include "cloudclient/firebase/storage/Listener.h"
#include "cloudclient/firebase/storage/Metadata.h"

#include <cstddef>
#include <memory>
#include <string>

namespace firebase {

namespace internal {
class StorageCore;
}

namespace storage {

// One object of the file store, by path ("/a/b" and "a/b" are the same object). The path is checked
// when an operation runs: a bad one fails it with kErrorInvalidPath. Operations complete on their
// transfer's pool thread, never inside the call; listeners hear of them there as well. A controller
// passed in is filled before the call returns. A default-constructed reference is not valid, and
// its operations return invalid futures.
class StorageReference
{
public:
    StorageReference() = default;

    bool is_valid() const { return m_core != nullptr; }

    // Uploads the local file with the metadata's content type; the future carries the stored metadata.
    Future<Metadata> PutFile(
        const char *path, const Metadata &metadata, Listener *listener = nullptr, Controller *controller_out = nullptr);
    // Downloads into the local file (replacing it only once complete); the future carries the size.
    Future<size_t> GetFile(const char *path, Listener *listener = nullptr, Controller *controller_out = nullptr);
    // Downloads into the buffer. An object larger than the buffer fills it and succeeds; the future
    // carries the number of bytes written.
    Future<size_t> GetBytes(
        void *buffer, size_t buffer_size, Listener *listener = nullptr, Controller *controller_out = nullptr);
    // kErrorObjectNotFound when there is no such object.
    Future<void> Delete();

private:
    friend class Storage;
    StorageReference(std::shared_ptr<internal::StorageCore> core, std::string path);

    std::shared_ptr<internal::StorageCore> m_core;
    std::string m_path;
};

} // namespace storage
} // namespace firebase
