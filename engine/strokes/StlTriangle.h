#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class IOBuffer;

namespace LibVellox {

// One triangle record of a binary STL file: the facet normal, three vertices and a zero
// attribute word, 50 bytes little-endian. The file's header and triangle count are the
// exporter's business; the meshings append records only.
struct StlTriangle
{
    static constexpr std::size_t recordSize = 50;

    std::array<float, 3> normal { 0.0f, 0.0f, 1.0f };
    std::array<std::array<float, 3>, 3> vertices {};

    // The 50 bytes of the record, in file order.
    std::array<std::uint8_t, recordSize> toBytes() const;
    // Appends the record; returns false when the buffer took fewer than 50 bytes.
    bool writeTo(IOBuffer &buffer) const;
};

} // namespace LibVellox
