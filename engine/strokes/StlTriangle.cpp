/*
 * Serialises one triangle into a fixed 50-byte record: toBytes lays out normal and vertices as
 * little-endian floats, and writeTo passes the result to a buffer in one write.
 */
#include "strokes/StlTriangle.h"

#include "buffers/IOBuffer.h"

#include <bit>
#include <cstring>

namespace LibVellox {

namespace {

void putFloat(std::uint8_t *&out, float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Shifting, low byte first, gives the same order whatever the host: 1.0f, bits 0x3F800000,
    // becomes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = static_cast<std::uint8_t>(bits >> shift);
}

} // namespace

std::array<std::uint8_t, StlTriangle::recordSize> StlTriangle::toBytes() const
{
    std::array<std::uint8_t, recordSize> bytes {};
    std::uint8_t *out = bytes.data();
    for (float v : normal)
        putFloat(out, v);
    for (const auto &vertex : vertices)
        for (float v : vertex)
            putFloat(out, v);
    // The attribute byte count stays 0: the two final bytes are already zero.
    return bytes;
}

bool StlTriangle::writeTo(IOBuffer &buffer) const
{
    const auto bytes = toBytes();
    return buffer.write(bytes.data(), recordSize) == recordSize;
}

} // namespace LibVellox
