#pragma once

// The check every versioned load of a class makes first: data of a class version newer than this
// build's was written by a newer version of the program. Read as the newest version known here, what the
// newer version stored would be dropped, and lost for good at the next save, so such data is refused.
// For archive sources only (it brings in cereal's core).

#include <cereal/details/helpers.hpp>

#include <cstdint>

namespace LibVellox {

// The failure of a load that met a newer class version. A cereal::Exception like every load failure; its
// text tells the user that a newer version of Lumora saved the data.
class NewerVersionError : public cereal::Exception
{
public:
    using cereal::Exception::Exception;
};

[[noreturn]] void throwNewerClassVersion(const char *className, std::uint32_t stored, std::uint32_t known);

// Throws NewerVersionError when the stored version of T is above the version this build writes.
template<class T> void checkStoredVersion(std::uint32_t stored, const char *className)
{
    const std::uint32_t known = cereal::detail::Version<T>::version;
    if (stored > known)
        throwNewerClassVersion(className, stored, known);
}

} // namespace LibVellox
