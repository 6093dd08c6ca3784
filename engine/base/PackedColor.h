#pragma once

#include <cstdint>

namespace LibVellox {

// A colour in one 32-bit value whose bytes in memory order are red, green, blue, alpha
// (r + 256 g + 65536 b + 16777216 a): the form of brush colours, the device colour and pick ids.
using PackedColor = std::uint32_t;

constexpr PackedColor packColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return PackedColor(r) | (PackedColor(g) << 8) | (PackedColor(b) << 16) | (PackedColor(a) << 24);
}

constexpr std::uint8_t colorRed(PackedColor c)
{
    return std::uint8_t(c & 0xFFu);
}
constexpr std::uint8_t colorGreen(PackedColor c)
{
    return std::uint8_t((c >> 8) & 0xFFu);
}
constexpr std::uint8_t colorBlue(PackedColor c)
{
    return std::uint8_t((c >> 16) & 0xFFu);
}
constexpr std::uint8_t colorAlpha(PackedColor c)
{
    return std::uint8_t(c >> 24);
}

constexpr PackedColor withAlpha(PackedColor c, std::uint8_t alpha)
{
    return (c & 0x00FFFFFFu) | (PackedColor(alpha) << 24);
}

inline constexpr PackedColor opaqueWhite = 0xFFFFFFFFu;

} // namespace LibVellox
