#pragma once

// A list stored as a sized sequence: a JSON array, or a 64-bit count followed by the items in binary,
// the form cereal gives a std::vector. Include after serialization/VelloxArchives.h.

#include "serialization/VelloxArchives.h"

#include "serialization/ArchiveLoadGuard.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace LibVellox {

template<class T> struct StoredSequence
{
    std::vector<T> &items;

    template<class Archive> void save(Archive &archive) const
    {
        archive(cereal::make_size_tag(static_cast<cereal::size_type>(items.size())));
        for (const T &item : items)
            archive(item);
    }

    // The stored count is not trusted for an allocation up front: a damaged file could ask for any
    // amount. Items are appended as they are read, so a short file fails on its missing data.
    template<class Archive> void load(Archive &archive)
    {
        cereal::size_type count = 0;
        archive(cereal::make_size_tag(count));
        ArchiveLoadGuard::checkCount(count);
        constexpr cereal::size_type reserveLimit = 1024;
        items.clear();
        items.reserve(static_cast<std::size_t>(std::min(count, reserveLimit)));
        for (cereal::size_type i = 0; i < count; ++i) {
            T item {};
            archive(item);
            items.push_back(std::move(item));
        }
    }
};

template<class T> StoredSequence<T> storedSequence(std::vector<T> &items)
{
    return StoredSequence<T> { items };
}

template<class T> StoredSequence<T> storedSequence(const std::vector<T> &items)
{
    return StoredSequence<T> { const_cast<std::vector<T> &>(items) };
}

} // namespace LibVellox
