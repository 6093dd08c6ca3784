#include "buffers/MemBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

MemBuffer::MemBuffer() = default;

MemBuffer::MemBuffer(Mode mode, std::uint8_t *data, std::uint32_t capacity, std::uint32_t readLength)
    : m_mode(mode)
    , m_data(data)
    , m_capacity(capacity)
    , m_readLength(readLength)
{
}

MemBuffer::~MemBuffer()
{
    if (m_mode == Write)
        std::free(m_data);
}

MemBuffer *MemBuffer::createReadable(const void *bytes, std::uint32_t length)
{
    // The bytes are only ever copied out; the pointer is kept non-const to share one member.
    return new MemBuffer(Read, static_cast<std::uint8_t *>(const_cast<void *>(bytes)), 0, length);
}

MemBuffer *MemBuffer::createWritable()
{
    auto *block = static_cast<std::uint8_t *>(std::malloc(BlockSize));
    if (!block)
        throw std::bad_alloc();
    return new MemBuffer(Write, block, BlockSize, 0);
}

std::uint32_t MemBuffer::read(void *dst, std::uint32_t len)
{
    if (m_mode != Read || len == 0)
        return 0;
    const std::uint32_t available = m_readLength - m_size;
    const std::uint32_t count = len < available ? len : available;
    if (count == 0)
        return 0;
    std::memcpy(dst, m_data + m_size, count);
    m_size += count;
    return count;
}

std::uint32_t MemBuffer::write(const void *src, std::uint32_t len)
{
    if (m_mode != Write || len == 0)
        return 0;
    if (!grow(len))
        return 0;
    std::memcpy(m_data + m_size, src, len);
    m_size += len;
    return len;
}

void MemBuffer::flush() { }

bool MemBuffer::grow(std::uint32_t n)
{
    if (m_mode != Write)
        return false;

    // Worked in 64 bits so that neither the needed size nor the grown capacity can wrap around.
    constexpr std::uint64_t maxCount = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t needed = std::uint64_t(m_size) + n;
    if (needed > maxCount)
        return false;
    const std::uint64_t blocks = (needed + m_capacity - 1) / m_capacity;
    if (blocks < 2)
        return true;

    std::uint64_t newCapacity = std::uint64_t(m_capacity) * blocks;
    if (newCapacity > maxCount) {
        // The largest multiple of the block size a 32-bit capacity holds, when that is enough.
        newCapacity = maxCount / BlockSize * BlockSize;
        if (newCapacity < needed)
            return false;
    }

    // On failure realloc leaves the old block as it was; the buffer keeps using it.
    auto *grown = static_cast<std::uint8_t *>(std::realloc(m_data, static_cast<std::size_t>(newCapacity)));
    if (!grown)
        return false;
    m_data = grown;
    m_capacity = static_cast<std::uint32_t>(newCapacity);
    return true;
}

std::uint32_t MemBuffer::size() const
{
    return m_mode == Write ? m_size : 0;
}
