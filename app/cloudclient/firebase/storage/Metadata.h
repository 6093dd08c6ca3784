#pragma once

#include <cstdint>
#include <string>

namespace firebase {

namespace internal {
class Transfer;
}

namespace storage {

// An object's metadata: what an upload sets (its content type) and what it reports back.
class Metadata
{
public:
    Metadata() = default;

    // Empty uploads as "application/octet-stream".
    const char *content_type() const { return m_contentType.c_str(); }
    void set_content_type(const char *type) { m_contentType = type ? type : ""; }
    // The stored size; -1 until the store reported it.
    int64_t size_bytes() const { return m_size; }

private:
    friend class internal::Transfer;
    std::string m_contentType;
    int64_t m_size = -1;
};

} // namespace storage
} // namespace firebase
