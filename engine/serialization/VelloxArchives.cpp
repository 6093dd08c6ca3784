/*
 * Reads strings and booleans from portable binary archives in two steps, the stored form first and
 * then the value, so a check or conversion fits between.
 */
#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveLoadGuard.h"

#include <cstdint>

namespace cereal {

void load(PortableBinaryInputArchive &archive, std::string &text)
{
    size_type size = 0;
    archive(make_size_tag(size));
    // Passes any size while no guard is open.
    LibVellox::ArchiveLoadGuard::checkCount(size);
    text.resize(static_cast<std::size_t>(size));
    archive(binary_data(text.data(), static_cast<std::size_t>(size)));
}

void load(PortableBinaryInputArchive &archive, bool &value)
{
    std::uint8_t stored = 0;
    archive(stored);
    value = stored != 0;
}

} // namespace cereal
