#pragma once

// Explicit instantiations of a class's archive functions for the engine's four archives, for the
// class's archive source (after the definitions). Other sources reach the functions through
// cereal::base_class and the polymorphic registrations, so the definitions stay out of headers.
// How a new stored class is registered: serialization/ArchiveRegistrations.h.

#include "serialization/VelloxArchives.h"

#include <cstdint>

#define VELLOX_INSTANTIATE_ARCHIVE_FUNCTIONS(Class)                                                                    \
    template void Class::save<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &) const;                           \
    template void Class::save<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive &) const;       \
    template void Class::load<cereal::JSONInputArchive>(cereal::JSONInputArchive &);                                   \
    template void Class::load<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive &);

#define VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(Class)                                                          \
    template void Class::save<cereal::JSONOutputArchive>(cereal::JSONOutputArchive &, std::uint32_t) const;            \
    template void Class::save<cereal::PortableBinaryOutputArchive>(                                                    \
        cereal::PortableBinaryOutputArchive &, std::uint32_t) const;                                                   \
    template void Class::load<cereal::JSONInputArchive>(cereal::JSONInputArchive &, std::uint32_t);                    \
    template void Class::load<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive &, std::uint32_t);

// Registers a class of namespace LibVellox for polymorphic storage under "LibVellox::" and its class
// name, the name stored files carry. For the class's archive source, outside any namespace, after
// including <cereal/types/polymorphic.hpp>.
#define VELLOX_REGISTER_ARCHIVE_CLASS(Class) CEREAL_REGISTER_TYPE_WITH_NAME(LibVellox::Class, "LibVellox::" #Class)
