#pragma once

#include "buffers/ManagedArray.h"

#include <cstdint>

// The engine's abstract byte buffer. Live buffers are listed in ManagedArray<IOBuffer, 256>;
// whoever creates a buffer deletes it.
class IOBuffer : public ManagedArray<IOBuffer, 256>
{
public:
    ~IOBuffer() override;

    // Copies up to len bytes out of the buffer to dst; returns the number copied.
    virtual std::uint32_t read(void *dst, std::uint32_t len) = 0;
    // Appends len bytes from src; returns the number appended.
    virtual std::uint32_t write(const void *src, std::uint32_t len) = 0;
    virtual void flush() = 0;

protected:
    IOBuffer() = default;
    IOBuffer(const IOBuffer &) = delete;
    IOBuffer &operator=(const IOBuffer &) = delete;
};
