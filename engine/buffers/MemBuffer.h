#pragma once

#include "buffers/IOBuffer.h"

#include <cstdint>

// An in-memory IOBuffer. A writable buffer owns a heap block that grows in multiples of
// 1024 bytes; a readable one reads bytes that stay its creator's.
class MemBuffer : public IOBuffer
{
public:
    enum Mode : std::int32_t {
        Read = 0,
        Write = 1,
        Closed = 2,
    };

    // A closed buffer: reads and writes do nothing.
    MemBuffer();
    ~MemBuffer() override;

    // A buffer reading the caller's length bytes from bytes on; the caller keeps them alive
    // and owns them. Reads stop at the end of those bytes.
    static MemBuffer *createReadable(const void *bytes, std::uint32_t length);
    // A growable buffer with a 1024-byte block; the caller owns and deletes it.
    static MemBuffer *createWritable();

    std::uint32_t read(void *dst, std::uint32_t len) override;
    // In Write mode appends all len bytes, or none (returning 0) when the block cannot grow.
    std::uint32_t write(const void *src, std::uint32_t len) override;
    void flush() override;

    // Makes room for n more bytes in Write mode. Returns false, leaving the block and its
    // bytes untouched, when the room cannot be had (allocation failure, or more than a
    // 32-bit size can count); other modes do nothing and return false.
    bool grow(std::uint32_t n);

    // The bytes written so far in Write mode; 0 in the other modes.
    std::uint32_t size() const;
    // The start of the bytes: the written bytes of a writable buffer, the caller's of a readable one.
    const std::uint8_t *data() const { return m_data; }
    Mode mode() const { return m_mode; }
    // The size of the heap block of a writable buffer; 0 in the other modes.
    std::uint32_t capacity() const { return m_capacity; }

private:
    static constexpr std::uint32_t BlockSize = 1024;

    MemBuffer(Mode mode, std::uint8_t *data, std::uint32_t capacity, std::uint32_t readLength);

    Mode m_mode = Closed;
    std::uint8_t *m_data = nullptr;
    // Write mode: bytes written so far. Read mode: the read position.
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    // Read mode: how many bytes the caller supplied.
    std::uint32_t m_readLength = 0;
};
