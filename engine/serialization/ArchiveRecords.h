#pragma once

// Small stored forms shared by the engine's archives (elements, sprites, strokes, brushes). Include after
// serialization/VelloxArchives.h, from source files only.

#include "base/PackedColor.h"
#include "math/Vector2.h"

#include <cstdint>
#include <type_traits>

namespace LibVellox {

// {"x", "y"} in JSON, two 32-bit floats in binary.
struct StoredVector2
{
    float x = 0.0f;
    float y = 0.0f;

    StoredVector2() = default;
    explicit StoredVector2(const Vector2 &v)
        : x(v.x)
        , y(v.y)
    {
    }
    Vector2 toVector2() const { return Vector2(x, y); }

    template<class Archive> void serialize(Archive &archive)
    {
        archive(cereal::make_nvp("x", x), cereal::make_nvp("y", y));
    }
};

// {"r", "g", "b", "a"} in JSON (integers 0 to 255), four single bytes in binary.
struct StoredColor
{
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    StoredColor() = default;
    explicit StoredColor(PackedColor c)
        : r(colorRed(c))
        , g(colorGreen(c))
        , b(colorBlue(c))
        , a(colorAlpha(c))
    {
    }
    PackedColor toPacked() const { return packColor(r, g, b, a); }

    template<class Archive> void save(Archive &archive) const
    {
        archive(cereal::make_nvp("r", r), cereal::make_nvp("g", g), cereal::make_nvp("b", b), cereal::make_nvp("a", a));
    }

    template<class Archive> void load(Archive &archive)
    {
        if constexpr (std::is_same_v<Archive, cereal::JSONInputArchive>) {
            // JSON carries the channels as plain numbers; one above 255 is damage, not a colour.
            std::uint32_t channels[4] = {};
            archive(cereal::make_nvp("r", channels[0]), cereal::make_nvp("g", channels[1]),
                cereal::make_nvp("b", channels[2]), cereal::make_nvp("a", channels[3]));
            for (std::uint32_t c : channels) {
                if (c > 255)
                    throw cereal::Exception("colour channel out of range");
            }
            r = std::uint8_t(channels[0]);
            g = std::uint8_t(channels[1]);
            b = std::uint8_t(channels[2]);
            a = std::uint8_t(channels[3]);
        } else {
            archive(
                cereal::make_nvp("r", r), cereal::make_nvp("g", g), cereal::make_nvp("b", b), cereal::make_nvp("a", a));
        }
    }
};

} // namespace LibVellox
